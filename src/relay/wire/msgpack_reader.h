// A small MessagePack pull reader over a byte span: one value header at a
// time (marker, length or scalar), bodies on request, and skipping of whole
// values with nesting-depth accounting. Never reads past the data, never
// allocates, never recurses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace riduridiz::wire::msgpack {

// Nesting levels of arrays, maps and extension values one decode allows;
// a container at the next level fails with ReadError::DepthLimit.
inline constexpr unsigned MAX_DEPTH = 1023;

enum class Kind : std::uint8_t {
    Nil,
    Bool,
    UInt,     // positive fixint, uint 8..64
    Int,      // negative fixint, int 8..64 (signed encodings, whatever the value)
    Float32,  // value widened to 64 bits
    Float64,
    Str,
    Bin,
    Array,
    Map,
    Ext,
    Reserved,  // 0xc1
};

// One value's header. For Str, Bin and Ext, length is the body size (the
// Ext type byte not included) and the body is still unread; for Array the
// element count, for Map the entry count.
struct Header {
    Kind kind = Kind::Nil;
    std::uint8_t marker = 0;
    bool boolean = false;
    std::uint64_t uint_value = 0;
    std::int64_t int_value = 0;
    double float_value = 0.0;
    std::uint32_t length = 0;
};

enum class ReadError : std::uint8_t {
    None,
    MarkerEof,    // no byte left where a value should start
    DataEof,      // data ends inside a number or a length field
    BodyEof,      // a str, bin or extension body runs past the data
    DepthLimit,   // a container beyond MAX_DEPTH levels
    WrongMarker,  // marker not acceptable here (see Reader::fault_marker)
};

// The fixed description of a read error (WrongMarker needs the marker: use
// read_error_text(error, marker)).
std::string read_error_text(ReadError error, std::uint8_t marker);

// A descriptive, stable name of a marker byte, e.g. "fixstr (0xa5)",
// "bin 8 (0xc4)", "reserved (0xc1)".
std::string marker_name(std::uint8_t marker);

// The kind of value a marker byte starts, known from the marker alone.
Kind marker_kind(std::uint8_t marker) noexcept;

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) noexcept : data_(data) {}

    std::size_t position() const noexcept { return pos_; }
    std::size_t remaining() const noexcept { return data_.size() - pos_; }

    // The next marker byte without taking it; false at the end of the data.
    bool peek_marker(std::uint8_t& out) const noexcept {
        if (pos_ >= data_.size()) return false;
        out = data_[pos_];
        return true;
    }

    // Reads the next value's marker and whatever fixed-size fields follow
    // it (numbers, lengths). A Reserved marker is returned as a header, not
    // an error: the caller decides.
    ReadError read_header(Header& out) noexcept;

    // Takes the next `length` bytes (a str or bin body).
    ReadError read_body(std::uint32_t length, std::span<const std::uint8_t>& out) noexcept;

    // Skips one complete value whose header was just read, at nesting
    // `level` (the outermost value being level 1). Containers deeper than
    // MAX_DEPTH fail with DepthLimit; a reserved marker with WrongMarker.
    ReadError skip_rest(const Header& header, unsigned level) noexcept;

    // Reads and skips one complete value at nesting `level`.
    ReadError skip_value(unsigned level) noexcept;

    // The marker behind the last WrongMarker from skip_rest/skip_value.
    std::uint8_t fault_marker() const noexcept { return fault_marker_; }

private:
    bool take(std::size_t n, const std::uint8_t*& out) noexcept;

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    std::uint8_t fault_marker_ = 0;
};

}  // namespace riduridiz::wire::msgpack
