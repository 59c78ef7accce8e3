#include "timecode/timecode_ticker.h"

#include <algorithm>
#include <limits>
#include <type_traits>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/process_clock.h"

namespace riduridiz {

namespace {
constexpr auto relaxed = std::memory_order_relaxed;
constexpr std::uint64_t MAX_US = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t STEP_US = std::chrono::microseconds(TICKER_PERIOD).count();
// Beyond this a process_micros() reading has no steady_clock instant (about
// 31 years): a step planned there is never reached.
constexpr std::uint64_t FOREVER_US = 1'000'000'000'000'000;

// The first grid step later than t; none beyond the clock's range.
std::optional<std::uint64_t> first_step_after(std::uint64_t t, std::uint64_t grid_start) {
    if (t < grid_start) return grid_start;
    const std::uint64_t k = (t - grid_start) / STEP_US + 1;
    if (k > (MAX_US - grid_start) / STEP_US) return std::nullopt;
    return grid_start + k * STEP_US;
}

std::optional<std::uint64_t> first_step_at_or_after(std::uint64_t t, std::uint64_t grid_start) {
    if (t <= grid_start) return grid_start;
    return first_step_after(t - 1, grid_start);
}

bool same_inputs(const ExtrapolationInputs& a, const ExtrapolationInputs& b) {
    return a.arrival_us == b.arrival_us && a.received_time_us == b.received_time_us && a.fps == b.fps &&
           a.rate == b.rate;
}
}  // namespace

std::uint64_t word_of_step(const ExtrapolationInputs& inputs, std::uint64_t stored_word, std::uint64_t now_us) {
    // The cell's own step, so that the schedule and the step can never
    // disagree about a word.
    return inputs.arrival_us == 0 ? stored_word : extrapolated_word(inputs, now_us);
}

std::optional<std::uint64_t> next_ticker_step_us(const ExtrapolationInputs& inputs, std::uint64_t stored_word,
                                                 std::uint64_t after_us, std::uint64_t grid_start_us) {
    if (inputs.arrival_us == 0) return std::nullopt;  // a step stores nothing
    const auto first = first_step_after(after_us, grid_start_us);
    if (!first) return std::nullopt;
    // Compared with the word stored, not with the word a step at after_us
    // computed: an arrival's own word (fields out of range, or the frame a
    // step maps back by a microsecond) is replaced at the very next step.
    if (word_of_step(inputs, stored_word, *first) != stored_word) return first;
    const auto change = next_word_change_us(inputs, *first);
    if (!change) return std::nullopt;
    return first_step_at_or_after(*change, grid_start_us);
}

bool TimecodeTicker::request_step(std::uint64_t step) {
    std::uint64_t current = requested_us_.load();
    while (step < current)
        if (requested_us_.compare_exchange_weak(current, step)) return current == NONE;
    return false;
}

bool TimecodeTicker::publish_next_step(std::uint64_t step, const ExtrapolationInputs& planned_with) {
    next_step_us_.store(step);
    // Pairs with the fence in arrival_recorded: of an arrival stored while
    // this step was planned, either its writer sees this step or the ticker
    // sees the arrival here and plans again.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return same_inputs(cell_->load_extrapolation_inputs(), planned_with);
}

void TimecodeTicker::arrival_recorded() {
    if (!running_.load(std::memory_order_acquire)) return;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const ExtrapolationInputs inputs = cell_->load_extrapolation_inputs();
    const std::uint64_t word = cell_->timecode_word.load(std::memory_order_acquire);
    if (inputs.arrival_us == 0) return;
    // The first step at or after the arrival where the word needs a step.
    const auto step = next_ticker_step_us(inputs, word, inputs.arrival_us - 1, grid_start_us_);
    if (!step || *step >= next_step_us_.load()) return;  // the ticker wakes in time anyway
    if (!request_step(*step)) return;  // a wake-up for an earlier request is on its way
    asio::post(*strand_, [self = shared_from_this()] {
        if (self->timer_ != nullptr) self->timer_->cancel();
    });
}

asio::awaitable<void> TimecodeTicker::run_on(std::shared_ptr<TimecodeTicker> self,
                                              asio::strand<asio::any_io_executor> strand) {
    // A thread wake-up costs more than the step itself (tens of us on a
    // virtual machine), and the word only changes at a frame boundary, at
    // the end of the freshness window or with an arrival. So the ticker stays
    // on its 4 ms grid and stores the word a step every 4 ms would, but
    // sleeps to the next step at which that word differs from the stored one;
    // an arrival that needs an earlier step wakes it (arrival_recorded).
    using Clock = asio::steady_timer::clock_type;
    static_assert(std::is_same_v<Clock, std::chrono::steady_clock>, "the process clock's clock");

    asio::steady_timer timer(strand);
    const Clock::time_point process_start = process_clock_start();
    self->grid_start_us_ = process_micros();
    self->strand_ = &strand;
    self->timer_ = &timer;
    struct Detach {
        TimecodeTicker& ticker;
        ~Detach() {
            ticker.running_.store(false, std::memory_order_release);
            ticker.strand_ = nullptr;
            ticker.timer_ = nullptr;
        }
    } detach{*self};
    self->running_.store(true, std::memory_order_release);

    LatestTimecode& cell = *self->cell_;
    const std::uint64_t grid_start_us = self->grid_start_us_;
    std::uint64_t step_at = grid_start_us;
    for (;;) {
        // Sleep to the planned step or to an earlier one an arrival asked for.
        for (;;) {
            const std::uint64_t requested = self->requested_us_.exchange(NONE);
            if (requested < step_at) {
                step_at = requested;
                self->next_step_us_.store(step_at);  // later arrivals compare with this
            }
            if (process_micros() >= step_at) break;
            // process_micros() reaches step_at exactly at this steady_clock instant.
            timer.expires_at(step_at >= FOREVER_US ? Clock::time_point::max()
                                                   : process_start + std::chrono::microseconds(step_at));
            asio::error_code ignored;  // a cancel: an arrival asked for a step
            co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        }
        // One clock reading for the word and for the plan, so that no
        // change can fall between the two.
        const std::uint64_t now_us = process_micros();
        cell.refresh_timecode_word_at(now_us);
        // Planned from what the cell holds after the step, so that an
        // arrival during it counts.
        for (;;) {
            const ExtrapolationInputs inputs = cell.load_extrapolation_inputs();
            const std::uint64_t word = cell.timecode_word.load(std::memory_order_acquire);
            step_at = next_ticker_step_us(inputs, word, now_us, grid_start_us).value_or(NONE);
            if (self->publish_next_step(step_at, inputs)) break;
        }
    }
}

asio::awaitable<void> run_timecode_ticker(std::shared_ptr<TimecodeTicker> ticker) {
    // A strand of its own: an arrival's wake-up (a timer cancel posted from
    // the relay link's thread) never runs beside the loop.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_await asio::co_spawn(strand, TimecodeTicker::run_on(std::move(ticker), strand), asio::use_awaitable);
}

}  // namespace riduridiz
