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

#include "audio/device_catalogue.h"
#include "heard_ltc.h"
#include "output/output_renderer.h"
#include "output/output_stream.h"
#include "output_test_helpers.h"
#include "pipe_device.h"
#include "pulse_server.h"
#include "timecode/process_clock.h"
#include "timecode/timecode_text.h"

namespace riduridiz {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t FPS = 25;
constexpr double RATE = 48000;
// The device takes what is due in steps this short: the audio server sees
// its buffer drain by them, so a frame leaves about half a step after the
// moment it counts as heard.
constexpr std::chrono::microseconds DEVICE_STEP{200};
// The device clock locks and the output settles onto it within this.
constexpr double SETTLE_US = 4'000'000;
// After a dry spell of the device, or a freeze, frames within this are not judged.
constexpr double DISTURBED_US = 400'000;

double process_us(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::micro>(t - process_clock_start()).count();
}

struct Played {
    std::vector<test::HeardLtcFrame> frames;
    std::vector<double> disturbances_us;
    double begin_us = 0, end_us = 0;
    std::uint64_t jumps = 0, acquisitions = 0, damaged = 0;
    std::uint64_t stalls = 0, breaks = 0, dry_spells = 0;
    std::string error;
};

class PulseTiming : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        server_ = test::PulseServer::start({}, &error).release();
        ASSERT_NE(server_, nullptr) << error;
        server_->use_in_this_process();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(server_, nullptr); }

    // LTC from a relay whose clock is the process clock, played for
    // `seconds` into a device `epsilon` off the system clock; the writing
    // thread sleeps 300 ms at `freeze_at_s` when given.
    static Played play(double epsilon, double seconds, std::optional<double> freeze_at_s = std::nullopt) {
        Played played;
        const test::PipeSink sink{"pipe48", static_cast<std::uint32_t>(RATE), 2, "front-left,front-right",
                                  "device.description=\"Pipe Output\""};
        auto device = test::PipeDevice::open(*server_, sink, &played.error);
        if (!device) return played;
        std::string listed;
        for (const auto& name : list_output_devices())
            if (name.starts_with("Pipe Output")) listed = name;
        auto target = find_output_device(listed);
        if (!target) {
            played.error = "the pipe sink is not listed";
            return played;
        }

        auto latest = std::make_shared<LatestTimecode>();
        const auto controls = OutputControls::create(false, 1.0f, 0b01);
        OutputRenderer renderer(latest, controls, RATE, 2);
        std::atomic<std::uint64_t> freeze_at_us{0};
        std::atomic<bool> frozen{false};
        auto built = target->backend().build_output_stream(
            {2, static_cast<std::uint32_t>(RATE), audio::SampleFormat::F32},
            [&](std::span<float> out, const audio::OutputTiming& timing) {
                if (!frozen && freeze_at_us != 0 && process_micros() >= freeze_at_us) {
                    frozen = true;
                    std::this_thread::sleep_for(300ms);
                }
                renderer.render(out, timing);
            },
            [](std::string_view) {});
        if (!built) {
            played.error = built.error().message;
            return played;
        }
        auto stream = std::move(*built);
        if (auto failed = stream->play()) {
            played.error = failed->message;
            return played;
        }
        if (!device->wait_for_fifo(3000ms) || !device->start({epsilon, DEVICE_STEP})) {
            played.error = "the pipe device did not start";
            return played;
        }
        test::TimecodeFeeder feeder(latest, Timecode{10, 0, 0, 0}, FPS);
        played.begin_us = static_cast<double>(process_micros());
        if (freeze_at_s) {
            freeze_at_us = process_micros() + static_cast<std::uint64_t>(*freeze_at_s * 1e6);
            played.disturbances_us.push_back(static_cast<double>(freeze_at_us.load()));
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        played.end_us = static_cast<double>(process_micros()) - 300'000;
        played.stalls = stream->stalls();
        played.breaks = stream->timeline_breaks();
        stream.reset();
        feeder.stop();
        device->stop();

        for (const auto& spell : device->underruns()) {
            played.disturbances_us.push_back(process_us(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(spell.at_ns))) -
                                             1e6 * static_cast<double>(spell.frames) / device->frames_per_second());
        }
        played.dry_spells = device->underruns().size();
        const auto mono = test::channel_of(device->samples(), 2, 0);
        const test::PipeDevice& d = *device;
        played.frames = test::place_heard_frames(
            mono, RATE, FPS, [&d](double k) { return process_us(d.time_of_frame(k)); },
            [&feeder](double t) { return feeder.relay_time_us(t); });
        const auto& counters = renderer.counters();
        played.jumps = counters.jumps.load();
        played.acquisitions = counters.acquisitions.load();
        played.damaged = counters.damaged.load();
        return played;
    }

    static test::PulseServer* server_;
};
test::PulseServer* PulseTiming::server_ = nullptr;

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
