// What the relay link and the output tell the faces: typed values that the
// window turns into its state and log lines, and the bridge into its lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

namespace riduridiz {

// A relay connection attempt begins.
struct RelayConnecting {};
// Its handshake completed.
struct RelayConnected {
    std::string host;
};
// It ended (failed to connect, or the connection ended), and why.
struct RelayEnded {
    std::string reason;
};
// The next attempt begins after this wait.
struct RelayRetrying {
    std::chrono::seconds wait;
};
// The output plays on this device.
struct OutputOpened {
    std::string device;
    std::uint16_t channels = 0;
    bool reopened = false;  // after a failure of the stream before
};
// The output could not be opened, or its running stream failed.
struct OutputFailed {
    std::string reason;
};
// The device is looked up again after this wait.
struct OutputRetrying {
    std::chrono::seconds wait;
};

using SessionEvent =
    std::variant<RelayConnecting, RelayConnected, RelayEnded, RelayRetrying, OutputOpened, OutputFailed, OutputRetrying>;

}  // namespace riduridiz
