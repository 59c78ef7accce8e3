#include "relay/round_trip_probe.h"

#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "relay/wire/wire_format.h"
#include "core/process_clock.h"

namespace riduridiz {

void ProbeHandle::abort() {
    aborted_ = true;
    if (timer_ != nullptr) timer_->cancel();
}

asio::awaitable<void> run_round_trip_probe(std::shared_ptr<quic::QuicClientConnection> connection,
                                           std::shared_ptr<RoundTripFilter> filter,
                                           std::shared_ptr<ProbeHandle> handle) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    handle->timer_ = &timer;
    struct Detach {
        ProbeHandle& h;
        ~Detach() { h.timer_ = nullptr; }
    } detach{*handle};

    // Fixed rate: tick k is due at start + k * PROBE_INTERVAL; late ticks
    // fire back to back until the schedule has caught up.
    auto due = asio::steady_timer::clock_type::now();
    while (!handle->aborted()) {
        timer.expires_at(due);
        asio::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (handle->aborted()) break;
        due += PROBE_INTERVAL;

        const std::uint32_t best = filter->reported_minimum();  // read under the strand
        const std::uint32_t ticks = wire::probe_ticks_from_micros(process_micros());
        const wire::ProbeBytes probe = wire::encode_probe(ticks, best);
        if (!connection->send_datagram(probe)) break;
    }
}

}  // namespace riduridiz
