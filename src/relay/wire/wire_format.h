// The relay link's datagram formats: classifying a received datagram,
// decoding the Envelope record and the TimecodePayload inside it, and the
// 9-byte probe. Pure functions without shared state; failures are values
// carrying the exact description text the connection logs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace riduridiz::wire {

// ---------------------------------------------------------------------------
// Results

// A decoding failure: the description text, e.g. "missing field `Hash`".
struct WireFault {
    std::string message;
};

// Either a decoded value or a WireFault.
template <class T>
using WireResult = Result<T, WireFault>;

// The fault text of a decoding; empty when it decoded.
template <class T>
std::string fault_of(const WireResult<T>& result) {
    return result ? std::string() : result.error().message;
}

// ---------------------------------------------------------------------------
// Datagram layout

inline constexpr std::uint8_t PROBE_TAG = 0x00;     // probe (to relay) and probe reply (from relay)
inline constexpr std::uint8_t ENVELOPE_TAG = 0x01;  // envelope datagram (from relay)
inline constexpr std::size_t PROBE_LENGTH = 9;      // a probe is exactly this long; a reply at least
inline constexpr std::uint32_t PROBE_TICKS_MASK = 0x00FF'FFFF;  // probe ticks are 24-bit

// Message types the viewer acts on.
inline constexpr std::string_view TIMECODE_TYPE = "timecode";

// Why a datagram was ignored.
enum class IgnoreReason : std::uint8_t {
    Empty,            // no bytes at all
    Tag,              // first byte neither 0x00 nor 0x01
    ShortProbeReply,  // tag 0x00 but fewer than 9 bytes
};

struct Ignored {
    IgnoreReason reason;
};

// A probe reply: the echoed probe ticks and the relay's second value.
struct ProbeReply {
    std::uint32_t ticks = 0;  // bytes 1..4 as read (little-endian)
    std::uint32_t value = 0;  // bytes 5..8 as read (little-endian), unused by the viewer
    // The echoed probe ticks: only the low 24 bits count.
    std::uint32_t ticks24() const noexcept { return ticks & PROBE_TICKS_MASK; }
};

// An envelope datagram: the bytes after the tag (one MessagePack value,
// possibly followed by bytes that are ignored). Views the datagram's bytes.
struct EnvelopeBody {
    std::span<const std::uint8_t> bytes;
};

using Datagram = std::variant<Ignored, ProbeReply, EnvelopeBody>;

// Classifies one received datagram. Never fails.
Datagram classify_datagram(std::span<const std::uint8_t> datagram) noexcept;

// ---------------------------------------------------------------------------
// Records

// The relay's message wrapper.
struct Envelope {
    std::string type;                // "Type": valid UTF-8 text
    std::vector<std::uint8_t> hash;  // "Hash": unused by the viewer
    std::uint32_t total = 0;         // "Total": unused by the viewer
    std::uint32_t order = 0;         // "Order": unused by the viewer
    std::vector<std::uint8_t> data;  // "Data": for "timecode", an encoded TimecodePayload

    // Only the exact bytes "timecode" are acted upon.
    bool is_timecode() const noexcept { return type == TIMECODE_TYPE; }

    friend bool operator==(const Envelope&, const Envelope&) = default;
};

// One timecode message. Ranges are not checked: 25:61:61:99 is a valid value.
struct TimecodePayload {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint8_t frame = 0;
    std::uint32_t ts23 = 0;  // unused by the viewer; 0 when absent
    double fps = 0.0;        // 0.0 when absent; not above 0.0 means "keep the previous rate"

    friend bool operator==(const TimecodePayload&, const TimecodePayload&) = default;
};

// Decodes an Envelope from one MessagePack value at the start of bytes
// (array or map form). Bytes after the value are ignored.
WireResult<Envelope> decode_envelope(std::span<const std::uint8_t> bytes);

// Decodes a TimecodePayload from one MessagePack value at the start of
// bytes (an Envelope's data). Bytes after the value are ignored.
WireResult<TimecodePayload> decode_timecode_payload(std::span<const std::uint8_t> bytes);

// Log prefixes of the two decoding passes.
inline constexpr std::string_view ENVELOPE_FAULT_PREFIX = "envelope decode: ";
inline constexpr std::string_view TIMECODE_FAULT_PREFIX = "timecode decode: ";

// ---------------------------------------------------------------------------
// Probe

using ProbeBytes = std::array<std::uint8_t, PROBE_LENGTH>;

// Probe ticks for a process_micros() reading: micros / 8, modulo 2^24.
constexpr std::uint32_t probe_ticks_from_micros(std::uint64_t micros) noexcept {
    return static_cast<std::uint32_t>((micros / 8) & PROBE_TICKS_MASK);
}

// The 9-byte probe: tag 0x00, probe ticks and best round trip, each as an
// unsigned 32-bit little-endian value. Both inputs are taken modulo 2^24.
ProbeBytes encode_probe(std::uint32_t probe_ticks, std::uint32_t best_rtt_ticks) noexcept;

// A probe as the relay reads it.
struct Probe {
    std::uint32_t ticks = 0;           // bytes 1..4
    std::uint32_t best_rtt_ticks = 0;  // bytes 5..8
    friend bool operator==(const Probe&, const Probe&) = default;
};

// Reads a probe (the relay's side, for test relays): false unless the
// datagram is exactly 9 bytes with tag 0x00.
bool decode_probe(std::span<const std::uint8_t> datagram, Probe& out) noexcept;

// ---------------------------------------------------------------------------
// std::byte views of the same operations, for I/O layers that use std::byte.

inline std::span<const std::uint8_t> as_u8(std::span<const std::byte> bytes) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}
inline Datagram classify_datagram(std::span<const std::byte> datagram) noexcept {
    return classify_datagram(as_u8(datagram));
}
inline WireResult<Envelope> decode_envelope(std::span<const std::byte> bytes) {
    return decode_envelope(as_u8(bytes));
}
inline WireResult<TimecodePayload> decode_timecode_payload(std::span<const std::byte> bytes) {
    return decode_timecode_payload(as_u8(bytes));
}

}  // namespace riduridiz::wire
