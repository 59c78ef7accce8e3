// OutputRenderer::render: freshness, generator lifecycle, jam-sync and the
// fan-out, against a reference generator fed the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "output/output_renderer.h"
#include "timecode/timecode_text.h"

namespace riduridiz {
namespace {

constexpr double RATE = 48000;
constexpr std::uint64_t NOW = 10'000'000;
std::uint64_t now_us = NOW;
std::uint64_t fake_clock() { return now_us; }

struct Fixture {
    std::shared_ptr<LatestTimecode> latest = std::make_shared<LatestTimecode>();
    OutputControls controls = OutputControls::create(false, 1.0f, ~std::uint64_t{0});
    OutputRenderer renderer;

    explicit Fixture(std::size_t channels, double rate = RATE) : renderer(latest, controls, rate, channels) {
        now_us = NOW;
        renderer.set_clock(fake_clock);
    }
    // A timecode that arrived `age` microseconds ago, stored as the relay
    // link stores it.
    void feed(Timecode tc, std::uint8_t fps, std::uint64_t age = 0) {
        latest->timecode_word = tc.to_word();
        latest->fps = fps;
        latest->received_time_us = (std::uint64_t{tc.hours} * 3600 + tc.minutes * 60u + tc.seconds) * 1'000'000u +
                                   std::uint64_t{tc.frames} * 1'000'000u / fps;
        latest->arrival_us = NOW - age;
    }
    std::vector<float> render(std::size_t samples) {
        std::vector<float> out(samples, std::numeric_limits<float>::quiet_NaN());
        renderer.render(out);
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
    return std::all_of(v.begin(), v.end(), [](float s) { return std::bit_cast<std::uint32_t>(s) == 0u || s == 0.0f; });
}

Timecode plus_frames(Timecode tc, std::uint8_t fps, int n) {
    for (int i = 0; i < n; ++i) tc.advance(fps);
    return tc;
}

TEST(OutputRenderer, FreshnessDecidesBetweenLtcAndSilence) {
    struct Case {
        const char* name;
        std::uint64_t arrival;
        std::uint8_t fps;
        bool fresh;
    };
    const Case cases[] = {
        {"nothing received", 0, 25, false},
        {"no frame rate", NOW - 1000, 0, false},
        {"exactly 200000 us old", NOW - 200'000, 25, true},
        {"200001 us old", NOW - 200'001, 25, false},
        {"arrival after the clock reading", NOW + 1, 25, false},
        {"just arrived", NOW, 25, true},
    };
    for (const auto& c : cases) {
        Fixture f(1);
        f.latest->timecode_word = Timecode{1, 0, 0, 0}.to_word();
        f.latest->fps = c.fps;
        f.latest->arrival_us = c.arrival;
        const auto out = f.render(480);
        EXPECT_EQ(f.renderer.generator() != nullptr, c.fresh) << c.name;
        EXPECT_EQ(!silent(out), c.fresh) << c.name;
        if (!c.fresh) {
            EXPECT_EQ(f.renderer.last_fps(), 0) << c.name;
        }
    }
}

TEST(OutputRenderer, FirstFreshCallbackStartsAtTheReceivedFrameAndStaleDropsTheGenerator) {
    Fixture f(1);
    const Timecode r{10, 20, 30, 12};
    f.feed(r, 25);
    EXPECT_EQ(f.render(1000), reference(r, 25, 1000));
    ASSERT_NE(f.renderer.generator(), nullptr);
    EXPECT_EQ(f.renderer.last_fps(), 25);

    now_us = NOW + 200'001;
    EXPECT_TRUE(silent(f.render(1000)));
    EXPECT_EQ(f.renderer.generator(), nullptr);
    EXPECT_EQ(f.renderer.last_fps(), 0);

    // A later fresh timecode starts again with a new generator, from its frame.
    const Timecode later{11, 0, 0, 0};
    f.feed(later, 25);
    now_us = NOW;
    EXPECT_EQ(f.render(500), reference(later, 25, 500));
}

TEST(OutputRenderer, RateChangeReplacesTheGeneratorAndJams) {
    Fixture f(1);
    f.feed({1, 0, 0, 0}, 25);
    f.render(4000);
    const Timecode r{1, 0, 0, 5};
    f.feed(r, 30);
    EXPECT_EQ(f.render(700), reference(r, 30, 700));
    ASSERT_NE(f.renderer.generator(), nullptr);
    EXPECT_EQ(f.renderer.generator()->fps(), 30.0);
    EXPECT_EQ(f.renderer.last_fps(), 30);
}

// The generator sits at G (nothing queued); the received timecode is n
// frames ahead of it. Two or more frames behind, the output skips forward
// to the received frame instead of queueing the missed ones.
TEST(OutputRenderer, JamSyncSkipsForwardRunsFreeOrRejams) {
    struct Case {
        Timecode g;
        int n;  // frames from g to the received timecode (negative: behind)
        enum { FreeRun, SkipForward, Rejam } expect;
    };
    const Timecode base{10, 0, 0, 10};
    const Case cases[] = {
        {base, 3, Case::SkipForward},    {base, 2, Case::SkipForward},   {base, 25, Case::SkipForward},
        {base, 1, Case::FreeRun},        {base, 0, Case::FreeRun},       {base, -1, Case::FreeRun},
        {base, -25, Case::FreeRun},      {base, 26, Case::Rejam},        {base, -26, Case::Rejam},
        // across midnight, in both directions
        {Timecode{23, 59, 59, 23}, 2, Case::SkipForward}, {Timecode{23, 59, 59, 24}, 1, Case::FreeRun},
        {Timecode{0, 0, 0, 1}, -2, Case::FreeRun},        {Timecode{23, 59, 59, 0}, 26, Case::Rejam},
    };
    for (const auto& c : cases) {
        Fixture f(1);
        f.feed(c.g, 25);
        f.render(0);  // creates the generator, jammed to G, nothing played
        const Timecode r = c.n >= 0 ? plus_frames(c.g, 25, c.n) : plus_frames(c.g, 25, 25 * 86400 + c.n);
        f.feed(r, 25);
        f.render(0);
        const LtcGenerator* g = f.renderer.generator();
        ASSERT_NE(g, nullptr);
        const std::string label = format_timecode(c.g) + " n=" + std::to_string(c.n);
        switch (c.expect) {
            case Case::FreeRun:
                EXPECT_EQ(g->timecode(), c.g) << label;
                EXPECT_EQ(g->queued(), 0u) << label;
                break;
            case Case::SkipForward:
                EXPECT_EQ(g->timecode(), r) << label;
                EXPECT_EQ(g->queued(), 0u) << label;
                EXPECT_EQ(f.renderer.realignments(), 1u) << label;
                break;
            case Case::Rejam:
                EXPECT_EQ(g->timecode(), r) << label;
                EXPECT_EQ(g->queued(), 0u) << label;
                break;
        }
    }
}

// A relay sending every frame of a running clock and a device asking for
// buffers, both on the injected clock. A stall is the device asking late:
// the samples written before it play later by the stall's length.
struct Session {
    Fixture f{1};
    std::uint8_t fps;
    std::uint64_t start_us;  // the relay's clock (us since midnight) at NOW
    std::uint64_t t = NOW;   // process clock of the next callback

    Session(std::uint8_t rate, std::uint64_t start) : fps(rate), start_us(start) {}

    // What the relay link and the ticker have stored by process time t: the
    // last frame sent (at its boundary), extrapolated to t.
    void update_cell() {
        const std::uint64_t relay = start_us + (t - NOW);
        const std::uint64_t frame = relay * fps / 1'000'000;
        f.feed(timecode_of(frame), fps);
        // It arrived as the relay's clock passed the frame's start.
        f.latest->arrival_us = t - (relay - f.latest->received_time_us.load());
        f.latest->refresh_timecode_word_at(t);
    }
    Timecode timecode_of(std::uint64_t frame_index) const {
        const std::uint64_t seconds = frame_index / fps;
        return Timecode{static_cast<std::uint8_t>(seconds / 3600 % 24), static_cast<std::uint8_t>(seconds / 60 % 60),
                        static_cast<std::uint8_t>(seconds % 60), static_cast<std::uint8_t>(frame_index % fps)};
    }
    std::vector<float> callback(std::size_t samples) {
        now_us = t;
        update_cell();
        auto out = f.render(samples);
        t += static_cast<std::uint64_t>(samples * 1e6 / RATE);
        return out;
    }
    // Frames from the label of the next sample to be written to the running
    // word R, and the exact lateness of that sample against the relay clock.
    std::int64_t label_behind() const {
        const LtcGenerator* g = f.renderer.generator();
        const std::int64_t queued_frames = static_cast<std::int64_t>(std::ceil(g->queued() * fps / RATE));
        return frames_ahead(Timecode::from_word(f.latest->timecode_word.load()), g->timecode(), fps) + queued_frames;
    }
    double lateness() const {
        const LtcGenerator* g = f.renderer.generator();
        const double relay = static_cast<double>(start_us + (t - NOW)) * fps / 1e6;
        const Timecode G = g->timecode();
        const double next = (G.hours * 3600.0 + G.minutes * 60.0 + G.seconds) * fps + G.frames - g->queued() * fps / RATE;
        return relay - next;
    }
};

TEST(OutputRenderer, StallsNeverLeaveTheOutputBehindAndKeepItsOffset) {
    struct Case {
        const char* name;
        std::uint8_t fps;
        std::vector<std::uint64_t> stalls_us;
        bool rejam;  // longer than a second: a fresh jam, whose phase may differ
    };
    std::vector<std::uint64_t> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back(45'000 + 37'000 * static_cast<std::uint64_t>(i % 7));
    const Case cases[] = {
        {"100 ms at 25 fps", 25, {100'000}, false},
        {"500 ms at 25 fps", 25, {500'000}, false},
        {"500 ms at 30 fps", 30, {500'000}, false},
        {"1.2 s at 25 fps", 25, {1'200'000}, true},
        {"twenty stalls in a row", 25, twenty, false},
    };
    for (const auto& c : cases) {
        // 10:00:00, 30 % into a frame at the first callback.
        Session s(c.fps, 36'000'000'000ULL + static_cast<std::uint64_t>(0.3e6 / c.fps));
        for (int i = 0; i < 50; ++i) s.callback(480);
        const double phase = s.f.renderer.phase();
        EXPECT_NEAR(phase, 0.3, 0.01) << c.name;
        EXPECT_NEAR(s.lateness(), phase, 0.01) << c.name;
        for (std::size_t k = 0; k < c.stalls_us.size(); ++k) {
            s.t += c.stalls_us[k];
            s.callback(480);
            const std::string at = std::string(c.name) + ", after stall " + std::to_string(k + 1);
            const std::int64_t behind = s.label_behind();
            EXPECT_GE(behind, 0) << at;
            EXPECT_LE(behind, 1) << at;
            EXPECT_LE(s.f.renderer.generator()->queued(), 2 * static_cast<std::size_t>(RATE / c.fps)) << at;
            if (!c.rejam) {
                EXPECT_NEAR(s.lateness(), phase, 0.01) << at;
            }
            for (int i = 0; i < 10; ++i) s.callback(480);
            EXPECT_LE(s.label_behind(), 1) << at;
            EXPECT_GE(s.lateness(), 0.0) << at;
            EXPECT_LT(s.lateness(), 1.0) << at;
        }
        if (!c.rejam) {
            EXPECT_EQ(s.f.renderer.realignments(), c.stalls_us.size()) << c.name;
        }
    }
}

TEST(OutputRenderer, WithoutStallsTheOutputIsOneContinuousLtcStream) {
    // Uneven callback sizes, 20 s: the stream equals one generator's output
    // from the first received frame, without a single skip.
    Session s(25, 36'000'000'000ULL);
    const std::size_t sizes[] = {480, 441, 512, 960, 128, 1024, 333};
    std::vector<float> played;
    for (std::size_t i = 0; played.size() < 20 * 48'000; ++i) {
        const auto out = s.callback(sizes[i % std::size(sizes)]);
        played.insert(played.end(), out.begin(), out.end());
    }
    EXPECT_EQ(s.f.renderer.realignments(), 0u);
    EXPECT_TRUE(played == reference(Timecode{10, 0, 0, 0}, 25, played.size()));
    EXPECT_LE(s.label_behind(), 1);
}

TEST(OutputRenderer, FramesAheadIsTakenModuloOneDay) {
    EXPECT_EQ(frames_ahead({0, 0, 0, 0}, {23, 59, 59, 24}, 25), 1);
    EXPECT_EQ(frames_ahead({23, 59, 59, 24}, {0, 0, 0, 0}, 25), -1);
    EXPECT_EQ(frames_ahead({12, 0, 0, 0}, {0, 0, 0, 0}, 25), 12 * 3600 * 25);
    EXPECT_EQ(frames_ahead({12, 0, 0, 1}, {0, 0, 0, 0}, 25), 1 - 12 * 3600 * 25);
    EXPECT_EQ(frames_ahead({1, 2, 3, 4}, {1, 2, 3, 1}, 30), 3);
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
