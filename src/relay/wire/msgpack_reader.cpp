/*
 * Parses MessagePack over a byte span with one cursor, pos_, which moves only in take, so the
 * bounds check sits in one place. read_header consumes a marker with the number or length behind
 * it and leaves a body unread; the caller must take or skip that body before the next read_header,
 * or body bytes would be parsed as markers. skip_rest walks a nested value in a loop, calling
 * read_header for each child and counting what is still due. marker_name and marker_kind classify
 * a marker byte without a Reader, and their ranges and tables must stay in step with the switch in
 * read_header.
 */
#include "relay/wire/msgpack_reader.h"

#include <array>
#include <bit>

namespace riduridiz::wire::msgpack {

namespace {

// Most significant byte first: the bytes 01 02 give 0x0102 = 258. n may be at most 8, since a
// ninth byte would push the first one out of v.
std::uint64_t load_be(const std::uint8_t* p, std::size_t n) noexcept {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

const char HEX_DIGITS[] = "0123456789abcdef";

}  // namespace

std::string marker_name(std::uint8_t m) {
    std::string name;
    if (m <= 0x7f) name = "positive fixint";
    else if (m <= 0x8f) name = "fixmap";
    else if (m <= 0x9f) name = "fixarray";
    else if (m <= 0xbf) name = "fixstr";
    else if (m >= 0xe0) name = "negative fixint";
    else {
        // Indexed by m - 0xc0. The ranges tested above leave 0xc0 to 0xdf, so exactly 32 entries
        // are needed in marker order: 0xc4 is index 4, "bin 8".
        static constexpr const char* NAMES[] = {
            "nil",      "reserved", "false",    "true",     "bin 8",    "bin 16",   "bin 32",
            "ext 8",    "ext 16",   "ext 32",   "float 32", "float 64", "uint 8",   "uint 16",
            "uint 32",  "uint 64",  "int 8",    "int 16",   "int 32",   "int 64",   "fixext 1",
            "fixext 2", "fixext 4", "fixext 8", "fixext 16", "str 8",   "str 16",   "str 32",
            "array 16", "array 32", "map 16",   "map 32",
        };
        name = NAMES[m - 0xc0];
    }
    name += " (0x";
    name += HEX_DIGITS[m >> 4];
    name += HEX_DIGITS[m & 0xf];
    name += ')';
    return name;
}

// Has to give the kind read_header would set for the same marker, because callers use it to refuse
// a value before its header is read.
Kind marker_kind(std::uint8_t m) noexcept {
    if (m <= 0x7f) return Kind::UInt;
    if (m <= 0x8f) return Kind::Map;
    if (m <= 0x9f) return Kind::Array;
    if (m <= 0xbf) return Kind::Str;
    if (m >= 0xe0) return Kind::Int;
    static constexpr Kind KINDS[] = {
        Kind::Nil,     Kind::Reserved, Kind::Bool,    Kind::Bool,    Kind::Bin,     Kind::Bin,
        Kind::Bin,     Kind::Ext,      Kind::Ext,     Kind::Ext,     Kind::Float32, Kind::Float64,
        Kind::UInt,    Kind::UInt,     Kind::UInt,    Kind::UInt,    Kind::Int,     Kind::Int,
        Kind::Int,     Kind::Int,      Kind::Ext,     Kind::Ext,     Kind::Ext,     Kind::Ext,
        Kind::Ext,     Kind::Str,      Kind::Str,     Kind::Str,     Kind::Array,   Kind::Array,
        Kind::Map,     Kind::Map,
    };
    return KINDS[m - 0xc0];
}

std::string read_error_text(ReadError error, std::uint8_t marker) {
    switch (error) {
    case ReadError::None: return {};
    case ReadError::MarkerEof: return "IO error while reading marker: failed to fill whole buffer";
    case ReadError::DataEof: return "IO error while reading data: failed to fill whole buffer";
    case ReadError::BodyEof: return "IO error while reading data: unexpected end of file";
    case ReadError::DepthLimit: return "depth limit exceeded";
    case ReadError::WrongMarker: return "wrong msgpack marker " + marker_name(marker);
    }
    return {};
}

// Compares against the bytes left instead of computing pos_ + n, which could wrap; pos_ never
// exceeds the size, so the subtraction cannot. On failure neither pos_ nor out changes. A request
// for zero bytes succeeds even at the end of the data.
bool Reader::take(std::size_t n, const std::uint8_t*& out) noexcept {
    if (data_.size() - pos_ < n) return false;
    out = data_.data() + pos_;
    pos_ += n;
    return true;
}

ReadError Reader::read_header(Header& h) noexcept {
    const std::uint8_t* p = nullptr;
    if (!take(1, p)) return ReadError::MarkerEof;
    const std::uint8_t m = *p;
    // skip_rest reuses one Header for many values, so fields of the previous value are cleared
    // here. If a later field read fails, the marker is set but kind is still Nil, so h must not be
    // used after an error.
    h = Header{};
    h.marker = m;

    // Fixed-size field after the marker: a number or a length.
    auto field = [&](std::size_t n, std::uint64_t& v) {
        if (!take(n, p)) return false;
        v = load_be(p, n);
        return true;
    };
    // Used with n of 1, 2 or 4, so the cast to 32 bits loses nothing.
    auto length = [&](Kind kind, std::size_t n) {
        std::uint64_t v = 0;
        if (!field(n, v)) return ReadError::DataEof;
        h.kind = kind;
        h.length = static_cast<std::uint32_t>(v);
        return ReadError::None;
    };
    auto fixed = [&](Kind kind, std::uint32_t len) {
        h.kind = kind;
        h.length = len;
        return ReadError::None;
    };

    if (m <= 0x7f) {
        h.kind = Kind::UInt;
        h.uint_value = m;
        return ReadError::None;
    }
    if (m <= 0x8f) return fixed(Kind::Map, m & 0x0f);
    if (m <= 0x9f) return fixed(Kind::Array, m & 0x0f);
    // The low five bits are the length: 0xa5 & 0x1f = 5. Maps and arrays above keep a count of 0
    // to 15 in the low four bits.
    if (m <= 0xbf) return fixed(Kind::Str, m & 0x1f);
    if (m >= 0xe0) {
        h.kind = Kind::Int;
        // The marker itself is the two's complement value: 0xff is -1 and 0xe0 is -32.
        h.int_value = static_cast<std::int8_t>(m);
        return ReadError::None;
    }

    std::uint64_t v = 0;
    switch (m) {
    case 0xc0: h.kind = Kind::Nil; return ReadError::None;
    case 0xc1: h.kind = Kind::Reserved; return ReadError::None;
    case 0xc2:
    case 0xc3:
        h.kind = Kind::Bool;
        h.boolean = (m == 0xc3);
        return ReadError::None;
    case 0xc4: return length(Kind::Bin, 1);
    case 0xc5: return length(Kind::Bin, 2);
    case 0xc6: return length(Kind::Bin, 4);
    case 0xc7: return length(Kind::Ext, 1);
    case 0xc8: return length(Kind::Ext, 2);
    case 0xc9: return length(Kind::Ext, 4);
    case 0xca: {
        if (!field(4, v)) return ReadError::DataEof;
        h.kind = Kind::Float32;
        h.float_value = static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(v)));
        return ReadError::None;
    }
    case 0xcb: {
        if (!field(8, v)) return ReadError::DataEof;
        h.kind = Kind::Float64;
        h.float_value = std::bit_cast<double>(v);
        return ReadError::None;
    }
    case 0xcc:
    case 0xcd:
    case 0xce:
    case 0xcf: {
        // The marker gives the width as a power of two: 0xce - 0xcc = 2, so 1 << 2 = 4 bytes.
        if (!field(std::size_t{1} << (m - 0xcc), v)) return ReadError::DataEof;
        h.kind = Kind::UInt;
        h.uint_value = v;
        return ReadError::None;
    }
    case 0xd0:
    case 0xd1:
    case 0xd2:
    case 0xd3: {
        const std::size_t n = std::size_t{1} << (m - 0xd0);
        if (!field(n, v)) return ReadError::DataEof;
        h.kind = Kind::Int;
        // Sign-extend the n-byte big-endian value.
        const unsigned shift = static_cast<unsigned>(64 - 8 * n);
        // Moves the value's sign bit to bit 63, then shifts back arithmetically. For n = 1 and v =
        // 0xfe the shift is 56 and the result is -2; for n = 8 the shift is 0.
        h.int_value = static_cast<std::int64_t>(v << shift) >> shift;
        return ReadError::None;
    }
    case 0xd4: return fixed(Kind::Ext, 1);
    case 0xd5: return fixed(Kind::Ext, 2);
    case 0xd6: return fixed(Kind::Ext, 4);
    case 0xd7: return fixed(Kind::Ext, 8);
    case 0xd8: return fixed(Kind::Ext, 16);
    case 0xd9: return length(Kind::Str, 1);
    case 0xda: return length(Kind::Str, 2);
    case 0xdb: return length(Kind::Str, 4);
    case 0xdc: return length(Kind::Array, 2);
    case 0xdd: return length(Kind::Array, 4);
    case 0xde: return length(Kind::Map, 2);
    case 0xdf: return length(Kind::Map, 4);
    default: break;
    }
    return ReadError::MarkerEof;  // unreachable: every byte value is covered above
}

