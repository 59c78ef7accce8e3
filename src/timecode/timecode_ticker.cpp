#include "timecode/timecode_ticker.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace riduridiz {

asio::awaitable<void> run_timecode_ticker(std::shared_ptr<LatestTimecode> cell) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    auto next = asio::steady_timer::clock_type::now();
    for (;;) {
        cell->refresh_timecode_word();
        next += TICKER_PERIOD;
        timer.expires_at(next);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

}  // namespace riduridiz
