// Where the LTC is heard over internet conditions, in virtual time (see
// playback_simulation.h): jitter with heavy tails, delay spikes, bursts of
// loss, route changes, drifting and fractional sources, cues. Each profile
// runs ten minutes with three seeds; RIDURIDIZ_LTC_NETWORK_SHORT=1 (set by
// the ASan and Windows test presets, where ten minutes take seven times as
// long under the sanitizer and the same code runs again under Wine) makes it
// one minute with one seed, events scaled.
//
// Against the least one-way delay, from 10 s on: no frame wrongly labelled
// and none stepping back, no jump but a cue's own step, the 1st-99th
// percentile of the error within the profile's limit outside the settling
// after a cue and the slewing allowance (55 s) after a route change, back
// within 2 ms by the end of that allowance, and a cue followed within
// 250 ms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "network_profiles.h"

namespace riduridiz {
namespace {

using test::NetworkProfile;
using test::NetworkSummary;
using test::SimulationResult;

bool short_runs() {
    const char* value = std::getenv("RIDURIDIZ_LTC_NETWORK_SHORT");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

std::string describe(const NetworkSummary& s, const SimulationResult& r) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "error median %.2f ms, p1 %.2f, p99 %.2f over %zu frames; jumps %zu (+%zu expected), back %zu "
                  "(+%zu expected), wrong %zu, silences %zu, slew end worst %.2f ms, stretch %d..%d ppm; "
                  "datagrams %llu, lost %llu, reordered %llu; renderer jumps %llu",
                  s.median_us / 1e3, s.p1_us / 1e3, s.p99_us / 1e3, s.frames, s.jumps, s.expected_jumps,
                  s.backward_steps, s.expected_backward_steps, s.wrong_labels, s.silences, s.slew_end_worst_us / 1e3,
                  s.min_stretch_ppm, s.max_stretch_ppm, static_cast<unsigned long long>(r.datagrams_sent),
                  static_cast<unsigned long long>(r.datagrams_lost), static_cast<unsigned long long>(r.datagrams_reordered),
                  static_cast<unsigned long long>(r.jumps));
    std::string out = text;
    for (const double follow : s.cue_follow_us) out += "; cue followed after " + std::to_string(follow / 1e3) + " ms";
    return out;
}

class LtcNetwork : public ::testing::TestWithParam<NetworkProfile> {};

TEST_P(LtcNetwork, HoldsTheLeastDelay) {
    const NetworkProfile& profile = GetParam();
    const unsigned seeds = short_runs() ? 1 : 3;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        auto config = profile.config;
        config.seed = seed;
        const SimulationResult r = test::simulate_playback(config);
        const NetworkSummary s = test::summarize_network(config, r);
        SCOPED_TRACE(::testing::Message() << profile.name << ", seed " << seed << ": " << describe(s, r));
        EXPECT_GE(s.frames, 25u);
        EXPECT_EQ(s.wrong_labels, 0u);
        EXPECT_EQ(s.backward_steps, 0u);
        EXPECT_EQ(s.jumps, 0u);
        EXPECT_LE(s.expected_jumps, config.cues.size());  // a cue is one step
        EXPECT_GE(s.p1_us, -profile.error_limit_us);
        EXPECT_LE(s.p99_us, profile.error_limit_us);
        EXPECT_LE(s.slew_end_worst_us, 2'000.0);
        for (const double follow : s.cue_follow_us) {
            EXPECT_GE(follow, 0.0);
            EXPECT_LE(follow, 250'000.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, LtcNetwork, ::testing::ValuesIn(test::network_profiles(short_runs() ? 60 : 600)),
                         [](const ::testing::TestParamInfo<NetworkProfile>& info) { return info.param.name; });

}  // namespace
}  // namespace riduridiz
