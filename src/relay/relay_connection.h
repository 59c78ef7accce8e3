// One relay connection: resolve "<code>.<relay domain>", connect with QUIC
// and TLS 1.3, probe the round trip, and feed every received timecode into
// the shared cell until the connection ends. One attempt, no retry.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "relay/relay_config.h"
#include "timecode/relay_status.h"
#include "timecode/latest_timecode.h"
#include "timecode/timecode_ticker.h"

namespace riduridiz {

// How one attempt ended, for whoever ran it.
struct RelayConnectionEnd {
    // The handshake completed: the attempt was connected, however briefly.
    bool established = false;
    // Why it ended, as the log line that reports the end says it ("DNS
    // failed: ...", "connect failed: ...", "datagram loop ended:
    // read_datagram: closed by peer: bye", ...).
    std::string reason;
};

// What a caller may add to an attempt.
struct RelayAttemptOptions {
    // Ends a connection from which nothing (timecode, probe reply or any
    // other datagram) has come back for this long while its probes go out,
    // so that a relay that died is noticed at once rather than after the
    // transport's idle timeout. Zero: only the transport's idle timeout.
    std::chrono::milliseconds silence_limit{0};
    // Called on the connection's strand right after the handshake completed
    // (status Connected): for a caller that waits on events, not the cell.
    std::function<void()> on_established;
};

// The end reason of a connection that the silence limit closed.
std::string relay_silence_reason(std::chrono::milliseconds limit);

// Never fails outwards: the outcome shows in latest->status, in latest's
// timecode, in the log (target "OrvaneRiduridiz::quic") and in what it
// returns. Runs its work on a strand of its own. ticker: the ticker running
// on latest, told of every arrival (TimecodeTicker::arrival_recorded); none
// where no ticker runs.
asio::awaitable<RelayConnectionEnd> relay_connection_attempt(std::string code, std::shared_ptr<LatestTimecode> latest,
                                                             RelayConfig config = default_relay_config(),
                                                             std::shared_ptr<TimecodeTicker> ticker = nullptr,
                                                             RelayAttemptOptions options = {});

// The same attempt for a caller that needs no more than the shared cell and
// the log: spawn it on the task runtime.
asio::awaitable<void> run_relay_connection(std::string code, std::shared_ptr<LatestTimecode> latest,
                                           RelayConfig config = default_relay_config(),
                                           std::shared_ptr<TimecodeTicker> ticker = nullptr);

}  // namespace riduridiz
