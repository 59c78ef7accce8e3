// The values of LatestTimecode::status: the relay connection writes them,
// the window and the tool read them.
#pragma once

#include <cstdint>

namespace riduridiz {

enum class RelayStatus : std::uint8_t {
    Idle = 0,        // no connection (initial value, and after a connection closed)
    Connecting = 1,  // resolving or connecting
    Connected = 2,   // the QUIC handshake completed
    Failed = 3,      // the attempt failed before a connection was established
};

}  // namespace riduridiz
