// Encoders for the relay's side of the datagram formats: what a relay sends
// to the viewer. The viewer itself only sends probes (wire_format.h); these
// serve test relays, tools and tests.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "relay/wire/wire_format.h"

namespace riduridiz::wire {

// A TimecodePayload in array form with all six fields, fps as float 64
// (15 bytes for small values).
std::vector<std::uint8_t> encode_timecode_payload(const TimecodePayload& payload);

// An Envelope in array form: str "Type", bin "Hash", unsigned "Total" and
// "Order", bin "Data".
std::vector<std::uint8_t> encode_envelope(const Envelope& envelope);

// A complete envelope datagram: tag 0x01 followed by encode_envelope().
std::vector<std::uint8_t> encode_envelope_datagram(const Envelope& envelope);

// The envelope datagram carrying one timecode: Type "timecode", empty Hash,
// Total 1, Order 0, Data = encode_timecode_payload(payload).
std::vector<std::uint8_t> encode_timecode_datagram(const TimecodePayload& payload);

// A probe reply: tag 0x00, echoed ticks and a second value, both unsigned
// 32-bit little-endian (9 bytes).
ProbeBytes encode_probe_reply(std::uint32_t echoed_ticks, std::uint32_t value) noexcept;

}  // namespace riduridiz::wire
