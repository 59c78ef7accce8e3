// The readout refresh step against the window's view-model: what the first tick
// writes, that unchanged readings write nothing, and the timecode text.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "app/window_controller.h"
#include "timecode/relay_status.h"
#include "timecode/latest_timecode.h"
#include "ui/window_model.h"

namespace riduridiz {
namespace {

std::uint64_t word(std::uint64_t h, std::uint64_t m, std::uint64_t s, std::uint64_t f) {
    return (h << 48) | (m << 32) | (s << 16) | f;
}

class ReadoutRefresh : public ::testing::Test {
protected:
    std::unique_ptr<ui::WindowModel> window = std::make_unique<ui::WindowModel>();
    LatestTimecode latest;
    ReadoutMemory memory;
};

TEST_F(ReadoutRefresh, FirstTickWritesAllThreeEvenForAnEmptyCell) {
    // Values the empty cell does not hold, so a skipped write shows.
    window->set_relay_status(RelayStatus::Failed);
    window->set_fps(30);
    window->set_timecode_text("11:11:11:11");
    refresh_window_from_latest(window.get(), latest, memory);
    EXPECT_EQ(window->relay_status(), RelayStatus::Idle);
    EXPECT_EQ(window->timecode_text(), "00:00:00:00");
    EXPECT_EQ(window->fps(), 0);
}

TEST_F(ReadoutRefresh, WritesOnlyWhatChanged) {
    latest.status.store(RelayStatus::Connected);
    latest.fps.store(25);
    latest.timecode_word.store(word(1, 2, 3, 4));
    refresh_window_from_latest(window.get(), latest, memory);
    ASSERT_EQ(window->timecode_text(), "01:02:03:04");

    // Overwrite the window behind the step's back: an unchanged reading
    // must not write again.
    window->set_relay_status(RelayStatus::Idle);
    window->set_fps(0);
    window->set_timecode_text("marker");
    refresh_window_from_latest(window.get(), latest, memory);
    EXPECT_EQ(window->relay_status(), RelayStatus::Idle);
    EXPECT_EQ(window->fps(), 0);
    EXPECT_EQ(window->timecode_text(), "marker");

    // Each field is written as soon as it changes, independently.
    latest.fps.store(30);
    refresh_window_from_latest(window.get(), latest, memory);
    EXPECT_EQ(window->fps(), 30);
    EXPECT_EQ(window->relay_status(), RelayStatus::Idle);
    EXPECT_EQ(window->timecode_text(), "marker");

    latest.status.store(RelayStatus::Failed);
    latest.timecode_word.store(word(1, 2, 3, 5));
    refresh_window_from_latest(window.get(), latest, memory);
    EXPECT_EQ(window->relay_status(), RelayStatus::Failed);
    EXPECT_EQ(window->timecode_text(), "01:02:03:05");
}

TEST_F(ReadoutRefresh, TimecodeText) {
    const struct {
        std::uint64_t word;
        const char* text;
    } cases[] = {
        {word(23, 59, 59, 29), "23:59:59:29"},
        {word(1, 2, 3, 4), "01:02:03:04"},
        {word(0, 0, 0, 0x0105), "00:00:00:05"},            // upper byte of a lane ignored
        {word(0xFF01, 0xAB02, 0x1003, 0x0004), "01:02:03:04"},
        {word(200, 0, 0, 0), "200:00:00:00"},              // a byte above 99: three digits
        {word(255, 255, 255, 255), "255:255:255:255"},
    };
    for (const auto& c : cases) {
        latest.timecode_word.store(c.word);
        refresh_window_from_latest(window.get(), latest, memory);
        EXPECT_EQ(window->timecode_text().toStdString(), c.text) << std::hex << c.word;
    }
}

TEST_F(ReadoutRefresh, NoWindowDoesNothing) {
    latest.status.store(RelayStatus::Connected);
    refresh_window_from_latest(nullptr, latest, memory);
    // The reading was not taken as shown: the next tick with a window writes it.
    refresh_window_from_latest(window.get(), latest, memory);
    EXPECT_EQ(window->relay_status(), RelayStatus::Connected);
}

}  // namespace
}  // namespace riduridiz
