// The catalogue and the LTC output stream on a real PulseAudio server: a
// private daemon with null sinks, the sinks' monitors recorded with parec
// and the LTC decoded back with libltc's decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <span>
#include <thread>
#include <vector>

#include "audio/device_catalogue.h"
#include "heard_ltc.h"
#include "ltc_decode.h"
#include "output/active_stream.h"
#include "output/output_stream.h"
#include "output_test_helpers.h"
#include "pulse_server.h"
#include "pulse_suite.h"
#include "timed_monitor.h"
#include "core/process_clock.h"
#include "timecode/timecode_text.h"

namespace riduridiz {
namespace {

using namespace std::chrono_literals;
using test::MonitorRecorder;
using test::NullSink;
using test::PulseServer;

constexpr std::uint8_t FPS = 25;
// Samples of slack for the decoder's edge detection.
constexpr double SPACING_TOLERANCE = 16;

class PulseOutput : public test::PulseSuite<test::standard_null_sinks> {
protected:
    static NullSink sink(const std::string& name) {
        for (const auto& s : test::standard_null_sinks())
            if (s.name == name) return s;
        return {};
    }

    static std::unique_ptr<MonitorRecorder> record(const NullSink& s) {
        std::string error;
        auto recorder = MonitorRecorder::start(*server_, s, &error);
        EXPECT_NE(recorder, nullptr) << error;
        return recorder;
    }

    static audio::OutputDevice device(const std::string& display_name) {
        auto found = audio::find_output_device(display_name);
        EXPECT_TRUE(found.has_value()) << display_name;
        return std::move(*found);
    }

};

std::int64_t frame_index(const Timecode& tc) {
    return (std::int64_t{tc.hours} * 3600 + tc.minutes * 60 + tc.seconds) * FPS + tc.frames;
}

// Between consecutive decoded frames, how far (in samples) the audio
// between them differs from what their timecodes say, beyond what the
// output may stretch or shrink frames to follow the clocks: 0, give or take
// the decoder's edge detection, when the LTC runs without a break — also
// across a muted stretch, during which the generator keeps running. A frame
// cut short shows as a large error.
//
// The first frame the decoder finds after silence is left out: the decoder
// places it by the few bits it has heard, up to a bit (24 samples at
// 48 kHz) late, depending on where in its frame the signal began.
double largest_spacing_error(const std::vector<test::DecodedFrame>& all, std::span<const float> mono,
                             double rate) {
    const double per_frame = rate / FPS;
    const std::int64_t day = 86'400 * FPS;
    // 1 ms of exact zeros: the LTC signal crosses zero at least every bit,
    // never holds it.
    const auto after_silence = [&](const test::DecodedFrame& f) {
        const auto end = static_cast<std::size_t>(std::clamp<std::int64_t>(f.start_sample, 0, std::ssize(mono)));
        const std::size_t begin = end > static_cast<std::size_t>(per_frame) ? end - static_cast<std::size_t>(per_frame) : 0;
        std::size_t run = 0;
        for (std::size_t k = begin; k < end; ++k) {
            run = mono[k] == 0.0f ? run + 1 : 0;
            if (run >= static_cast<std::size_t>(rate / 1000)) return true;
        }
        return begin == 0;
    };
    std::vector<test::DecodedFrame> frames;
    for (const auto& f : all)
        if (!after_silence(f)) frames.push_back(f);
    double worst = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const std::int64_t step = ((frame_index(frames[i].timecode) - frame_index(frames[i - 1].timecode)) % day + day) % day;
        const double audio = static_cast<double>(frames[i].start_sample - frames[i - 1].start_sample);
        const double expected = static_cast<double>(step) * per_frame;
        worst = std::max(worst, std::abs(audio - expected) - expected * OutputRenderer::MAX_STRETCH);
    }
    return worst;
}

bool all_zero(const std::vector<float>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}

TEST_F(PulseOutput, CatalogueListsSinksByDisplayName) {
    const std::vector<std::string> expected = {
        "Stereo Test Output via Virtual",
        "Eight Channel Test Output via Virtual",
        "USB Headset (Acme Audio) [Headset] via USB",
    };
    EXPECT_EQ(audio::list_output_devices(), expected);  // sinks only: no monitor appears

    auto headset = audio::find_output_device("USB Headset (Acme Audio) [Headset] via USB");
    ASSERT_TRUE(headset.has_value());
    EXPECT_EQ(audio::device_display_name(*headset), "USB Headset (Acme Audio) [Headset] via USB");
    EXPECT_FALSE(audio::find_output_device("usb headset (acme audio) [headset] via usb").has_value());
    EXPECT_FALSE(audio::find_output_device("USB Headset").has_value());
    EXPECT_FALSE(audio::find_output_device("Monitor of Stereo Test Output").has_value());

    auto octo = device("Eight Channel Test Output via Virtual");
    auto config = octo.backend().default_output_config();
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->channels, 8);
    EXPECT_EQ(config->sample_rate, 44100u);
    EXPECT_EQ(config->sample_format, audio::SampleFormat::F32);
}

