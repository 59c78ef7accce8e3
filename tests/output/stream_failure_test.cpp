// The failure an output stream keeps for its owner: what the first report
// said, cut at a character boundary when too long, and nothing before it.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "output/stream_failure.h"

namespace riduridiz {
namespace {

TEST(StreamFailure, KeepsTheFirstReportAsItWasSaid) {
    const std::string full(StreamFailure::CAPACITY, 'x');
    // "é" is two bytes: one that would end in its middle is cut before it.
    const std::string split = std::string(StreamFailure::CAPACITY - 1, 'y') + "é";
    struct Case {
        const char* name;
        std::string reported;
        std::string kept;
    };
    const Case cases[] = {
        {"short", "Entity killed", "Entity killed"},
        {"empty", "", ""},
        {"exactly the capacity", full, full},
        {"longer", full + "zzz", full},
        {"longer, cut inside a character", split, std::string(StreamFailure::CAPACITY - 1, 'y')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamFailure failure;
        EXPECT_EQ(failure.text(), std::nullopt);
        failure.report(c.reported);
        EXPECT_EQ(failure.text(), c.kept);
        failure.report("a later failure");
        EXPECT_EQ(failure.text(), c.kept) << "a stream fails once";
    }
}

// Reported on one thread, read on another while it is written: the reader
// sees nothing or the whole text, never a part.
TEST(StreamFailure, AReaderOnAnotherThreadSeesNothingOrTheWholeText) {
    const std::string text(StreamFailure::CAPACITY, 'k');
    for (int round = 0; round < 200; ++round) {
        StreamFailure failure;
        std::thread reporter([&] { failure.report(text); });
        for (;;) {
            const auto seen = failure.text();
            if (!seen) continue;
            ASSERT_EQ(*seen, text);
            break;
        }
        reporter.join();
    }
}

}  // namespace
}  // namespace riduridiz
