// OutputRenderer::render: freshness, the generator's lifecycle, where each
// frame starts against the relay's clock, what a broken or late timeline
// does, and the fan-out, against a reference generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "output/output_renderer.h"
#include "timecode/time_of_day.h"
#include "timecode/timecode_text.h"

namespace riduridiz {
namespace {

constexpr double RATE = 48000;
constexpr std::uint64_t NOW = 10'000'000;
// A callback's first frame is heard this long after it runs.
constexpr double LATENCY_US = 20'000;
std::uint64_t now_us = NOW;
std::uint64_t fake_clock() { return now_us; }

struct Fixture {
    std::shared_ptr<LatestTimecode> latest = std::make_shared<LatestTimecode>();
    OutputControls controls = OutputControls::create(false, 1.0f, ~std::uint64_t{0});
    OutputRenderer renderer;
    std::size_t channels;
    double rate;
    std::int64_t played = 0;             // stream frames rendered so far
    double start_us = NOW + LATENCY_US;  // when stream frame 0 is heard
    std::uint32_t epoch = 1;

    explicit Fixture(std::size_t c, double r = RATE, std::uint64_t freewheel_us = FRESHNESS_WINDOW_US)
        : renderer(latest, controls, r, c, freewheel_us), channels(c), rate(r) {
        now_us = NOW;
        renderer.set_clock(fake_clock);
    }
    double heard_us(double frame) const { return start_us + frame / (rate / 1e6); }
    // The relay's clock begins tc when stream frame `frame` is heard; the
    // timecode arrived `age` us before the clock reading, stored as the
    // relay link stores it.
    void feed(Timecode tc, std::uint8_t fps, double frame = 0, std::uint64_t age = 1000) {
        const std::uint64_t arrival = now_us - age;
        const auto received = static_cast<std::uint64_t>(
            frame_start_micros(frames_since_midnight(tc, fps), fps) - (heard_us(frame) - static_cast<double>(arrival)));
        latest->timecode_word = tc.to_word();
        latest->fps = fps;
        latest->publish_relay_clock(arrival, received, 1.0);
    }
    audio::OutputTiming timing() const {
        audio::OutputTiming t;
        t.known = true;
        t.first_frame_us = heard_us(static_cast<double>(played));
        t.frames_per_us = rate / 1e6;
        t.epoch = epoch;
        return t;
    }
    std::vector<float> render(std::size_t samples) { return render(samples, timing()); }
    std::vector<float> render(std::size_t samples, const audio::OutputTiming& t) {
        std::vector<float> out(samples, std::numeric_limits<float>::quiet_NaN());
        renderer.render(out, t);
        played += static_cast<std::int64_t>(samples / std::max<std::size_t>(channels, 1));
        return out;
    }
};

// The mono LTC a fresh generator jammed to tc produces.
std::vector<float> reference(Timecode tc, std::uint8_t fps, std::size_t samples, std::size_t skip = 0, double rate = RATE) {
    auto g = LtcGenerator::create(rate, fps);
    g->jam(tc);
    std::vector<float> out(skip + samples);
    g->fill(out);
    return std::vector<float>(out.begin() + static_cast<std::ptrdiff_t>(skip), out.end());
}

bool silent(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float s) { return s == 0.0f; });
}

std::vector<float> part(const std::vector<float>& v, std::size_t from, std::size_t n) {
    return std::vector<float>(v.begin() + static_cast<std::ptrdiff_t>(from),
                              v.begin() + static_cast<std::ptrdiff_t>(from + n));
}

Timecode plus_frames(Timecode tc, std::uint8_t fps, int n) {
    for (int i = 0; i < n; ++i) tc.advance(fps);
    return tc;
}

