// Where the LTC is heard over internet conditions, in virtual time: each
// network profile of the simulation (tests/output/network_profiles.h) runs
// ten minutes with three seeds, and one row per profile gives, against the
// least one-way delay and from 10 s on, the error's median (mean over the
// seeds), its 1st percentile (lowest) and 99th (highest) in ms, outside the
// settling after a cue and the slewing allowance after a route change;
// jumps, backward steps, wrongly labelled frames and silences (summed over
// the seeds, expected ones at cues apart), the range of frame stretching
// and the slowest cue follow.
//
//   RIDURIDIZ_NETWORK_SECONDS  length of each run (default 600)
//   RIDURIDIZ_NETWORK_SEEDS    seeds per profile (default 3)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "network_profiles.h"

namespace riduridiz {
namespace {

double number_from_env(const char* name, double fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atof(text) : fallback;
}

int run() {
    const double seconds = number_from_env("RIDURIDIZ_NETWORK_SECONDS", 600);
    const auto seeds = static_cast<unsigned>(number_from_env("RIDURIDIZ_NETWORK_SEEDS", 3));
    std::printf("%.0f s per run, seeds 1..%u; error against the least delay in ms\n", seconds, seeds);
    std::printf("%-30s %7s %7s %7s %9s %9s %6s %9s %11s %12s\n", "profile", "median", "p1", "p99", "jumps", "back",
                "wrong", "silences", "stretch", "cue follow");
    for (const auto& profile : test::network_profiles(seconds)) {
        double median = 0, p1 = std::numeric_limits<double>::infinity(), p99 = -p1;
        std::size_t jumps = 0, expected_jumps = 0, back = 0, expected_back = 0, wrong = 0, silences = 0;
        std::int32_t min_stretch = 0, max_stretch = 0;
        double follow = -1;
        bool unfollowed = false;
        for (unsigned seed = 1; seed <= seeds; ++seed) {
            auto config = profile.config;
            config.seed = seed;
            const auto r = test::simulate_playback(config);
            const auto s = test::summarize_network(config, r);
            median += s.median_us / 1e3 / seeds;
            p1 = std::min(p1, s.p1_us / 1e3);
            p99 = std::max(p99, s.p99_us / 1e3);
            jumps += s.jumps;
            expected_jumps += s.expected_jumps;
            back += s.backward_steps;
            expected_back += s.expected_backward_steps;
            wrong += s.wrong_labels;
            silences += s.silences;
            min_stretch = std::min(min_stretch, s.min_stretch_ppm);
            max_stretch = std::max(max_stretch, s.max_stretch_ppm);
            for (const double f : s.cue_follow_us) {
                unfollowed = unfollowed || f < 0;
                follow = std::max(follow, f / 1e3);
            }
        }
        const std::string jump_text = std::to_string(jumps) + "+" + std::to_string(expected_jumps);
        const std::string back_text = std::to_string(back) + "+" + std::to_string(expected_back);
        const std::string stretch_text = std::to_string(min_stretch) + ".." + std::to_string(max_stretch);
        char follow_text[32] = "-";
        if (unfollowed)
            std::snprintf(follow_text, sizeof follow_text, "never");
        else if (follow >= 0)
            std::snprintf(follow_text, sizeof follow_text, "%.0f ms", follow);
        std::printf("%-30s %7.2f %7.2f %7.2f %9s %9s %6zu %9zu %11s %12s\n", profile.name.c_str(), median, p1, p99,
                    jump_text.c_str(), back_text.c_str(), wrong, silences, stretch_text.c_str(), follow_text);
        std::fflush(stdout);
    }
    std::printf("jumps and back: outside cues + expected at cues\n");
    return 0;
}

}  // namespace
}  // namespace riduridiz

int main() { return riduridiz::run(); }
