// Where the LTC is heard when the timecode crosses a bad network: the local
// relay sends wall-clock timecode through its emulated network (delay,
// jitter, loss, spikes, a route change) over QUIC; the real relay link,
// ticker, output stream and renderer play it into the pipe device of
// pulse_timing_test.cpp. The program cannot tell the network's least delay
// from the relay's clock, so each frame is judged against its label's time
// shifted by the least delay in force when the label left: that is measured
// from the relay's own departures (the least of those within a second), so
// a route change moves it when it happened.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/task_runtime.h"
#include "heard_ltc.h"
#include "pipe_playback.h"
#include "pulse_server.h"
#include "pulse_suite.h"
#include "relay/relay_connection.h"
#include "relay_options.h"
#include "relay_test_env.h"
#include "core/process_clock.h"
#include "timecode/time_of_day.h"
#include "timecode/timecode_ticker.h"

namespace riduridiz {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t FPS = 25;
constexpr double FRAME_US = 1e6 / FPS;
// The relay clock's envelope reaches back several seconds and its frequency
// is fitted to them: judged only after this.
constexpr double SETTLE_US = 8'000'000;
// After a dry spell of the device, frames within this are not judged.
constexpr double DISTURBED_US = 400'000;
// The least delay in force for a label: the least of the departures within this.
constexpr double LEAST_DELAY_REACH_US = 1'000'000;


// When each envelope left the relay's emulated network, against when its
// label began, both on the relay's (wall) clock in us; filled on the relay's thread.
class Departures {
public:
    void record(const relay_server::TimecodeSending& sending) {
        if (!sending.scheduled) return;
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        const double left = static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
        const double began = static_cast<double>(sending.scheduled->time_since_epoch().count()) / 1e3;
        const std::lock_guard lock(mutex_);
        list_.push_back({began, left - began});
    }
    // (label began, delay) by label time.
    std::vector<std::pair<double, double>> sorted() const {
        const std::lock_guard lock(mutex_);
        auto out = list_;
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<double, double>> list_;
};

// The least delay of the labels that began within LEAST_DELAY_REACH_US of
// `began`; negative when none left then.
double least_delay_near(const std::vector<std::pair<double, double>>& departures, double began) {
    auto it = std::lower_bound(departures.begin(), departures.end(),
                               std::pair<double, double>{began - LEAST_DELAY_REACH_US, -1e300});
    double least = -1;
    for (; it != departures.end() && it->first <= began + LEAST_DELAY_REACH_US; ++it)
        if (least < 0 || it->second < least) least = it->second;
    return least;
}

struct Percentiles {
    double p1_us = 0, median_us = 0, p99_us = 0;
};

Percentiles percentiles(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const auto at = [&](double p) {
        return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
    };
    return {at(0.01), at(0.5), at(0.99)};
}

struct NetworkRun {
    std::string error;
    std::size_t frames = 0;  // judged
    double p1_us = 0, median_us = 0, p99_us = 0, worst_us = 0;
    std::size_t late_frames = 0;  // judged from `late_from_s` on
    double late_p1_us = 0, late_p99_us = 0;
    std::size_t wrong = 0, jumps = 0, backward = 0;
    std::uint64_t counted_jumps = 0, dry_spells = 0, damaged = 0;
    std::int32_t min_stretch_ppm = 0, max_stretch_ppm = 0;
};

class PulseNetworkTiming : public test::PulseSuite<> {
protected:
    // Wall-clock LTC from a relay behind `network` (its options), played
    // for `seconds` into a device `ppm` off the system clock, judged after
    // SETTLE_US, and again from `late_from_s` on.
    static NetworkRun play(const std::vector<std::string>& network, double ppm, double seconds, double late_from_s) {
        NetworkRun run;
        auto options = test::relay_options();
        std::vector<std::string_view> args{"--cert", options.cert_file, "--key", options.key_file};
        args.insert(args.end(), network.begin(), network.end());
        const auto parsed = relay_server::parse_relay_options(args, run.error);
        if (!parsed) return run;
        options.impairment = parsed->impairment;
        options.fps = FPS;
        options.start.reset();  // wall clock

        Departures departures;
        test::RelayUnderTest relay(options, {},
                                   [&departures](const relay_server::TimecodeSending& s) { departures.record(s); });
        auto latest = std::make_shared<LatestTimecode>();
        TaskRuntime runtime;
        auto ticker = std::make_shared<TimecodeTicker>(latest);
        runtime.spawn(run_timecode_ticker(ticker));
        runtime.spawn(run_relay_connection("tc", latest, test::test_config("tc", relay.port()), ticker));
        auto playback = test::PipePlayback::start(*server_, "Pipe Output", latest, ppm * 1e-6, &run.error);
        if (!playback) return run;
        const double begin = static_cast<double>(process_micros());
        std::vector<double> wall_offsets;
        while (static_cast<double>(process_micros()) < begin + seconds * 1e6) {
            wall_offsets.push_back(test::wall_minus_process_us());
            std::this_thread::sleep_for(200ms);
        }
        const double end = static_cast<double>(process_micros()) - 300'000;  // less what was still queued
        std::sort(wall_offsets.begin(), wall_offsets.end());
        const double wall_offset = wall_offsets[wall_offsets.size() / 2];
        const auto played =
            playback->finish([wall_offset](double t) { return std::fmod(t + wall_offset, 86'400e6); }, FPS);
        judge(run, played, departures.sorted(), wall_offset, begin + SETTLE_US, begin + late_from_s * 1e6, end);
        return run;
    }

    static void judge(NetworkRun& run, const test::PipePlaybackResult& played,
                      const std::vector<std::pair<double, double>>& departures, double wall_offset, double from_us,
                      double late_from_us, double to_us) {
        const auto disturbed = [&](double heard) {
            return std::any_of(played.disturbances_us.begin(), played.disturbances_us.end(),
                               [&](double d) { return heard >= d && heard < d + DISTURBED_US; });
        };
        const double day = static_cast<double>(MICROS_PER_DAY);
        std::vector<double> offsets, late;
        for (std::size_t i = 0; i < played.frames.size(); ++i) {
            const auto& f = played.frames[i];
            if (f.heard_us < from_us || f.heard_us >= to_us) continue;
            if (i > 0) {
                const auto& before = played.frames[i - 1];
                const double step = circular_distance(
                    static_cast<double>(frames_since_midnight(before.label, FPS)),
                    static_cast<double>(frames_since_midnight(f.label, FPS)), day / FRAME_US);
                if (step < 0) ++run.backward;
                // Heard back to back: the labels must follow each other.
                if (f.heard_us - before.heard_us < 1.5 * FRAME_US && step != 1) ++run.jumps;
            }
            if (disturbed(f.heard_us)) continue;
            // When its label began, on the wall clock.
            const double began = f.heard_us + wall_offset - f.error_us;
            const double least = least_delay_near(departures, began);
            if (least < 0) continue;
            const double offset = f.error_us - least;
            offsets.push_back(offset);
            if (f.heard_us >= late_from_us) late.push_back(offset);
            if (std::abs(offset) >= FRAME_US / 2) ++run.wrong;
            run.worst_us = std::max(run.worst_us, std::abs(offset));
        }
        run.frames = offsets.size();
        run.counted_jumps = played.jumps;
        run.dry_spells = played.dry_spells;
        run.damaged = played.damaged;
        run.min_stretch_ppm = played.min_stretch_ppm;
        run.max_stretch_ppm = played.max_stretch_ppm;
        const Percentiles all = percentiles(offsets);
        run.p1_us = all.p1_us;
        run.median_us = all.median_us;
        run.p99_us = all.p99_us;
        run.late_frames = late.size();
        const Percentiles last = percentiles(late);
        run.late_p1_us = last.p1_us;
        run.late_p99_us = last.p99_us;
    }
};

std::string describe(const NetworkRun& r) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "%zu frames judged: against the least delay median %.0f us, p1 %.0f us, p99 %.0f us, worst %.0f us "
                  "(the last %zu: p1 %.0f us, p99 %.0f us); "
                  "wrong %zu, jumps %zu (renderer counted %llu in all), backward %zu, device dry spells %llu, "
                  "silenced %llu, stretch %d..%d ppm",
                  r.frames, r.median_us, r.p1_us, r.p99_us, r.worst_us, r.late_frames, r.late_p1_us, r.late_p99_us,
                  r.wrong, r.jumps,
                  static_cast<unsigned long long>(r.counted_jumps), r.backward,
                  static_cast<unsigned long long>(r.dry_spells), static_cast<unsigned long long>(r.damaged),
                  r.min_stretch_ppm, r.max_stretch_ppm);
    return text;
}

// Late, lost and spiking datagrams never move the LTC, and a small change
// of route is slewed to: once settled, every frame is heard on the relay's
// clock shifted by the least delay, with no jump and no label heard twice.
// The route's delay grows by 6 ms about 10 s into the run: its offsets reach
// the change itself while the clock slews after it, and 12 s later it is
// followed to within 1.5 ms, without overshooting.
TEST_F(PulseNetworkTiming, LtcFollowsTheLeastDelayThroughABadNetwork) {
    struct Case {
        const char* name;
        std::vector<std::string> network;
        double bound_us;       // |offset| at the 1st and 99th percentile
        double late_from_s;    // from here on (s into the run)...
        double late_bound_us;  // ...within this
    };
    const Case cases[] = {
        {"heavy tail with spikes",
         {"--delay", "40", "--jitter", "pareto:2:1.5", "--loss", "0.03", "--loss-burst", "2", "--spikes",
          "0.01:100:300"},
         2'000, SETTLE_US / 1e6, 2'000},
        {"route change of +6 ms", {"--delay", "20", "--delay-step", "10:+6"}, 7'000, 22, 1'500},
    };
    constexpr double SECONDS = 30;
    for (const auto& c : cases) {
        for (const double ppm : {200.0, -200.0}) {
            const NetworkRun r = play(c.network, ppm, SECONDS, c.late_from_s);
            ASSERT_TRUE(r.error.empty()) << r.error;
            std::printf("%s, device %+.0f ppm: %s\n", c.name, ppm, describe(r).c_str());
            SCOPED_TRACE(::testing::Message() << c.name << ", " << ppm << " ppm: " << describe(r));
            // All but a few of the frames heard after settling.
            EXPECT_GE(r.frames, static_cast<std::size_t>(0.9 * (SECONDS - SETTLE_US / 1e6) * FPS));
            EXPECT_EQ(r.wrong, 0u);
            EXPECT_EQ(r.jumps, 0u);
            EXPECT_EQ(r.backward, 0u);
            EXPECT_LE(std::abs(r.p1_us), c.bound_us);
            EXPECT_LE(std::abs(r.p99_us), c.bound_us);
            EXPECT_GE(r.late_frames, static_cast<std::size_t>(0.9 * (SECONDS - c.late_from_s - 0.3) * FPS));
            EXPECT_LE(std::abs(r.late_p1_us), c.late_bound_us);
            EXPECT_LE(std::abs(r.late_p99_us), c.late_bound_us);
        }
    }
}

}  // namespace
}  // namespace riduridiz
