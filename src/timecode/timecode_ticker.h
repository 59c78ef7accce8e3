// The background task that keeps the latest-timecode cell's word running
// between arrivals.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "timecode/latest_timecode.h"

namespace riduridiz {

inline constexpr std::chrono::milliseconds TICKER_PERIOD{4};

// The word LatestTimecode::refresh_timecode_word_at(now_us) stores for these
// inputs; stored_word (what the cell holds) for an empty cell, where a step
// stores nothing.
std::uint64_t word_of_step(const ExtrapolationInputs& inputs, std::uint64_t stored_word, std::uint64_t now_us);

// The first step of the 4 ms grid (grid_start_us + k * 4 ms, k >= 0) later
// than after_us at which a step would store a word other than stored_word,
// the word the cell holds now, if nothing new arrives: the first step when
// that one already would (an arrival's word whose fields are out of range,
// or that a step maps to the frame before), else the step at or after the
// next change of the extrapolated word (next_word_change_us). None when no
// step would ever store another word.
std::optional<std::uint64_t> next_ticker_step_us(const ExtrapolationInputs& inputs, std::uint64_t stored_word,
                                                 std::uint64_t after_us, std::uint64_t grid_start_us);

// A ticker and the writer of arrivals meet here. The ticker publishes its grid
// and the step it sleeps to; the relay link calls arrival_recorded() right
// after each LatestTimecode::record_received on the same cell, which wakes
// the ticker for the step that arrival needs when it sleeps past it. So the
// ticker stores, at every step of its grid, the word a step every 4 ms would
// store, while waking only where that word changes.
class TimecodeTicker : public std::enable_shared_from_this<TimecodeTicker> {
public:
    explicit TimecodeTicker(std::shared_ptr<LatestTimecode> cell) : cell_(std::move(cell)) {}
    TimecodeTicker(const TimecodeTicker&) = delete;
    TimecodeTicker& operator=(const TimecodeTicker&) = delete;

    const std::shared_ptr<LatestTimecode>& cell() const { return cell_; }

    // After record_received on cell(), on the same thread. Lock-free; at most
    // one post to the ticker's strand, and only when the ticker sleeps past
    // the step the arrival needs. Does nothing before the ticker has started
    // (its first step sees the cell as it is). The task runtime that runs the
    // ticker must outlive every call.
    void arrival_recorded();

private:
    friend asio::awaitable<void> run_timecode_ticker(std::shared_ptr<TimecodeTicker> ticker);
    static constexpr std::uint64_t NONE = ~std::uint64_t{0};

    // The ticker's loop, on its strand.
    static asio::awaitable<void> run_on(std::shared_ptr<TimecodeTicker> self,
                                        asio::strand<asio::any_io_executor> strand);

    // Lowers requested_us_ to step; true when this call lowered it.
    bool request_step(std::uint64_t step);
    // Publishes the step the ticker sleeps to; false when an arrival came
    // while it was being planned (plan again).
    bool publish_next_step(std::uint64_t step, const ExtrapolationInputs& planned_with);

    std::shared_ptr<LatestTimecode> cell_;
    std::atomic<bool> running_{false};
    std::uint64_t grid_start_us_ = 0;  // written before running_ is set
    // The loop's strand and timer, in its coroutine frame: set before
    // running_, cleared when the frame goes (the runtime ends).
    const asio::strand<asio::any_io_executor>* strand_ = nullptr;
    asio::steady_timer* timer_ = nullptr;  // on the strand only
    std::atomic<std::uint64_t> next_step_us_{NONE};  // the step the ticker sleeps to
    std::atomic<std::uint64_t> requested_us_{NONE};  // an earlier step an arrival asked for
};

// Refreshes the cell's word on a 4 ms grid anchored at the start, starting at
// once, forever, on a strand of its own; it sleeps through the steps at
// which the word would not change (an empty or stale cell: until an
// arrival). Spawn it once on the task runtime.
asio::awaitable<void> run_timecode_ticker(std::shared_ptr<TimecodeTicker> ticker);

}  // namespace riduridiz
