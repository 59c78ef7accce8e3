// The background task that keeps the latest-timecode cell's word running
// between arrivals.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <asio/awaitable.hpp>

#include "timecode/latest_timecode.h"

namespace riduridiz {

inline constexpr std::chrono::milliseconds TICKER_PERIOD{4};

// The process_micros() reading the ticker has to run at next, after a step
// at now_us: the earliest of the next change of the word, one step after the
// next arrival a relay sending one timecode per frame would make (so that a
// new arrival's phase is taken up as soon as a step every 4 ms would), and
// one frame period from now (so that a first, a late or a resumed arrival is
// never left longer than a frame). A frame period is 1e6 / fps us, 40 ms
// while no rate is known. Always later than now_us.
std::uint64_t next_ticker_wake_us(const ExtrapolationInputs& inputs, std::uint64_t now_us);

// Refreshes the cell's word on a fixed 4 ms schedule anchored at the start
// (no drift from the time each step takes), starting at once, forever, but
// sleeps through the steps at which the word would not change.
asio::awaitable<void> run_timecode_ticker(std::shared_ptr<LatestTimecode> cell);

}  // namespace riduridiz
