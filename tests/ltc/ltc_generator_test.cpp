/*
 * Checks how the LTC generator turns timecodes into samples, and how the sample queue keeps values
 * in order. Most tests create a generator with make, place it with jam and pull audio with fill,
 * which encodes whole frames as needed and leaves the surplus queued. Before the first jam a new
 * generator is disabled and fill writes zeros. Where a test needs one known frame or a stretch
 * factor, it calls the encoding methods itself and then drains what they report. Results are held
 * against exact sample counts, a second generator, or the timecodes decoded from the audio.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "ltc/ltc_generator.h"
#include "ltc/sample_queue.h"
#include "ltc_decode.h"
#include "timecode/timecode_text.h"

namespace riduridiz {
namespace {

LtcGenerator make(double rate, std::uint8_t fps) {
    auto g = LtcGenerator::create(rate, fps);
    EXPECT_TRUE(g.has_value());
    // *g is an lvalue inside the optional, so without std::move the return would ask for a copy.
    return std::move(*g);
}

TEST(LtcGenerator, CreateStartsDisabledWithTwoFramesReserved) {
    auto g = make(44100, 24);
    EXPECT_FALSE(g.enabled());
    EXPECT_EQ(g.timecode(), (Timecode{0, 0, 0, 0}));
    EXPECT_EQ(g.queued(), 0u);
    EXPECT_EQ(g.queue_capacity(), 3676u);  // 2 x ceil(1837.5)
    EXPECT_EQ(g.fps(), 24.0);
    EXPECT_EQ(g.sample_rate(), 44100.0);
}

TEST(LtcGenerator, RefusedRatesGiveNothing) {
    EXPECT_FALSE(LtcGenerator::create(0.5, 25).has_value());
    EXPECT_FALSE(LtcGenerator::create(48000, 0).has_value());
}

TEST(LtcGenerator, DisabledFillsSilenceWithoutEncoding) {
    auto g = make(48000, 25);
    // Prefilled with a value that is not silence, so a sample that fill leaves untouched fails the
    // check.
    std::vector<float> out(500, 7.0f);
    g.fill(out);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return s == 0.0f; }));
    // An unchanged timecode and an empty queue show that no frame was encoded and then thrown
    // away.
    EXPECT_EQ(g.timecode(), (Timecode{0, 0, 0, 0}));
    EXPECT_EQ(g.queued(), 0u);
}

TEST(LtcGenerator, EmptySliceEncodesNothing) {
    auto g = make(48000, 25);
    g.jam({1, 0, 0, 0});
    g.fill(std::span<float>());
    // Encoding even one frame ahead would have moved this to frame 1.
    EXPECT_EQ(g.timecode(), (Timecode{1, 0, 0, 0}));
    EXPECT_EQ(g.queued(), 0u);
}

TEST(LtcGenerator, FillsWholeFramesOnDemand) {
    auto g = make(48000, 25);
    g.jam({1, 0, 0, 0});
    std::vector<float> out(4000);
    g.fill(out);
    // A frame is 48000 / 25 = 1920 samples, so 4000 need three: 5760 - 4000 = 1760 stay queued.
    EXPECT_EQ(g.queued(), 1760u);  // three frames of 1920, 4000 played
    // The timecode is that of the next frame to encode, which runs ahead of what has been played.
    EXPECT_EQ(g.timecode(), (Timecode{1, 0, 0, 3}));
    const auto frames = test::decode_ltc(out, 48000, 25);
    ASSERT_GE(frames.size(), 1u);
    // Frames 0 and 1 end at sample 3840; the 160 samples left of frame 2 are too few to decode, so
    // frame 1 comes last.
    EXPECT_EQ(frames.back().timecode, (Timecode{1, 0, 0, 1}));
}

TEST(LtcGenerator, SamplesPerFrameFollowRate) {
    const struct {
        double rate;
        std::uint8_t fps;
        std::size_t per_frame;
    } cases[] = {{48000, 25, 1920}, {48000, 30, 1600}, {48000, 24, 2000}, {44100, 30, 1470}, {44100, 25, 1764}};
    for (const auto& c : cases) {
        auto g = make(c.rate, c.fps);
        g.jam({});
        // Encoding without a fill leaves exactly one frame in the queue, so its size is the
        // frame's length, such as 44100 / 30 = 1470.
        g.encode_next_frame();
        EXPECT_EQ(g.queued(), c.per_frame) << c.rate << "/" << int(c.fps);
    }
}

TEST(LtcGenerator, SamplesAreLibltcLevelsAtFullScale) {
    auto g = make(48000, 25);
    g.jam({12, 34, 56, 7});
    std::vector<float> out(48000);
    g.fill(out);
    const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
    // libltc 1.3 at 0 dBFS swings between the bytes 1 and 254.
    EXPECT_EQ(*lo, -0.9921875f);
    EXPECT_EQ(*hi, 0.984375f);
    for (float s : out) {
        // Undoes (byte - 128) / 128, by which 1 becomes -0.9921875 and 254 becomes 0.984375.
        // Scaling by a power of two is exact in float, so the comparison needs no tolerance.
        const float b = s * 128.0f + 128.0f;
        ASSERT_EQ(b, static_cast<float>(static_cast<int>(b))) << s;  // an 8-bit level
    }
}

TEST(LtcGenerator, JamDropsQueuedSamples) {
    auto g = make(48000, 25);
    g.jam({1, 0, 0, 0});
    std::vector<float> first(100);
    g.fill(first);
    // Without leftovers here, 1920 - 100 = 1820 of them, the empty queue after the jam would prove
    // nothing.
    ASSERT_GT(g.queued(), 0u);

    g.jam({5, 0, 0, 0});
    EXPECT_EQ(g.queued(), 0u);
    std::vector<float> after(1920);
    g.fill(after);

    // Equality with a generator that never played also shows that the jam carries no waveform
    // level over from the earlier audio.
    auto reference = make(48000, 25);
    reference.jam({5, 0, 0, 0});
    std::vector<float> expected(1920);
    reference.fill(expected);
    EXPECT_EQ(after, expected);
}

// The 80 bits of one encoded frame, read from its biphase-mark waveform: a
// bit cell with a level change in its middle is a 1.
std::vector<int> frame_bits(const std::vector<float>& frame) {
    std::vector<int> bits;
    const double cell = static_cast<double>(frame.size()) / 80.0;
    for (int b = 0; b < 80; ++b) {
        // Samples the middle of each half of the cell, away from the level changes at its edges
        // and centre. With 1920 samples a cell is 24 long, so bit 1 is read at 30 and 42.
        const auto quarter = static_cast<std::size_t>((b + 0.25) * cell);
        const auto three_quarters = static_cast<std::size_t>((b + 0.75) * cell);
        // Comparing the two signs makes the result independent of whether the cell starts high or
        // low.
        bits.push_back((frame[quarter] > 0) != (frame[three_quarters] > 0) ? 1 : 0);
    }
    return bits;
}

// The polarity bit keeps the count of ones in every frame even; 25 fps puts
// it where the 625/50 layout has it (bit 59, with bit 27 a clear group
// flag), every other rate where 525/60 has it (bit 27, bit 59 clear).
TEST(LtcGenerator, PolarityBitSitsWhereTheRatesLayoutPutsIt) {
    for (const std::uint8_t fps : {25, 24, 30}) {
        auto g = make(48000, fps);
        g.jam({10, 0, 0, 0});
        std::set<int> polarity_values;
        for (int n = 0; n < 2 * fps; ++n) {
            g.clear_queue();
            // Read before encoding, because encode_frame moves the generator on to the next
            // timecode.
            const Timecode tc = g.timecode();
            const std::size_t size = g.encode_frame(tc, 1.0);
            std::vector<float> frame(size);
            g.fill(frame);
            const auto bits = frame_bits(frame);
            SCOPED_TRACE(::testing::Message() << int(fps) << " fps " << format_timecode(tc));
            EXPECT_EQ(std::count(bits.begin(), bits.end(), 1) % 2, 0);
            const int polarity = fps == 25 ? 59 : 27;
            const int clear = fps == 25 ? 27 : 59;
            EXPECT_EQ(bits[clear], 0);
            // An even count could also come about with this bit stuck at one value, so the values
            // seen are collected and both must occur.
            polarity_values.insert(bits[polarity]);
            // Frame units in bits 0-3, least significant first.
            EXPECT_EQ(bits[0] + 2 * bits[1] + 4 * bits[2] + 8 * bits[3], tc.frames % 10);
        }
        EXPECT_EQ(polarity_values, (std::set<int>{0, 1})) << "the polarity bit is used";
    }
}

// Frames stretched or shrunk within the bound keep the average length that
// their speed asks for and decode as one continuous sequence.
TEST(LtcGenerator, StretchedFramesKeepTheirLengthAndDecode) {
    // The last speed, 5.0, lies far beyond the bound and has to be held at 1 + MAX_STRETCH.
    for (const double speed : {1.0 - 0.001, 1.0, 1.0 + 0.001, 1.0 + LtcGenerator::MAX_STRETCH, 5.0}) {
        auto g = make(48000, 25);
        g.jam({1, 0, 0, 0});
        std::vector<float> audio;
        std::size_t total = 0;
        for (int n = 0; n < 100; ++n) {
            // Alternate with speed 1 so that changing lengths are covered too.
            const double s = n % 2 == 0 ? speed : 1.0;
            const std::size_t size = g.encode_frame(g.timecode(), s);
            std::vector<float> frame(size);
            g.fill(frame);
            audio.insert(audio.end(), frame.begin(), frame.end());
            total += size;
        }
        const double held = std::clamp(speed, 1.0 - LtcGenerator::MAX_STRETCH, 1.0 + LtcGenerator::MAX_STRETCH);
        SCOPED_TRACE(speed);
        // The speed multiplies a frame's length: 1.001 asks for 1921.92 samples. Allowing one
        // sample in total means fractions must carry over between frames; dropping 0.92 each time
        // would lose 46 over 50 frames.
        EXPECT_NEAR(static_cast<double>(total), 1920.0 * 50 * (1.0 + held), 1.0);
        const auto frames = test::decode_ltc(audio, 48000, 25);
        EXPECT_GE(frames.size(), 98u);
        EXPECT_EQ(test::count_discontinuities(frames, 25), 0u);
        // One hundred frames at 25 fps are four seconds of timecode, whatever length they were
        // played at.
        EXPECT_EQ(g.timecode(), (Timecode{1, 0, 4, 0}));
    }
}

// Decoded back with libltc's own decoder, the output is one continuous
// sequence, across midnight and across a jam.
TEST(LtcGenerator, RoundTripThroughDecoder) {
    const struct {
        double rate;
        std::uint8_t fps;
        Timecode start;
    } cases[] = {{48000, 25, {23, 59, 58, 0}}, {48000, 30, {23, 59, 58, 10}}, {44100, 24, {23, 59, 59, 0}}};
    // Uneven sizes make fills begin and end anywhere in a frame; 2048 is longer than a frame in
    // each case here, so one fill can span a boundary.
    const std::size_t chunks[] = {480, 1, 1023, 64, 441, 2048, 7};
    for (const auto& c : cases) {
        auto g = make(c.rate, c.fps);
        g.jam(c.start);
        std::vector<float> audio(static_cast<std::size_t>(c.rate * 4));
        for (std::size_t pos = 0, k = 0; pos < audio.size(); ++k) {
            const std::size_t n = std::min(chunks[k % std::size(chunks)], audio.size() - pos);
            g.fill(std::span<float>(audio).subspan(pos, n));
            pos += n;
        }
        const auto frames = test::decode_ltc(audio, c.rate, c.fps);
        SCOPED_TRACE(::testing::Message() << c.rate << "/" << int(c.fps));
        // Four seconds hold 4 x fps frames; two may be lost at the ends of the recording.
        ASSERT_GE(frames.size(), std::size_t(c.fps) * 4 - 2);
        EXPECT_EQ(test::count_discontinuities(frames, c.fps), 0u);
        std::set<std::uint8_t> hours;
        for (const auto& f : frames) hours.insert(f.timecode.hours);
        EXPECT_EQ(hours, (std::set<std::uint8_t>{0, 23})) << "crosses midnight";
        Timecode expected_first = c.start;
        expected_first.advance(c.fps);  // the decoder usually misses the first frame
        EXPECT_TRUE(frames.front().timecode == c.start || frames.front().timecode == expected_first)
            << format_timecode(frames.front().timecode);
    }

    // A jam mid-stream: the decoded sequence restarts at the jammed timecode.
    auto g = make(48000, 25);
    g.jam({10, 0, 0, 0});
    std::vector<float> audio(96000);
    // 48000 samples are 25 whole frames, so the jam cuts the next one after 700 of its 1920
    // samples.
    g.fill(std::span<float>(audio).first(48000 + 700));
    g.jam({20, 30, 0, 0});
    g.fill(std::span<float>(audio).subspan(48000 + 700));
    const auto frames = test::decode_ltc(audio, 48000, 25);
    std::size_t breaks = test::count_discontinuities(frames, 25);
    // The jump to 20:30 is one break; the bound leaves room for one more around the cut frame.
    EXPECT_LE(breaks, 2u);
    EXPECT_EQ(frames.back().timecode.hours, 20);
    EXPECT_EQ(frames.front().timecode.hours, 10);
}

TEST(SampleQueue, WrapsAndGrowsInOrder) {
    SampleQueue q;
    q.reserve(4);
    std::vector<float> out(3);
    for (float v : {1.f, 2.f, 3.f}) q.push_back(v);
    q.pop_front_into(std::span<float>(out).first(2));
    // In a ring of four, 3 sits in the third slot, 4 takes the last, 5 and 6 wrap to the front,
    // and 7 forces growth. Growing must then copy from the head onwards, not from slot 0, to keep
    // the order.
    for (float v : {4.f, 5.f, 6.f, 7.f, 8.f}) q.push_back(v);  // wraps, then grows
    EXPECT_EQ(q.size(), 6u);
    std::vector<float> rest(6);
    q.pop_front_into(rest);
    EXPECT_EQ(rest, (std::vector<float>{3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(q.empty());

    // Block appends split at the end of the ring and grow past capacity.
    q.push_back(1.f);
    q.push_back(2.f);
    q.pop_front_into(std::span<float>(out).first(1));  // head now mid-ring
    std::vector<float> block{10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    for (int round = 0; round < 2; ++round)
        q.append(block.size(), [&](float* dst, std::size_t from, std::size_t n) {
            // The queue may ask for the block in pieces: from is an offset into the block, not the
            // ring, so the second piece continues where the first stopped.
            std::copy_n(block.begin() + from, n, dst);
        });
    std::vector<float> all(q.size());
    q.pop_front_into(all);
    // The 2 was still queued when the blocks arrived, so it comes out first, followed by twenty
    // block values.
    std::vector<float> expected{2};
    for (int round = 0; round < 2; ++round) expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(all, expected);
}

}  // namespace
}  // namespace riduridiz
