// The datagrams that arrive with the end of the handshake, before the
// connection has a handler for them: kept for the first handler, up to a
// bound on the memory they take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace riduridiz::quic {

// At most this much memory is held for early datagrams; later ones are dropped.
inline constexpr std::size_t EARLY_DATAGRAM_BYTES = 1'250'000;
// What one held datagram costs beside its payload: its vector in the list
// (24 bytes on 64-bit targets), the allocator's block header and the list's
// growth slack, rounded up. An empty datagram costs this much, so that the
// bound holds for any mix of sizes (at most 19 531 empty datagrams).
inline constexpr std::size_t EARLY_DATAGRAM_OVERHEAD_BYTES = 64;

class EarlyDatagrams {
public:
    // Keeps a copy when it fits in the bound; false when it is dropped.
    bool hold(std::span<const std::uint8_t> datagram) {
        const std::size_t cost = datagram.size() + EARLY_DATAGRAM_OVERHEAD_BYTES;
        if (cost > EARLY_DATAGRAM_BYTES - held_bytes_) return false;
        held_.emplace_back(datagram.begin(), datagram.end());
        held_bytes_ += cost;
        return true;
    }

    // Hands over what is held, in arrival order, and starts empty again.
    std::vector<std::vector<std::uint8_t>> take() {
        held_bytes_ = 0;
        return std::exchange(held_, {});
    }

    std::size_t count() const { return held_.size(); }
    // Payload and overhead of what is held, as counted against the bound.
    std::size_t held_bytes() const { return held_bytes_; }

private:
    std::vector<std::vector<std::uint8_t>> held_;
    std::size_t held_bytes_ = 0;
};

}  // namespace riduridiz::quic
