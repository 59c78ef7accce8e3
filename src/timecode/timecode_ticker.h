// The background task that keeps the latest-timecode cell's word running
// between arrivals.
#pragma once

#include <chrono>
#include <memory>

#include <asio/awaitable.hpp>

#include "timecode/latest_timecode.h"

namespace riduridiz {

inline constexpr std::chrono::milliseconds TICKER_PERIOD{4};

// Calls refresh_timecode_word on the cell every 4 ms on a fixed schedule
// (no drift from the time each step takes), starting at once, forever.
asio::awaitable<void> run_timecode_ticker(std::shared_ptr<LatestTimecode> cell);

}  // namespace riduridiz