// out is a view into the reader's data, valid only as long as that data. After a failure the
// cursor still stands at the start of the body.
ReadError Reader::read_body(std::uint32_t length, std::span<const std::uint8_t>& out) noexcept {
    const std::uint8_t* p = nullptr;
    if (!take(length, p)) return ReadError::BodyEof;
    out = {p, length};
    return ReadError::None;
}

ReadError Reader::skip_rest(const Header& first, unsigned level) noexcept {
    // Values still to skip in each open container, innermost last. The
    // container at index i sits at nesting level `level + i`.
    std::array<std::uint64_t, MAX_DEPTH> pending;
    std::size_t open = 0;

    Header h = first;
    unsigned at = level;
    for (;;) {
        const std::uint8_t* p = nullptr;
        switch (h.kind) {
        case Kind::Str:
        case Kind::Bin:
            if (!take(h.length, p)) return ReadError::BodyEof;
            break;
        case Kind::Ext:
            if (at > MAX_DEPTH) return ReadError::DepthLimit;
            if (!take(1, p)) return ReadError::DataEof;  // the type byte
            if (!take(h.length, p)) return ReadError::BodyEof;
            break;
        case Kind::Array:
        case Kind::Map: {
            // Also keeps pending in bounds: at equals level + open here, so with level at least 1
            // an accepted container finds open at most MAX_DEPTH - 1. Callers must not pass level
            // 0.
            if (at > MAX_DEPTH) return ReadError::DepthLimit;
            // A map entry is two values, a key and an element. The doubling is done in 64 bits
            // because a 32-bit length could overflow.
            const std::uint64_t count =
                h.kind == Kind::Map ? std::uint64_t{h.length} * 2 : std::uint64_t{h.length};
            if (count > 0) pending[open++] = count;
            break;
        }
        case Kind::Reserved:
            // The return value carries only the error and the header is local, so the marker is
            // kept for fault_marker.
            fault_marker_ = h.marker;
            return ReadError::WrongMarker;
        default:
            break;  // scalars were read whole with their header
        }

        // Next value: the first pending one of the innermost open container.
        while (open > 0 && pending[open - 1] == 0) --open;
        if (open == 0) return ReadError::None;
        --pending[open - 1];
        // A container whose last child is being read stays counted in open until that child is
        // done, so the level is right for containers inside it. Skipping [[1]] at level 2 reads
        // the inner array at level 3 and the 1 at level 4, then both are popped.
        at = level + static_cast<unsigned>(open);
        if (const ReadError e = read_header(h); e != ReadError::None) return e;
    }
}

ReadError Reader::skip_value(unsigned level) noexcept {
    Header h;
    if (const ReadError e = read_header(h); e != ReadError::None) return e;
    return skip_rest(h, level);
}

}  // namespace riduridiz::wire::msgpack