// Stereo at 48 kHz, LTC on the first channel only: it follows the fed
// timecode, mute silences it while the timecode keeps running, and a feed
// that stops gives silence once the timecode is stale.
TEST_F(PulseOutput, StereoLtcFollowsTheFeedThroughMuteAndGoesSilentWhenStale) {
    const NullSink stereo = sink("stereo48");
    auto recorder = record(stereo);
    ASSERT_NE(recorder, nullptr);

    auto latest = std::make_shared<LatestTimecode>();
    const auto controls = OutputControls::create(false, 1.0f, 0b01);
    auto opened = open_output_stream(device("Stereo Test Output via Virtual"), latest, controls);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    EXPECT_EQ(opened->channels, 2);

    const Timecode start{10, 0, 0, 0};
    test::TimecodeFeeder feeder(latest, start, FPS);
    std::this_thread::sleep_for(1200ms);
    controls.swap_muted(true);
    std::this_thread::sleep_for(600ms);
    controls.swap_muted(false);
    std::this_thread::sleep_for(1000ms);
    feeder.stop();
    std::this_thread::sleep_for(800ms);
    const auto samples = recorder->stop();

    EXPECT_TRUE(all_zero(test::channel_of(samples, 2, 1))) << "the masked-off channel carries signal";
    const auto left = test::channel_of(samples, 2, 0);
    const auto frames = test::decode_ltc(left, stereo.rate, FPS);
    ASSERT_GE(frames.size(), 40u);
    // Within the fed range, never past the last fed frame by more than the
    // 200 ms a timecode stays fresh.
    const std::int64_t last = frame_index(feeder.last_fed());
    for (const auto& f : frames) {
        EXPECT_GE(frame_index(f.timecode), frame_index(start)) << format_timecode(f.timecode);
        EXPECT_LE(frame_index(f.timecode), last + 6) << format_timecode(f.timecode);
    }
    // One run of LTC locked to the audio clock, the muted gap included;
    // unless the server's timeline broke (a busy machine can hold its
    // thread back), when the output acquires again once per break.
    const std::uint64_t breaks = opened->stream.timeline_breaks();
    if (breaks == 0) {
        EXPECT_LE(largest_spacing_error(frames, left, stereo.rate), SPACING_TOLERANCE);
    }
    // No label jump between frames that follow each other in the audio but
    // the output's own, and those only where the timeline broke; the mute
    // gap is checked below. (Frames the recorder or the decoder missed on a
    // busy machine are not the output's jumps.)
    const std::uint64_t jumps = opened->stream.counters()->jumps.load();
    EXPECT_LE(test::adjacent_discontinuities(frames, FPS, stereo.rate), jumps);
    EXPECT_LE(jumps, breaks);
    // A muted stretch of silence of about 600 ms inside the signal.
    std::size_t longest_gap = 0, gap = 0;
    const std::size_t first_signal = std::find_if(left.begin(), left.end(), [](float s) { return s != 0.0f; }) - left.begin();
    const std::size_t last_signal = left.rend() - std::find_if(left.rbegin(), left.rend(), [](float s) { return s != 0.0f; });
    for (std::size_t i = first_signal; i < last_signal; ++i) {
        gap = left[i] == 0.0f ? gap + 1 : 0;
        longest_gap = std::max(longest_gap, gap);
    }
    EXPECT_NEAR(static_cast<double>(longest_gap) / stereo.rate, 0.6, 0.1);
    // After the feed stopped: silence for the rest of the recording.
    EXPECT_GE(left.size() - last_signal, stereo.rate / 2);
}

