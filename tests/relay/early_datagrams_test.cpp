// The datagrams held for the connection's first handler: bounded by their
// payload and each one's overhead together.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "relay/quic/early_datagrams.h"

namespace riduridiz::quic {
namespace {

TEST(EarlyDatagrams, EmptyDatagramsAreBoundedByTheirOverhead) {
    EarlyDatagrams early;
    std::size_t held = 0;
    while (held < 1'000'000 && early.hold({})) ++held;  // unbounded if only payload counted
    EXPECT_EQ(held, 19'531u);  // 1 250 000 / 64
    EXPECT_EQ(early.count(), held);
    EXPECT_LE(early.held_bytes(), EARLY_DATAGRAM_BYTES);
}

TEST(EarlyDatagrams, PayloadAndOverheadCountTogether) {
    const std::vector<std::uint8_t> datagram(1'200, 0xab);
    const std::size_t cost = datagram.size() + EARLY_DATAGRAM_OVERHEAD_BYTES;
    EarlyDatagrams early;
    std::size_t held = 0;
    while (early.hold(datagram)) ++held;
    EXPECT_EQ(held, EARLY_DATAGRAM_BYTES / cost);
    EXPECT_EQ(early.held_bytes(), held * cost);
    // What is left still takes a datagram that fits, empty or not.
    const std::size_t left = EARLY_DATAGRAM_BYTES - early.held_bytes();
    ASSERT_GE(left, EARLY_DATAGRAM_OVERHEAD_BYTES);
    const std::vector<std::uint8_t> last(left - EARLY_DATAGRAM_OVERHEAD_BYTES, 1);
    EXPECT_TRUE(early.hold(last));
    EXPECT_EQ(early.held_bytes(), EARLY_DATAGRAM_BYTES);
    EXPECT_FALSE(early.hold({}));
}

TEST(EarlyDatagrams, TakeHandsOverInArrivalOrderAndStartsEmpty) {
    EarlyDatagrams early;
    const std::vector<std::uint8_t> a{1, 2, 3}, b{};
    ASSERT_TRUE(early.hold(a));
    ASSERT_TRUE(early.hold(b));
    const auto taken = early.take();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0], a);
    EXPECT_EQ(taken[1], b);
    EXPECT_EQ(early.count(), 0u);
    EXPECT_EQ(early.held_bytes(), 0u);
    EXPECT_TRUE(early.hold(a));
}

}  // namespace
}  // namespace riduridiz::quic
