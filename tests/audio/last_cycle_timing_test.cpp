// A server that answers timing requests from its last processing cycle, as
// the PulseAudio backend meets it: which servers do, when an answer becomes
// a reading and with what latency, when a refill asks, and that a new cycle
// forgets the readings taken under the old one.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/pulse/last_cycle_timing.h"

namespace riduridiz::audio::pulse {
namespace {

constexpr std::uint32_t RATE = 48000;
constexpr std::uint64_t ASK_US = 20'000;

TEST(LastCycleTiming, OnlyPipeWiresServerAnswersFromItsLastCycle) {
    struct Case {
        std::string name;
        bool last_cycle;
    };
    const Case cases[] = {
        {"PulseAudio (on PipeWire 0.3.65)", true},
        {"PulseAudio (on PipeWire 1.2.7)", true},
        {"pulseaudio", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(LastCycleTiming::answers_from_last_cycle(c.name), c.last_cycle) << c.name;
}

// Answers in order: the read index, whether the request followed a refill,
// and the latency expected from a reported 10 ms. The read index moves by
// whole cycles of 1024 frames (varying multiples give the cycle away after
// four steps), then by a cycle of 512.
TEST(LastCycleTiming, AnswersBecomeReadingsTwoCyclesLaterOnceTheCycleIsKnown) {
    constexpr double REPORTED_US = 10'000;
    constexpr double TWO_1024_US = 2.0 * 1024 * 1e6 / RATE;
    constexpr double TWO_512_US = 2.0 * 512 * 1e6 / RATE;
    struct Answer {
        std::int64_t read_index;
        bool after_refill;
        std::optional<double> latency_us;
        std::int64_t cycle;
    };
    const std::vector<Answer> answers = {
        {1024, true, std::nullopt, 0},      // no step yet
        {3072, true, std::nullopt, 0},      // steps: 2048
        {4096, true, std::nullopt, 0},      // 2048, 1024
        {7168, true, std::nullopt, 0},      // three steps: not yet trusted
        {8192, false, std::nullopt, 1024},  // known, but a timer's answer
        {11264, true, REPORTED_US + TWO_1024_US, 1024},
        {11776, true, REPORTED_US + TWO_512_US, 512},  // the graph's quantum halved
    };
    LastCycleTiming timing(RATE, ASK_US);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const auto& a = answers[i];
        const auto latency = timing.output_latency_us(a.read_index, REPORTED_US, a.after_refill);
        EXPECT_EQ(latency.has_value(), a.latency_us.has_value()) << i;
        if (latency && a.latency_us) {
            EXPECT_DOUBLE_EQ(*latency, *a.latency_us) << i;
        }
        EXPECT_EQ(timing.cycle_frames(), a.cycle) << i;
    }
}

TEST(LastCycleTiming, ARefillAsksAtMostEveryThreeQuartersOfTheAskInterval) {
    LastCycleTiming timing(RATE, ASK_US);
    EXPECT_TRUE(timing.refill_ask_due(1'000'000)) << "never asked";
    timing.refill_asked(1'000'000);
    struct Case {
        std::uint64_t now_us;
        bool due;
    };
    for (const Case c : {Case{1'000'000, false}, Case{1'014'999, false}, Case{1'015'000, true}, Case{1'100'000, true}})
        EXPECT_EQ(timing.refill_ask_due(c.now_us), c.due) << c.now_us;
}

// The freshest reading is the one furthest ahead; a new cycle or a broken
// timeline leaves only the readings after it.
TEST(LastCycleTiming, ANewCycleOrABrokenTimelineForgetsEarlierReadings) {
    constexpr double PER_US = RATE / 1e6;
    const FreshestReading::Reading ahead{0, 1000, 10}, behind{1000, 1000, 20}, later{2000, 1048, 30};
    struct Case {
        std::string what;
        bool new_cycle;
        bool broke;
        double freshest_frame;
    };
    const Case cases[] = {
        {"kept", false, false, 1096},  // `ahead` moved by 2 ms
        {"new cycle", true, false, 1048},
        {"timeline broke", false, true, 1048},
    };
    for (const auto& c : cases) {
        LastCycleTiming timing(RATE, ASK_US);
        for (std::int64_t index : {1024, 3072, 4096, 7168, 8192}) (void)timing.output_latency_us(index, 0, true);
        ASSERT_EQ(timing.cycle_frames(), 1024);
        timing.freshest(ahead, PER_US);
        timing.freshest(behind, PER_US);
        if (c.new_cycle) (void)timing.output_latency_us(8192 + 512, 0, true);
        if (c.broke) timing.timeline_broke();
        EXPECT_DOUBLE_EQ(timing.freshest(later, PER_US).frame, c.freshest_frame) << c.what;
    }
}

}  // namespace
}  // namespace riduridiz::audio::pulse
