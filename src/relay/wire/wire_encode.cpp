// MessagePack encoding of the relay's records (array form).
#include "relay/wire/wire_encode.h"

#include <bit>

namespace riduridiz::wire {

namespace {

// Writes the low `bytes` bytes of v, highest first: 258 in 2 bytes is 01 02. Higher bits are
// dropped, so callers choose a width that fits.
void put_be(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Picks the shortest unsigned encoding: 5 is 05, 200 is cc c8 and 300 is cd 01 2c.
void put_uint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    if (v <= 0x7f) {
        out.push_back(static_cast<std::uint8_t>(v));
    } else if (v <= 0xff) {
        out.push_back(0xcc);
        put_be(out, v, 1);
    } else if (v <= 0xffff) {
        out.push_back(0xcd);
        put_be(out, v, 2);
    } else if (v <= 0xffff'ffff) {
        out.push_back(0xce);
        put_be(out, v, 4);
    } else {
        out.push_back(0xcf);
        put_be(out, v, 8);
    }
}

void put_str(std::vector<std::uint8_t>& out, std::string_view s) {
    const std::size_t n = s.size();
    if (n <= 31) {
        // A length up to 31 fits the marker's low five bits: 4 gives 0xa4.
        out.push_back(static_cast<std::uint8_t>(0xa0 | n));
    } else if (n <= 0xff) {
        out.push_back(0xd9);
        put_be(out, n, 1);
    } else if (n <= 0xffff) {
        out.push_back(0xda);
        put_be(out, n, 2);
    } else {
        out.push_back(0xdb);
        put_be(out, n, 4);
    }
    out.insert(out.end(), s.begin(), s.end());
}

// Bin has no form with the length inside the marker, so empty data still takes two bytes, c4 00.
void put_bin(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> b) {
    const std::size_t n = b.size();
    if (n <= 0xff) {
        out.push_back(0xc4);
        put_be(out, n, 1);
    } else if (n <= 0xffff) {
        out.push_back(0xc5);
        put_be(out, n, 2);
    } else {
        out.push_back(0xc6);
        put_be(out, n, 4);
    }
    out.insert(out.end(), b.begin(), b.end());
}

void append_envelope(std::vector<std::uint8_t>& out, const Envelope& env) {
    // Array marker with the count 5 in its low bits. The fields follow in the order of
    // ENVELOPE_FIELDS, as decode_envelope assigns them by position.
    out.push_back(0x95);
    put_str(out, env.type);
    put_bin(out, env.hash);
    put_uint(out, env.total);
    put_uint(out, env.order);
    put_bin(out, env.data);
}

}  // namespace

std::vector<std::uint8_t> encode_timecode_payload(const TimecodePayload& p) {
    std::vector<std::uint8_t> out;
    // Enough without regrowth: marker 1, four 8-bit fields of at most 2 each, ts23 at most 5 and
    // fps 9 make 23.
    out.reserve(24);
    out.push_back(0x96);
    put_uint(out, p.hour);
    put_uint(out, p.minute);
    put_uint(out, p.second);
    put_uint(out, p.frame);
    put_uint(out, p.ts23);
    out.push_back(0xcb);
    // Sends the exact bit pattern as a 64-bit float, even for whole numbers.
    put_be(out, std::bit_cast<std::uint64_t>(p.fps), 8);
    return out;
}

std::vector<std::uint8_t> encode_envelope(const Envelope& envelope) {
    std::vector<std::uint8_t> out;
    append_envelope(out, envelope);
    return out;
}

std::vector<std::uint8_t> encode_envelope_datagram(const Envelope& envelope) {
    std::vector<std::uint8_t> out;
    out.reserve(16 + envelope.type.size() + envelope.hash.size() + envelope.data.size());
    // The tag stands before the MessagePack array and is not part of what encode_envelope returns.
    out.push_back(ENVELOPE_TAG);
    append_envelope(out, envelope);
    return out;
}

std::vector<std::uint8_t> encode_timecode_datagram(const TimecodePayload& payload) {
    Envelope env;
    env.type = std::string(TIMECODE_TYPE);
    env.total = 1;
    env.order = 0;
    // MessagePack inside MessagePack: the encoded payload travels as the Data bin, so a receiver
    // decodes the envelope first and then its data.
    env.data = encode_timecode_payload(payload);
    return encode_envelope_datagram(env);
}

}  // namespace riduridiz::wire
