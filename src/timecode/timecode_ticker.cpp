#include "timecode/timecode_ticker.h"

#include <algorithm>
#include <limits>
#include <type_traits>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "timecode/process_clock.h"

namespace riduridiz {

namespace {
constexpr std::uint64_t MAX_US = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t STEP_US = std::chrono::microseconds(TICKER_PERIOD).count();
constexpr std::uint64_t NO_RATE_FRAME_PERIOD_US = 40'000;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > MAX_US - a ? MAX_US : a + b; }
}  // namespace

std::uint64_t next_ticker_wake_us(const ExtrapolationInputs& inputs, std::uint64_t now_us) {
    const std::uint64_t period = inputs.fps == 0 ? NO_RATE_FRAME_PERIOD_US : 1'000'000 / inputs.fps;
    std::uint64_t wake = saturating_add(now_us, period);
    if (inputs.arrival_us != 0) {
        // The first arrival_us + k * period later than now (k >= 0).
        std::uint64_t expected = inputs.arrival_us;
        if (now_us >= inputs.arrival_us) {
            const std::uint64_t periods = (now_us - inputs.arrival_us) / period + 1;
            expected = periods > (MAX_US - inputs.arrival_us) / period ? MAX_US
                                                                        : inputs.arrival_us + periods * period;
        }
        wake = std::min(wake, saturating_add(expected, STEP_US));
    }
    if (const auto change = next_word_change_us(inputs, now_us)) wake = std::min(wake, *change);
    return wake;
}

asio::awaitable<void> run_timecode_ticker(std::shared_ptr<LatestTimecode> cell) {
    // A thread wake-up costs more than the step itself (tens of us on a
    // virtual machine), and the word only changes at a frame boundary, at
    // the end of the freshness window or with an arrival. So the ticker stays
    // on its 4 ms grid, stores the same word a step every 4 ms would, but
    // sleeps to the first grid step at or after the instant it is needed.
    using Clock = asio::steady_timer::clock_type;
    static_assert(std::is_same_v<Clock, std::chrono::steady_clock>, "the process clock's clock");
    constexpr auto step = std::chrono::duration_cast<Clock::duration>(TICKER_PERIOD);

    asio::steady_timer timer(co_await asio::this_coro::executor);
    const Clock::time_point process_start = process_clock_start();
    const Clock::time_point grid_start = Clock::now();
    std::int64_t steps = 0;
    for (;;) {
        // One clock reading for the word and for the next wake-up, so that
        // no change can fall between the two.
        const std::uint64_t now_us = process_micros();
        cell->refresh_timecode_word_at(now_us);
        // Loaded after the step, so that an arrival during it counts.
        const std::uint64_t wake_us = next_ticker_wake_us(cell->load_extrapolation_inputs(), now_us);

        // process_micros() reaches wake_us exactly at this steady_clock instant.
        const Clock::time_point wake_at = process_start + std::chrono::microseconds(wake_us);
        const auto since_grid_start = wake_at - grid_start;
        const std::int64_t wake_step =
            since_grid_start.count() <= 0 ? 0 : (since_grid_start + step - Clock::duration(1)) / step;
        steps = std::max(steps + 1, wake_step);
        timer.expires_at(grid_start + steps * step);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

}  // namespace riduridiz
