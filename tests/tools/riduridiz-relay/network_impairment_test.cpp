// The test relay's emulated network and clock, as a model: what it makes of
// a long run of envelopes at 25 a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "network_impairment.h"

namespace riduridiz::relay_server {
namespace {

using namespace std::chrono_literals;
using Nanos = NetworkImpairment::Nanos;
using Jitter = ImpairmentSettings::Jitter;

constexpr std::uint64_t COUNT = 20'000;  // 800 s at 25 a second
constexpr Nanos SPACING = 40ms;

double ms(Nanos n) { return static_cast<double>(n.count()) / 1e6; }

// Each envelope's departure, or nothing when lost.
std::vector<std::optional<Nanos>> departures(const ImpairmentSettings& settings) {
    NetworkImpairment model(settings, 25);
    std::vector<std::optional<Nanos>> out(COUNT);
    std::vector<NetworkImpairment::Departure> decided;
    for (std::uint64_t i = 0; i < COUNT; ++i) model.depart(i, SPACING * static_cast<std::int64_t>(i), decided);
    for (const auto& d : decided) {
        EXPECT_FALSE(out.at(d.index).has_value()) << d.index << " left twice";
        out.at(d.index) = d.at;
    }
    return out;
}

struct Figures {
    double lost = 0;            // share
    double loss_run = 0;        // mean length of a run of losses
    double median_ms = 0, p99_ms = 0, max_ms = 0;  // delay above the base
    double min_ms = 1e9;
    double overtaken = 0;       // share left after the next one delivered
};

Figures figures(const ImpairmentSettings& settings) {
    const auto out = departures(settings);
    const NetworkImpairment model(settings, 25);
    Figures f;
    std::vector<double> extra;
    std::size_t lost = 0, runs = 0, overtaken = 0;
    std::optional<Nanos> previous;
    for (std::uint64_t i = 0; i < COUNT; ++i) {
        if (!out[i]) {
            ++lost;
            if (i == 0 || out[i - 1]) ++runs;
            continue;
        }
        const Nanos sent = SPACING * static_cast<std::int64_t>(i);
        extra.push_back(ms(*out[i] - sent - model.base_delay(sent)));
        if (previous && *previous > *out[i]) ++overtaken;
        previous = out[i];
    }
    std::sort(extra.begin(), extra.end());
    f.lost = static_cast<double>(lost) / COUNT;
    f.loss_run = runs > 0 ? static_cast<double>(lost) / runs : 0;
    f.median_ms = extra[extra.size() / 2];
    f.p99_ms = extra[extra.size() * 99 / 100];
    f.max_ms = extra.back();
    f.min_ms = extra.front();
    f.overtaken = static_cast<double>(overtaken) / COUNT;
    return f;
}

struct Range {
    double lo, hi;
};

// The seed is fixed, so these are the same every run; the ranges are what
// the distributions promise, loose enough for any seed.
TEST(NetworkImpairment, EachImpairmentShowsItsShapeOverManyEnvelopes) {
    struct Case {
        std::string name;
        ImpairmentSettings settings;
        Range lost, loss_run, median_ms, p99_ms, max_ms, overtaken;
    };
    auto with = [](auto change) {
        ImpairmentSettings s;
        s.delay_ms = 20;
        change(s);
        return s;
    };
    const Range none{0, 0};
    const Case cases[] = {
        {"base delay alone", with([](auto&) {}), none, none, none, none, none, none},
        // Median 3 ms; the 99th percentile at e^2.33 = 10 times it.
        {"log-normal jitter", with([](auto& s) { s.jitter = Jitter::LogNormal, s.jitter_ms = 3, s.jitter_shape = 1; }),
         none, none, {2.8, 3.2}, {25, 37}, {60, 1e9}, {0, 0.01}},
        // 2 * (2^(1/1.5) - 1) = 1.17 ms median, 41 ms at the 99th percentile,
        // one in a thousand above 200 ms.
        {"Pareto jitter", with([](auto& s) { s.jitter = Jitter::Pareto, s.jitter_ms = 2, s.jitter_shape = 1.5; }),
         none, none, {1.05, 1.3}, {33, 50}, {200, 1e4}, {0, 0.02}},
        // Independent: runs of 1 / (1 - 0.05).
        {"single losses", with([](auto& s) { s.loss = 0.05; }), {0.045, 0.055}, {1.0, 1.12}, none, none, none, none},
        {"losses in runs", with([](auto& s) { s.loss = 0.05, s.loss_burst = 4; }), {0.04, 0.06}, {3.5, 4.5}, none,
         none, none, none},
        {"spikes", with([](auto& s) { s.spike_share = 0.02, s.spike_min_ms = 100, s.spike_max_ms = 300; }), none, none,
         none, {100, 300}, {250, 300}, {0.015, 0.025}},
        {"held back", with([](auto& s) { s.reorder_share = 0.05; }), none, none, none, {41, 41}, {41, 41},
         {0.045, 0.055}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Figures f = figures(c.settings);
        EXPECT_GE(f.min_ms, 0) << "never before the base delay";
        auto in = [](double v, Range r) { return v >= r.lo - 1e-9 && v <= r.hi + 1e-9; };
        EXPECT_PRED2(in, f.lost, c.lost);
        EXPECT_PRED2(in, f.loss_run, c.loss_run);
        EXPECT_PRED2(in, f.median_ms, c.median_ms);
        EXPECT_PRED2(in, f.p99_ms, c.p99_ms);
        EXPECT_PRED2(in, f.max_ms, c.max_ms);
        EXPECT_PRED2(in, f.overtaken, c.overtaken);
    }
}

TEST(NetworkImpairment, TheSameSeedGivesTheSameRunAndAnotherSeedAnother) {
    ImpairmentSettings s;
    s.delay_ms = 20;
    s.jitter = Jitter::Pareto, s.jitter_ms = 2, s.jitter_shape = 1.5;
    s.loss = 0.03, s.loss_burst = 2;
    s.spike_share = 0.01, s.spike_min_ms = 100, s.spike_max_ms = 300;
    s.reorder_share = 0.01;
    s.seed = 7;
    const auto first = departures(s);
    EXPECT_EQ(departures(s), first);
    s.seed = 8;
    EXPECT_NE(departures(s), first);
}

TEST(NetworkImpairment, TheStepChangesTheBaseDelayForItsTimeOnly) {
    struct Case {
        std::optional<ImpairmentSettings::Step> step;
        Nanos sent;
        double delay_ms;
    };
    const ImpairmentSettings::Step up{10, 6, 30}, down_for_good{10, -15, -1}, below_zero{10, -30, 5};
    const Case cases[] = {
        {std::nullopt, 12s, 20}, {up, 9999ms, 20},         {up, 10s, 26},           {up, 39999ms, 26},
        {up, 40s, 20},           {down_for_good, 10s, 5},  {down_for_good, 1h, 5}, {below_zero, 11s, 0},
        {below_zero, 15s, 20},
    };
    for (const auto& c : cases) {
        ImpairmentSettings s;
        s.delay_ms = 20;
        s.delay_step = c.step;
        NetworkImpairment model(s, 25);
        std::vector<NetworkImpairment::Departure> out;
        model.depart(0, c.sent, out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_DOUBLE_EQ(ms(out[0].at - c.sent), c.delay_ms) << ms(c.sent);
    }
}

// The relay's clock: where it is after real time, and when it gets somewhere.
TEST(NetworkImpairment, TheRelayClockRunsOffByItsPpmAndJumpsAtTheCue) {
    auto settings = [](double ppm, std::optional<ImpairmentSettings::Cue> cue) {
        ImpairmentSettings s;
        s.clock_ppm = ppm;
        s.cue = cue;
        return s;
    };
    const ImpairmentSettings::Cue ten_frames_on{5, 10, true}, back_200ms{5, -200, false};
    struct Case {
        std::string name;
        ImpairmentSettings settings;
        Nanos real, relay;
    };
    const Case cases[] = {
        {"+100 ppm", settings(100, {}), 100s, 100'010ms},
        {"-200 ppm", settings(-200, {}), 10s, 9'998ms},
        {"before the cue", settings(0, ten_frames_on), 4'999ms, 4'999ms},
        {"ten frames at 25 fps on", settings(0, ten_frames_on), 5s, 5'400ms},
        {"200 ms back", settings(0, back_200ms), 6s, 5'800ms},
        {"both", settings(1000, ten_frames_on), 10s, 10'410ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NetworkImpairment model(c.settings, 25);
        EXPECT_EQ(model.relay_elapsed(c.real), c.relay);
        // Back through a division: to the nanosecond, and never short.
        const Nanos real = model.real_elapsed_at(c.relay, 0s);
        EXPECT_NEAR(real.count(), c.real.count(), 2);
        EXPECT_GE(model.relay_elapsed(real), c.relay);
    }
    // The times a cue forward jumps over are reached at the cue; those a cue
    // back repeats are reached again after it.
    const NetworkImpairment forward(settings(0, ten_frames_on), 25);
    EXPECT_EQ(forward.real_elapsed_at(5'200ms, 1s), 5s);
    const NetworkImpairment back(settings(0, back_200ms), 25);
    EXPECT_EQ(back.real_elapsed_at(4'900ms, 1s), 4'900ms);
    EXPECT_EQ(back.real_elapsed_at(4'900ms, 5'050ms), 5'100ms);
    // Never before now.
    EXPECT_EQ(back.real_elapsed_at(1s, 2s), 2s);
}

}  // namespace
}  // namespace riduridiz::relay_server