// When each frame is heard, taken from the sink's own timeline (when the
// pieces of its monitor arrive), against the feed's clock: on time on either
// server. PipeWire's server plays two processing cycles after its read
// index, 10 ms or more, and does not say so.
TEST_F(PulseOutput, LtcIsHeardWhenTheFeedsClockReachesIt) {
    const NullSink stereo = sink("stereo48");
    std::string error;
    auto monitor = test::TimedMonitor::start(*server_, stereo, &error);
    ASSERT_NE(monitor, nullptr) << error;

    auto latest = std::make_shared<LatestTimecode>();
    auto opened = open_output_stream(device("Stereo Test Output via Virtual"), latest,
                                     OutputControls::create(false, 1.0f, 0b01));
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    test::TimecodeFeeder feeder(latest, Timecode{10, 0, 0, 0}, FPS);
    const double begin = static_cast<double>(process_micros());
    std::this_thread::sleep_for(5s);
    const double end = static_cast<double>(process_micros()) - 300'000;
    const std::uint64_t breaks = opened->stream.timeline_breaks();
    opened->stream = OutputStream(nullptr, nullptr);
    feeder.stop();
    const auto recording = monitor->stop();

    const auto frames = test::place_heard_frames(
        test::channel_of(recording.samples, stereo.channels, 0), stereo.rate, FPS,
        [&](double k) { return recording.heard_us(k); }, [&](double t) { return feeder.relay_time_us(t); });
    // From 1.5 s on: the device clock has settled.
    const auto heard = test::summarize_heard(frames, FPS, begin + 1'500'000, end);
    std::printf("heard %+.0f us from the feed's clock (median of %zu frames, p1 %+.0f, p99 %+.0f), %llu breaks, "
                "the sink's timeline moved %zu times\n",
                heard.median_us, heard.frames, heard.p1_us, heard.p99_us, static_cast<unsigned long long>(breaks),
                recording.timeline_moves());
    ASSERT_GE(heard.frames, 60u);
    EXPECT_LT(std::abs(heard.median_us), 4'000.0);
    EXPECT_EQ(heard.wrong, 0u);
}

TEST_F(PulseOutput, EightChannelSinkCarriesLtcOnTheMaskedChannelsOnly) {
    const NullSink octo = sink("octo44");
    auto recorder = record(octo);
    ASSERT_NE(recorder, nullptr);

    auto latest = std::make_shared<LatestTimecode>();
    const std::uint64_t mask = 0b1010'0100 | (std::uint64_t{1} << 9);  // channels 2, 5, 7 (and one it lacks)
    const auto controls = OutputControls::create(false, 1.0f, mask);
    auto opened = open_output_stream(device("Eight Channel Test Output via Virtual"), latest, controls);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    EXPECT_EQ(opened->channels, 8);

    const Timecode start{1, 2, 3, 4};
    test::TimecodeFeeder feeder(latest, start, FPS);
    std::this_thread::sleep_for(1500ms);
    feeder.stop();
    const std::uint64_t breaks = opened->stream.timeline_breaks();
    const std::uint64_t jumps = opened->stream.counters()->jumps.load();
    opened->stream = OutputStream(nullptr, nullptr);  // drop: the output stops
    const auto samples = recorder->stop();

    for (std::size_t j = 0; j < 8; ++j) {
        const auto channel = test::channel_of(samples, 8, j);
        if (((mask >> j) & 1) == 0) {
            EXPECT_TRUE(all_zero(channel)) << "channel " << j;
            continue;
        }
        const auto frames = test::decode_ltc(channel, octo.rate, FPS);
        ASSERT_GE(frames.size(), 20u) << "channel " << j;
        // A label jump between adjacent frames only where the output
        // acquired again after a break of the server's timeline.
        EXPECT_LE(test::adjacent_discontinuities(frames, FPS, octo.rate), jumps) << "channel " << j;
        EXPECT_LE(jumps, breaks);
        // Unbroken unless the server's timeline broke (PipeWire's graph now
        // and then skips a stream for a cycle or more), when the output
        // acquires again.
        if (breaks == 0) {
            EXPECT_LE(largest_spacing_error(frames, channel, octo.rate), SPACING_TOLERANCE) << "channel " << j;
        }
        EXPECT_GE(frame_index(frames.front().timecode), frame_index(start));
        EXPECT_LE(frame_index(frames.back().timecode), frame_index(feeder.last_fed()) + 6);
    }
}

TEST_F(PulseOutput, LtcRunsContinuouslyThroughMidnight) {
    const NullSink stereo = sink("stereo48");
    auto recorder = record(stereo);
    ASSERT_NE(recorder, nullptr);

    auto latest = std::make_shared<LatestTimecode>();
    const auto controls = OutputControls::create(false, 1.0f, 0b11);
    auto opened = open_output_stream(device("Stereo Test Output via Virtual"), latest, controls);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;

    test::TimecodeFeeder feeder(latest, Timecode{23, 59, 58, 0}, FPS);
    std::this_thread::sleep_for(3200ms);
    feeder.stop();
    const std::uint64_t breaks = opened->stream.timeline_breaks();
    const std::uint64_t jumps = opened->stream.counters()->jumps.load();
    const auto samples = recorder->stop();

    const auto left = test::channel_of(samples, 2, 0);
    const auto frames = test::decode_ltc(left, stereo.rate, FPS);
    ASSERT_GE(frames.size(), 50u);
    // Midnight is no jump: a label jump between adjacent frames only where
    // the output acquired again after a break of the server's timeline.
    EXPECT_LE(test::adjacent_discontinuities(frames, FPS, stereo.rate), jumps) << breaks << " timeline breaks";
    EXPECT_LE(jumps, breaks);
    const auto has = [&](Timecode tc) {
        return std::any_of(frames.begin(), frames.end(), [&](const auto& f) { return f.timecode == tc; });
    };
    EXPECT_TRUE(has(Timecode{23, 59, 59, 24}));
    EXPECT_TRUE(has(Timecode{0, 0, 0, 0}));
    // Unbroken unless the server's timeline broke.
    if (breaks == 0) {
        EXPECT_LE(largest_spacing_error(frames, left, stereo.rate), SPACING_TOLERANCE);
    }
}

// A stall forced into the stream's own callback: the device plays silence
// for about 300 ms. The server keeps the timeline, so afterwards the LTC
// stands exactly where it stood against the relay's clock before the stall,
// without a jump of its own, and the frames cut by the stall are silenced
// rather than joined to others.
TEST_F(PulseOutput, StallKeepsTheLtcOnTimeAgainstTheRelayClock) {
    const NullSink stereo = sink("stereo48");
    auto recorder = record(stereo);
    ASSERT_NE(recorder, nullptr);

    auto latest = std::make_shared<LatestTimecode>();
    const auto controls = OutputControls::create(false, 1.0f, 0b01);
    auto target = device("Stereo Test Output via Virtual");
    OutputRenderer renderer(latest, controls, stereo.rate, stereo.channels);
    std::atomic<std::uint64_t> stall_at_us{0};
    std::atomic<std::int64_t> stall_recorded_frame{-1};
    std::atomic<bool> stalled{false};
    auto built = target.backend().build_output_stream(
        {stereo.channels, stereo.rate, audio::SampleFormat::F32},
        [&](std::span<float> out, const audio::OutputTiming& timing) {
            if (!stalled && stall_at_us != 0 && process_micros() >= stall_at_us) {
                stalled = true;
                stall_recorded_frame = static_cast<std::int64_t>(recorder->frames_so_far());
                std::this_thread::sleep_for(300ms);
            }
            renderer.render(out, timing);
        },
        [](std::string_view) {});
    ASSERT_TRUE(built.has_value()) << built.error().message;
    auto stream = std::move(*built);

    test::TimecodeFeeder feeder(latest, Timecode{10, 0, 0, 0}, FPS);
    ASSERT_TRUE(stream->play().has_value());
    stall_at_us = process_micros() + 2'500'000;
    std::this_thread::sleep_for(5500ms);
    const std::uint64_t stalls = stream->stalls();
    const std::uint64_t breaks = stream->timeline_breaks();
    stream.reset();
    feeder.stop();
    const auto samples = recorder->stop();

    ASSERT_TRUE(stalled.load());
    // PipeWire keeps the timeline through this stall too, but its graph now
    // and then skips a stream for a cycle or more by itself; the output then
    // acquires again, and the recording no longer measures this stall.
    if (server_->kind() == test::AudioServerKind::PipeWire && breaks > 0)
        GTEST_SKIP() << "PipeWire's timeline broke " << breaks << " times besides the forced stall";
    EXPECT_GE(stalls, 1u) << "the forced stall was not seen by the server";
    EXPECT_EQ(renderer.counters().jumps.load(), 0u);
    EXPECT_EQ(renderer.counters().acquisitions.load(), 1u);
    EXPECT_GE(renderer.counters().damaged.load(), 1u);
    const auto left = test::channel_of(samples, 2, 0);
    const auto frames = test::decode_ltc(left, stereo.rate, FPS);
    ASSERT_GE(frames.size(), 80u);
    // Offset of each frame's label against its position in the recording,
    // in seconds; the recording runs with the sink's clock.
    const double stall_position = static_cast<double>(stall_recorded_frame.load());
    std::vector<double> before, after;
    std::vector<test::DecodedFrame> frames_before, frames_after;
    for (const auto& f : frames) {
        const double offset = static_cast<double>(frame_index(f.timecode)) / FPS -
                              static_cast<double>(f.start_sample) / stereo.rate;
        const double position = static_cast<double>(f.start_sample);
        if (position < stall_position - 0.1 * stereo.rate) {
            before.push_back(offset);
            frames_before.push_back(f);
        }
        if (position > stall_position + 0.6 * stereo.rate) {
            after.push_back(offset);
            frames_after.push_back(f);
        }
    }
    ASSERT_GE(before.size(), 20u);
    ASSERT_GE(after.size(), 20u);
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const auto spread = [](const std::vector<double>& v) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return *hi - *lo;
    };
    // Constant on each side (the decoder's edge detection aside) ...
    EXPECT_LT(spread(before), 0.002);
    EXPECT_LT(spread(after), 0.002);
    // ... and the same on both.
    const double moved = median(after) - median(before);
    EXPECT_LT(std::abs(moved), 0.001) << "offset moved by " << moved * 1000 << " ms";
    std::printf("offset moved by %.1f ms across a 300 ms stall\n", moved * 1000);
    // One run of LTC on each side, and across the stall only labels that
    // continue the run before it: no frame of two labels.
    // (Spacing, not a count of label steps: a frame the recorder or the
    // decoder missed on a busy machine is not a jump of the output.)
    EXPECT_LE(largest_spacing_error(frames_before, left, stereo.rate), SPACING_TOLERANCE);
    EXPECT_LE(largest_spacing_error(frames_after, left, stereo.rate), SPACING_TOLERANCE);
    for (const auto& f : frames) {
        const double offset = static_cast<double>(frame_index(f.timecode)) / FPS -
                              static_cast<double>(f.start_sample) / stereo.rate;
        EXPECT_LT(std::abs(offset - median(before)), 0.5 / FPS) << format_timecode(f.timecode);
    }
    EXPECT_GT(frame_index(frames_after.front().timecode) - frame_index(frames_before.back().timecode),
              static_cast<std::int64_t>(0.3 * FPS));
}

