// One relay connection: resolve "<code>.<relay domain>", connect with QUIC
// and TLS 1.3, probe the round trip, and feed every received timecode into
// the shared cell until the connection ends. One attempt, no retry.
#pragma once

#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "relay/relay_config.h"
#include "timecode/relay_status.h"
#include "timecode/latest_timecode.h"
#include "timecode/timecode_ticker.h"

namespace riduridiz {

// Never fails outwards: the outcome shows in latest->status, in latest's
// timecode and in the log (target "OrvaneRiduridiz::quic"). Spawn it on the
// task runtime; it runs its work on a strand of its own. ticker: the ticker
// running on latest, told of every arrival (TimecodeTicker::arrival_recorded);
// none where no ticker runs.
asio::awaitable<void> run_relay_connection(std::string code, std::shared_ptr<LatestTimecode> latest,
                                           RelayConfig config = default_relay_config(),
                                           std::shared_ptr<TimecodeTicker> ticker = nullptr);

}  // namespace riduridiz