TEST(OutputRenderer, FreshnessDecidesBetweenLtcAndSilence) {
    struct Case {
        const char* name;
        std::uint64_t age;  // of the arrival at the clock reading
        std::uint8_t fps;
        bool fresh;
        std::uint64_t freewheel = FRESHNESS_WINDOW_US;
    };
    const Case cases[] = {
        {"no frame rate", 1000, 0, false},
        {"exactly 200000 us old", 200'000, 25, true},
        {"200001 us old", 200'001, 25, false},
        {"arrival after the clock reading", ~std::uint64_t{0}, 25, false},
        {"just arrived", 0, 25, true},
        {"1 s old, running on for 2 s", 1'000'000, 25, true, 2'000'000},
        {"2000001 us old, running on for 2 s", 2'000'001, 25, false, 2'000'000},
    };
    for (const auto& c : cases) {
        Fixture f(1, RATE, c.freewheel);
        f.feed({1, 0, 0, 0}, 25, 0, c.age);
        f.latest->fps = c.fps;
        const auto out = f.render(480);
        EXPECT_EQ(f.renderer.generator() != nullptr, c.fresh) << c.name;
        EXPECT_EQ(!silent(out), c.fresh) << c.name;
        if (!c.fresh) {
            EXPECT_EQ(f.renderer.last_fps(), 0) << c.name;
        }
    }
    Fixture empty(1);
    EXPECT_TRUE(silent(empty.render(480))) << "nothing received";
    EXPECT_EQ(empty.renderer.generator(), nullptr);
    EXPECT_EQ(empty.renderer.counters().silences.load(), 0u) << "never played: never fell silent";

    // Each fall from LTC into silence counts once.
    Fixture falls(1);
    for (int i = 0; i < 2; ++i) {
        falls.feed({1, 0, 0, 0}, 25, static_cast<double>(falls.played), 0);
        EXPECT_FALSE(silent(falls.render(480)));
        falls.feed({1, 0, 0, 0}, 25, static_cast<double>(falls.played), 300'000);
        EXPECT_TRUE(silent(falls.render(480)));
        EXPECT_TRUE(silent(falls.render(480)));
    }
    EXPECT_EQ(falls.renderer.counters().silences.load(), 2u);
}

// The first frame begins exactly where the relay's clock reaches a label,
// after silence; stale timecode drops the generator, and the next fresh one
// starts over.
TEST(OutputRenderer, FirstFrameStartsWhenTheRelaysClockReachesItsLabel) {
    Fixture f(1);
    const Timecode r{10, 20, 30, 12};
    f.feed(r, 25, 700.0);  // r begins as stream frame 700 is heard
    const auto out = f.render(2000);
    EXPECT_TRUE(silent(part(out, 0, 700)));
    EXPECT_EQ(part(out, 700, 1300), reference(r, 25, 1300));
    ASSERT_NE(f.renderer.generator(), nullptr);
    EXPECT_EQ(f.renderer.counters().acquisitions.load(), 1u);
    EXPECT_EQ(f.renderer.counters().jumps.load(), 0u);

    now_us = NOW + 200'001;
    EXPECT_TRUE(silent(f.render(1000)));
    EXPECT_EQ(f.renderer.generator(), nullptr);
    EXPECT_EQ(f.renderer.last_fps(), 0);

    now_us = NOW;
    const Timecode later{11, 0, 0, 0};
    f.feed(later, 25, static_cast<double>(f.played));
    EXPECT_EQ(f.render(500), reference(later, 25, 500));
}

TEST(OutputRenderer, RateChangeReplacesTheGeneratorAndAcquires) {
    Fixture f(1);
    f.feed({1, 0, 0, 0}, 25);
    f.render(4000);
    // The relay's clock runs on; its labels now count 30 a second.
    const Timecode r{1, 0, 0, 3};
    f.feed(r, 30, 4800);
    const auto out = f.render(2000);
    EXPECT_TRUE(silent(part(out, 0, 800)));
    EXPECT_EQ(part(out, 800, 1200), reference(r, 30, 1200));
    ASSERT_NE(f.renderer.generator(), nullptr);
    EXPECT_EQ(f.renderer.generator()->fps(), 30.0);
    EXPECT_EQ(f.renderer.last_fps(), 30);
    EXPECT_EQ(f.renderer.counters().acquisitions.load(), 2u);
}

// The relay link stores an arrival field by field. A callback between any
// two of the stores plays exactly what it plays after the whole arrival:
// while the clock's set is being stored the callback keeps the last whole
// one, so no combination of an old field with a new one moves the output.
TEST(OutputRenderer, ACallbackInTheMiddleOfAnArrivalPlaysAsAfterIt) {
    Fixture whole(1), torn(1);
    const Timecode first{3, 0, 0, 0};
    whole.feed(first, 25);
    torn.feed(first, 25);
    whole.render(1920 * 3);
    torn.render(1920 * 3);
    // Three frames later the relay's next arrival: the same clock.
    Fixture next(1);
    next.played = whole.played;
    next.feed(plus_frames(first, 25, 3), 25, static_cast<double>(next.played), 0);
    auto& cell = *torn.latest;
    const auto& update = *next.latest;
    std::vector<float> torn_out;
    const auto step = [&](auto store) {
        store();
        const auto out = torn.render(480);
        torn_out.insert(torn_out.end(), out.begin(), out.end());
    };
    const std::uint32_t sequence = cell.clock_sequence.load();
    step([&] { cell.fps.store(update.fps.load()); });
    step([&] {
        cell.clock_sequence.store(sequence + 1);
        cell.received_time_us.store(update.received_time_us.load());
    });
    step([&] { cell.rate_bits.store(update.rate_bits.load()); });
    step([&] { cell.arrival_us.store(update.arrival_us.load()); });
    step([&] { cell.clock_sequence.store(sequence + 2); });
    step([&] { cell.timecode_word.store(update.timecode_word.load()); });
    whole.feed(plus_frames(first, 25, 3), 25, static_cast<double>(whole.played), 0);
    const auto whole_out = whole.render(480 * 6);
    EXPECT_EQ(torn_out, whole_out);
    EXPECT_EQ(torn.renderer.counters().jumps.load(), 0u);
}

// Where a sample plays is the device's to say, not the wake-up's: a
// callback that runs late while the device still has data plays exactly
// what an on-time one plays.
TEST(OutputRenderer, ALateWakeUpChangesNothing) {
    Fixture on_time(2), late(2);
    for (int i = 0; i < 40; ++i) {
        // Each callback writes 10 ms that the device plays from 20 ms after
        // an on-time wake-up; the relay's clock is the same for both.
        now_us = NOW + static_cast<std::uint64_t>(i) * 10'000;
        on_time.feed({4, 0, 0, 0}, 25, 0, 0);
        const auto a = on_time.render(2 * 480);
        // Up to 15 ms late: the device still holds 5 ms.
        now_us += static_cast<std::uint64_t>((i % 4) * 5000);
        late.feed({4, 0, 0, 0}, 25, 0, 0);
        const auto b = late.render(2 * 480);
        ASSERT_EQ(a, b) << "callback " << i;
    }
    EXPECT_EQ(late.renderer.counters().jumps.load(), 0u);
    EXPECT_EQ(late.renderer.counters().damaged.load(), 0u);
}

// Until the backend knows when its samples play, nothing is played; once
// it knows, the output acquires on the next label.
TEST(OutputRenderer, UnknownTimingIsSilence) {
    Fixture f(1);
    f.feed({5, 0, 0, 0}, 25, 1000);
    audio::OutputTiming unknown;
    EXPECT_TRUE(silent(f.render(480, unknown)));
    const auto out = f.render(2000);
    EXPECT_TRUE(silent(part(out, 0, 520)));
    EXPECT_EQ(part(out, 520, 1480), reference({5, 0, 0, 0}, 25, 1480));
}

// A new epoch (the device's timeline broke) cuts the frame in progress, so
// that it never completes with a later part of another, and the output
// acquires again on the new timeline at a label boundary.
TEST(OutputRenderer, ABrokenTimelineCutsTheFrameAndAcquiresAgain) {
    Fixture f(1);
    const Timecode r{6, 0, 0, 0};
    f.feed(r, 25);
    EXPECT_EQ(f.render(1000), reference(r, 25, 1000));
    // The device stalled 5 ms: frames from here on play 5 ms later.
    f.start_us += 5'000;
    f.epoch = 2;
    const auto out = f.render(4000);
    // The rest of r is silence; r + 1 starts where it is now heard at its
    // time: 5 ms (240 frames) earlier in the stream than before.
    const std::size_t next = 1920 - 240 - 1000;
    EXPECT_TRUE(silent(part(out, 0, next)));
    EXPECT_EQ(part(out, next, 4000 - next), reference(plus_frames(r, 25, 1), 25, 4000 - next));
    EXPECT_EQ(f.renderer.counters().jumps.load(), 1u);
}

// The label after the frame in progress never lies before it unless the
// relay's clock went back. The device's timeline stepping ahead (the audio
// path dropped part of the stream, so what is written now is heard earlier)
// cuts the frame and waits in silence for the next label's time; the
// relay's clock going back a second (a cue) is followed at once, after the
// frame in progress.
TEST(OutputRenderer, OnlyTheRelaysClockTakesTheLabelBack) {
    const struct {
        const char* what;
        double device_ahead_us;
        int relay_label;        // the relay's label where r + 1 was due, in frames from r
        std::size_t rest_of_r;  // samples of r still played
        int next;               // the next label, in frames from r
        std::size_t next_at;    // where it starts in the second callback
    } cases[] = {
        {"device 60 ms ahead", 60'000, 1, 0, 1, 1920 + 2880 - 1000},
        {"device 30 ms ahead", 30'000, 1, 0, 1, 1920 + 1440 - 1000},
        {"relay 1 s back", 0, -24, 920, -24, 920},
        {"relay 1 s back, device 60 ms ahead", 60'000, -24, 0, -24, 1920 + 2880 - 1000},
    };
    const Timecode r{6, 0, 0, 0};
    const auto from_r = [&r](int n) { return timecode_at_frame(frames_since_midnight(r, 25) + n, 25); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(1);
        f.feed(r, 25);
        EXPECT_EQ(f.render(1000), reference(r, 25, 1000));
        // A new arrival: the relay's label where r + 1 was due.
        f.feed(from_r(c.relay_label), 25, 1920, 500);
        if (c.device_ahead_us != 0) {
            f.start_us -= c.device_ahead_us;
            f.epoch = 2;
        }
        const auto out = f.render(c.next_at + 1920);
        EXPECT_EQ(part(out, 0, c.rest_of_r), reference(r, 25, c.rest_of_r, 1000));
        EXPECT_TRUE(silent(part(out, c.rest_of_r, c.next_at - c.rest_of_r)));
        EXPECT_EQ(part(out, c.next_at, 1920), reference(from_r(c.next), 25, 1920));
        EXPECT_EQ(f.renderer.counters().jumps.load(), 1u);
    }
}

// Samples written after the time they were due to play are never heard: a
// frame that loses its beginning that way is silenced for the rest of it,
// and the next frame still starts on time.
TEST(OutputRenderer, AFrameThatCameTooLateIsSilencedWhole) {
    Fixture f(1);
    const Timecode r{7, 0, 0, 0};
    f.feed(r, 25);
    EXPECT_EQ(f.render(1000), reference(r, 25, 1000));
    // The writing thread slept: its next callback runs 10 ms after its
    // first frame was due, within r.
    now_us = static_cast<std::uint64_t>(f.heard_us(1000) + 10'000);
    const auto out = f.render(3840);
    EXPECT_TRUE(silent(part(out, 0, 920)));
    EXPECT_EQ(part(out, 920, 1920), reference(plus_frames(r, 25, 1), 25, 1920));
    EXPECT_EQ(f.renderer.counters().damaged.load(), 1u);
    EXPECT_EQ(f.renderer.counters().jumps.load(), 0u);
}

TEST(OutputRenderer, FanOutAppliesClampedGainAndTheChannelMask) {
    struct Case {
        const char* name;
        std::size_t channels;
        std::uint64_t mask;
        float gain;
        float expected_gain;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"stereo, second channel only", 2, 0b10, 1.0f, 1.0f},
        {"gain above 1 plays at 1", 2, 0b11, 1.5f, 1.0f},
        {"half gain", 3, 0b101, 0.5f, 0.5f},
        {"negative gain is silence", 2, 0b11, -0.2f, 0.0f},
        {"NaN gain is silence", 2, 0b11, nan, 0.0f},
        {"mask 0 silences without muting", 4, 0, 1.0f, 0.0f},
        {"70 channels: never beyond 63", 70, ~std::uint64_t{0}, 1.0f, 1.0f},
        {"8 channels, sparse mask", 8, 0b1010'0100, 1.0f, 1.0f},
        {"12 channels", 12, 0b1000'0000'0001, 0.25f, 0.25f},
        {"64 channels, last one included", 64, (std::uint64_t{1} << 63) | 0b1001, 1.0f, 1.0f},
        {"mono", 1, 1, 0.75f, 0.75f},
        {"5 channels", 5, 0b10000, 1.0f, 1.0f},
    };
    const Timecode r{5, 6, 7, 8};
    for (const auto& c : cases) {
        Fixture f(c.channels);
        f.controls.store_gain(c.gain);
        f.controls.channel_mask->store(c.mask);
        f.feed(r, 25);
        const std::size_t frames = 601;  // not a multiple of any vector width
        const auto out = f.render(frames * c.channels);
        const auto mono = reference(r, 25, frames);
        for (std::size_t i = 0; i < frames; ++i) {
            for (std::size_t j = 0; j < c.channels; ++j) {
                const bool on = j < 64 && ((c.mask >> j) & 1);
                const float want = on ? mono[i] * c.expected_gain : 0.0f;
                ASSERT_EQ(out[i * c.channels + j], want) << c.name << " frame " << i << " channel " << j;
                ASSERT_FALSE(std::isnan(out[i * c.channels + j])) << c.name;
            }
        }
    }
}

TEST(OutputRenderer, TrailingPartialChunkIsSilent) {
    Fixture f(2);
    f.controls.channel_mask->store(0b11);
    const Timecode r{0, 0, 1, 0};
    f.feed(r, 25);
    const auto out = f.render(7);
    const auto mono = reference(r, 25, 3);
    ASSERT_EQ(out.size(), 7u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out[2 * i], mono[i]);
        EXPECT_EQ(out[2 * i + 1], mono[i]);
    }
    EXPECT_EQ(out[6], 0.0f);
    // Exactly three samples were taken from the generator.
    EXPECT_EQ(f.render(2), (std::vector<float>{reference(r, 25, 1, 3)[0], reference(r, 25, 1, 3)[0]}));
}

TEST(OutputRenderer, MuteSilencesWhileTheGeneratorKeepsAdvancing) {
    Fixture f(1);
    const Timecode r{2, 0, 0, 0};
    f.feed(r, 25);
    f.controls.swap_muted(true);
    EXPECT_TRUE(silent(f.render(5000)));
    ASSERT_NE(f.renderer.generator(), nullptr);
    EXPECT_EQ(f.renderer.generator()->timecode(), (Timecode{2, 0, 0, 3}));
    f.controls.swap_muted(false);
    // Unmuted: continues where the muted stretch left off, no jump.
    EXPECT_EQ(f.render(3000), reference(r, 25, 3000, 5000));
    EXPECT_EQ(f.renderer.counters().jumps.load(), 0u);
}

TEST(OutputRenderer, FailedGeneratorCreationGivesSilenceAndRetries) {
    Fixture f(1, 0.5);  // libltc refuses a rate below 1
    f.feed({1, 0, 0, 0}, 25);
    EXPECT_TRUE(silent(f.render(100)));
    EXPECT_EQ(f.renderer.generator(), nullptr);
    EXPECT_EQ(f.renderer.last_fps(), 25);
    EXPECT_TRUE(silent(f.render(100)));
}

}  // namespace
}  // namespace riduridiz
