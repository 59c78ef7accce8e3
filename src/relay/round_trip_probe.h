// The probe task: one 9-byte probe every 50 ms on a fixed-rate schedule,
// starting at once, each carrying the filter's current minimum.
#pragma once

#include <memory>

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include "relay/quic/quic_client.h"
#include "relay/round_trip_filter.h"

namespace riduridiz {

// The connection task's handle on its probe task. abort() stops the task at
// its next suspension point; call it on the connection's strand.
class ProbeHandle {
public:
    void abort();
    bool aborted() const { return aborted_; }

private:
    friend asio::awaitable<void> run_round_trip_probe(std::shared_ptr<quic::QuicClientConnection>,
                                                      std::shared_ptr<RoundTripFilter>,
                                                      std::shared_ptr<ProbeHandle>);
    bool aborted_ = false;
    asio::steady_timer* timer_ = nullptr;
};

// Runs on the connection's strand, which is also where the connection task
// updates the filter: the strand is the filter's lock, and neither task
// suspends while it reads or updates the filter. Ends when a send fails (no
// log line) or when aborted.
asio::awaitable<void> run_round_trip_probe(std::shared_ptr<quic::QuicClientConnection> connection,
                                           std::shared_ptr<RoundTripFilter> filter,
                                           std::shared_ptr<ProbeHandle> handle);

}  // namespace riduridiz
