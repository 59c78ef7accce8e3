// Where the LTC is heard, on a real PulseAudio server: a pipe sink read by
// a device of the test's own whose clock runs fast or slow against the
// system clock gives the moment every recorded sample was heard, so every
// decoded frame's start is compared with the moment the relay's clock began
// its label. Judged is what the program controls: frames the device heard
// within a moment of a dry spell it counted (the server did not keep up)
// are left out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "heard_ltc.h"
#include "output_test_helpers.h"
#include "pipe_playback.h"
#include "pulse_server.h"
#include "pulse_suite.h"
#include "core/process_clock.h"
#include "timecode/timecode_text.h"

namespace riduridiz {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t FPS = 25;
// The device clock locks and the output settles onto it within this.
constexpr double SETTLE_US = 4'000'000;
// After a dry spell of the device, or a freeze, frames within this are not judged.
constexpr double DISTURBED_US = 400'000;

struct Played : test::PipePlaybackResult {
    double begin_us = 0, end_us = 0;
    std::string error;
};

class PulseTiming : public test::PulseSuite<> {
protected:
    // LTC from a relay whose clock is the process clock, played for
    // `seconds` into a device `epsilon` off the system clock; the writing
    // thread sleeps 300 ms at `freeze_at_s` when given.
    static Played play(double epsilon, double seconds, std::optional<double> freeze_at_s = std::nullopt) {
        Played played;
        auto latest = std::make_shared<LatestTimecode>();
        auto playback = test::PipePlayback::start(*server_, "Pipe Output", latest, epsilon, &played.error);
        if (!playback) return played;
        test::TimecodeFeeder feeder(latest, Timecode{10, 0, 0, 0}, FPS);
        played.begin_us = static_cast<double>(process_micros());
        if (freeze_at_s) playback->freeze_writer_at(process_micros() + static_cast<std::uint64_t>(*freeze_at_s * 1e6));
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        played.end_us = static_cast<double>(process_micros()) - 300'000;
        static_cast<test::PipePlaybackResult&>(played) =
            playback->finish([&feeder](double t) { return feeder.relay_time_us(t); }, FPS);
        feeder.stop();
        return played;
    }
};

std::string describe(const Played& p, const test::HeardSummary& s) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "%zu frames judged: median %.0f us, p1 %.0f us, p99 %.0f us, worst %.0f us; jumps %llu, "
                  "stream underruns %llu, timeline breaks %llu, device dry spells %llu",
                  s.frames, s.median_us, s.p1_us, s.p99_us, s.worst_us, static_cast<unsigned long long>(p.jumps),
                  static_cast<unsigned long long>(p.stalls), static_cast<unsigned long long>(p.breaks),
                  static_cast<unsigned long long>(p.dry_spells));
    return text;
}

// Whatever the device's clock, the LTC is heard within 1 ms of the relay's
// clock once settled, and never jumps unless the device's timeline broke.
TEST_F(PulseTiming, LtcIsHeardOnTheRelaysClockWhateverTheDevicesClock) {
    for (const double ppm : {-200.0, 0.0, 200.0}) {
        const Played p = play(ppm * 1e-6, 9.0);
        ASSERT_TRUE(p.error.empty()) << p.error;
        const auto s = test::summarize_heard(p.frames, FPS, p.begin_us + SETTLE_US, p.end_us, p.disturbances_us,
                                             DISTURBED_US);
        std::printf("device %+.0f ppm: %s\n", ppm, describe(p, s).c_str());
        SCOPED_TRACE(::testing::Message() << ppm << " ppm: " << describe(p, s));
        EXPECT_GE(s.frames, 80u);
        EXPECT_LE(s.worst_us, 1000.0);
        EXPECT_EQ(s.wrong, 0u);
        EXPECT_LE(p.jumps, p.breaks);
        EXPECT_EQ(p.acquisitions, 1u);
    }
}

// The writing thread sleeping 300 ms leaves the timing as it was: the
// frames it could not write are silence, no frame carries a wrong label,
// and the next whole frame is on time again.
TEST_F(PulseTiming, AFrozenWritingThreadLeavesTheTimingUnchanged) {
    const Played p = play(0.0, 8.0, 5.0);
    ASSERT_TRUE(p.error.empty()) << p.error;
    const auto s = test::summarize_heard(p.frames, FPS, p.begin_us + SETTLE_US, p.end_us, p.disturbances_us,
                                         DISTURBED_US);
    std::printf("300 ms freeze: %s, frames silenced %llu\n", describe(p, s).c_str(),
                static_cast<unsigned long long>(p.damaged));
    SCOPED_TRACE(describe(p, s));
    EXPECT_LE(s.worst_us, 1000.0);
    EXPECT_EQ(s.wrong, 0u);
    EXPECT_GE(p.stalls, 1u) << "the server did not see the freeze";
    EXPECT_GE(p.damaged, 1u);
    EXPECT_LE(p.jumps, p.breaks);
    // No wrong label anywhere, the freeze included.
    const auto all = test::summarize_heard(p.frames, FPS, p.begin_us + SETTLE_US, p.end_us);
    EXPECT_EQ(all.wrong, 0u);
    // Back on time by the first whole frame after the freeze.
    const double resumed = p.disturbances_us.front() + 300'000;
    for (const auto& f : p.frames) {
        if (f.heard_us < resumed) continue;
        EXPECT_LE(std::abs(f.error_us), 1000.0) << format_timecode(f.label);
        break;
    }
}

}  // namespace
}  // namespace riduridiz