TEST_F(PulseOutput, UnloadedSinkReachesTheErrorCallback) {
    test::LogRecorder log(test::LOG_PATTERN);
    NullSink doomed{"doomed", 48000, 2, "front-left,front-right", "device.description=\"Doomed Output\""};
    auto module = server_->load_null_sink(doomed);
    ASSERT_TRUE(module.has_value());
    auto target = device("Doomed Output via Virtual");

    auto latest = std::make_shared<LatestTimecode>();
    const auto controls = OutputControls::create(false, 1.0f, 1);
    test::TimecodeFeeder feeder(latest, Timecode{12, 0, 0, 0}, FPS);
    auto opened = open_output_stream(target, latest, controls);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    std::this_thread::sleep_for(300ms);

    ASSERT_TRUE(server_->unload_module(*module));
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    const std::string expected = "error OrvaneRiduridiz: audio stream error: Entity killed";
    while (!log.contains(expected) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(log.contains(expected));
    std::size_t errors = 0;
    for (const auto& line : log.lines()) errors += line.find("audio stream error") != std::string::npos;
    EXPECT_EQ(errors, 1u);

    // The stream stays failed until dropped; the program carries on: the
    // stale handle cannot be opened again and another device still plays.
    opened->stream = OutputStream(nullptr, nullptr);
    auto again = open_output_stream(target, latest, controls);
    ASSERT_FALSE(again.has_value());
    EXPECT_NE(again.error().message.find("No such entity"), std::string::npos) << again.error().message;
    EXPECT_FALSE(audio::find_output_device("Doomed Output via Virtual").has_value());
    EXPECT_TRUE(open_output_stream(device("Stereo Test Output via Virtual"), latest, controls).has_value());
}

// The failure is a value of the stream that failed, for its owner to read:
// none while it plays, the server's reason no later than the log line once
// its sink is gone, kept until the stream is dropped; the next stream
// starts without one. (One stream at a time: the sanitizer builds cannot
// follow libpulse's memory handed between two connections' threads.)
TEST_F(PulseOutput, AFailedStreamGivesTheServersReason) {
    test::LogRecorder log(test::LOG_PATTERN);
    NullSink doomed{"doomedtoo", 48000, 2, "front-left,front-right", "device.description=\"Doomed Too Output\""};
    auto module = server_->load_null_sink(doomed);
    ASSERT_TRUE(module.has_value());
    const auto target = device("Doomed Too Output via Virtual");
    const auto other = device("Stereo Test Output via Virtual");

    auto latest = std::make_shared<LatestTimecode>();
    const auto controls = OutputControls::create(false, 1.0f, 1);
    test::TimecodeFeeder feeder(latest, Timecode{12, 0, 0, 0}, FPS);
    auto failing = open_output_stream(target, latest, controls);
    ASSERT_TRUE(failing.has_value()) << failing.error().message;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(failing->stream.failure(), std::nullopt) << "playing";

    ASSERT_TRUE(server_->unload_module(*module));
    const std::string logged = "error OrvaneRiduridiz: audio stream error: Entity killed";
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!log.contains(logged) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(log.contains(logged));
    EXPECT_EQ(failing->stream.failure(), "Entity killed");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(failing->stream.failure(), "Entity killed") << "a failed stream stays failed";

    failing->stream = OutputStream(nullptr, nullptr);
    auto next = open_output_stream(other, latest, controls);
    ASSERT_TRUE(next.has_value()) << next.error().message;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(next->stream.failure(), std::nullopt);
}

TEST_F(PulseOutput, SelectingADeviceReplacesTheRunningStream) {
    const auto streams_on_server = [] {
        std::string out;
        EXPECT_EQ(server_->pactl({"list", "short", "sink-inputs"}, &out), 0);
        return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
    };
    auto latest = std::make_shared<LatestTimecode>();
    const auto controls = OutputControls::create(false, 1.0f, 0b10);
    ActiveStream active;
    audio::AudioHost& host = audio::default_host();
    ASSERT_TRUE(select_output_device(host, active, "Stereo Test Output via Virtual", latest, controls).opened());
    EXPECT_EQ(controls.channel_mask->load(), 1u);
    EXPECT_EQ(streams_on_server(), 1u);
    ASSERT_TRUE(select_output_device(host, active, "USB Headset (Acme Audio) [Headset] via USB", latest, controls).opened());
    EXPECT_EQ(streams_on_server(), 1u);
    EXPECT_FALSE(select_output_device(host, active, "", latest, controls).opened());
    EXPECT_EQ(streams_on_server(), 0u);
}

}  // namespace
}  // namespace riduridiz
