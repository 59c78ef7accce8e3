// Classification of received datagrams and the 9-byte probe.
#include "relay/wire/wire_encode.h"
#include "relay/wire/wire_format.h"

namespace riduridiz::wire {

namespace {

// Assembling byte by byte works at any alignment and host byte order: 01 02 00 00 gives 513.
// Widening first keeps the shift by 24 unsigned.
std::uint32_t load_le32(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

void store_le32(std::uint8_t* p, std::uint32_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

Datagram classify_datagram(std::span<const std::uint8_t> datagram) noexcept {
    if (datagram.empty()) return Ignored{IgnoreReason::Empty};
    switch (datagram[0]) {
    case PROBE_TAG:
        // Guards the reads at offsets 1 and 5. Bytes beyond PROBE_LENGTH are accepted and ignored.
        if (datagram.size() < PROBE_LENGTH) return Ignored{IgnoreReason::ShortProbeReply};
        return ProbeReply{load_le32(datagram.data() + 1), load_le32(datagram.data() + 5)};
    case ENVELOPE_TAG: return EnvelopeBody{datagram.subspan(1)};
    default: return Ignored{IgnoreReason::Tag};
    }
}

// Both values are cut to 24 bits, so the top byte of each field is zero: 0x01234567 goes out as 67
// 45 23 00.
ProbeBytes encode_probe(std::uint32_t probe_ticks, std::uint32_t best_rtt_ticks) noexcept {
    ProbeBytes out{};
    out[0] = PROBE_TAG;
    store_le32(out.data() + 1, probe_ticks & PROBE_TICKS_MASK);
    store_le32(out.data() + 5, best_rtt_ticks & PROBE_TICKS_MASK);
    return out;
}

bool decode_probe(std::span<const std::uint8_t> datagram, Probe& out) noexcept {
    // The size test comes first, so an empty datagram is never indexed. On false, out is
    // unchanged.
    if (datagram.size() != PROBE_LENGTH || datagram[0] != PROBE_TAG) return false;
    out.ticks = load_le32(datagram.data() + 1);
    out.best_rtt_ticks = load_le32(datagram.data() + 5);
    return true;
}

// Unlike encode_probe this masks nothing: all 32 bits of both values go out.
ProbeBytes encode_probe_reply(std::uint32_t echoed_ticks, std::uint32_t value) noexcept {
    ProbeBytes out{};
    out[0] = PROBE_TAG;
    store_le32(out.data() + 1, echoed_ticks);
    store_le32(out.data() + 5, value);
    return out;
}

}  // namespace riduridiz::wire
