// Decoding of the two MessagePack records, Envelope and TimecodePayload, in
// array or map form, with the exact fault texts. One table-driven decoder
// serves both records.
#include <algorithm>
#include <array>
#include <string_view>

#include "relay/wire/fault_text.h"
#include "relay/wire/msgpack_reader.h"
#include "relay/wire/wire_format.h"

namespace riduridiz::wire {

namespace {

using msgpack::Header;
using msgpack::Kind;
using msgpack::MAX_DEPTH;
using msgpack::ReadError;
using msgpack::Reader;

enum class FieldType : std::uint8_t { Text, Bytes, U8, U32, F64 };

struct FieldInfo {
    std::string_view name;
    FieldType type;
};

struct RecordInfo {
    std::string_view expecting;      // "struct Envelope"
    std::string_view with_elements;  // "struct Envelope with 5 elements"
    // The order carries meaning: an index here is the element's position in array form, the
    // integer key in map form and the slot in the decoder's targets.
    std::span<const FieldInfo> fields;
    std::size_t required;  // the first `required` fields are required
};

constexpr FieldInfo ENVELOPE_FIELDS[] = {
    {"Type", FieldType::Text}, {"Hash", FieldType::Bytes}, {"Total", FieldType::U32},
    {"Order", FieldType::U32}, {"Data", FieldType::Bytes},
};
constexpr RecordInfo ENVELOPE_RECORD{"struct Envelope", "struct Envelope with 5 elements",
                                     ENVELOPE_FIELDS, 5};

// The first four fields are required. ts23 and fps may be absent, and then keep the values the
// TimecodePayload was constructed with.
constexpr FieldInfo PAYLOAD_FIELDS[] = {
    {"hour", FieldType::U8},   {"minute", FieldType::U8}, {"second", FieldType::U8},
    {"frame", FieldType::U8},  {"ts23", FieldType::U32},  {"fps", FieldType::F64},
};
constexpr RecordInfo PAYLOAD_RECORD{"struct TimecodePayload",
                                    "struct TimecodePayload with 6 elements", PAYLOAD_FIELDS, 4};

// Size of the seen array in decode_map, which is indexed without a check, so it must be at least
// the length of the longest field table.
constexpr std::size_t MAX_FIELDS = 6;

// Where a decoded field goes; the member matching the field's type is set.
struct FieldTarget {
    // Borrowed pointers, dereferenced without a null check: a target whose set member does not
    // match the FieldType at the same index would be a null dereference.
    std::string* text = nullptr;
    std::vector<std::uint8_t>* bytes = nullptr;
    std::uint8_t* u8 = nullptr;
    std::uint32_t* u32 = nullptr;
    double* f64 = nullptr;
};

// Meant for the numeric types; Text and Bytes would fall into the default and read as "f64".
std::string_view number_name(FieldType type) {
    switch (type) {
    case FieldType::U8: return "u8";
    case FieldType::U32: return "u32";
    default: return "f64";
    }
}

// A view of the same bytes, neither copied nor checked for UTF-8.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Decodes one input once. The first step that fails stores its text in fault_ and returns false,
// and the callers pass that false straight up, so the first fault met is the one reported. Fields
// are written as they are read, so after a failure the targets may be partly filled and must be
// discarded. The input, the record table and the targets are borrowed and must outlive the
// decoder.
class RecordDecoder {
public:
    RecordDecoder(std::span<const std::uint8_t> bytes, const RecordInfo& record,
                  std::span<const FieldTarget> targets)
        : reader_(bytes), record_(record), targets_(targets) {}

    // Decodes the record; on failure fault() holds the text.
    bool decode();
    std::string take_fault() { return std::move(fault_); }

private:
    // Both overloads return false so that a check can end with `return fail(...)`. The marker
    // affects the text only for WrongMarker.
    bool fail(ReadError e, std::uint8_t marker) {
        fault_ = msgpack::read_error_text(e, marker);
        return false;
    }
    bool fail(std::string text) {
        fault_ = std::move(text);
        return false;
    }
    bool read_header(Header& h) {
        const ReadError e = reader_.read_header(h);
        return e == ReadError::None || fail(e, h.marker);
    }
    bool read_body(const Header& h, std::span<const std::uint8_t>& body) {
        const ReadError e = reader_.read_body(h.length, body);
        return e == ReadError::None || fail(e, h.marker);
    }
    // The offending marker may lie deep inside the skipped value, so it is asked of the reader
    // rather than taken from a header here.
    bool skip_value(unsigned level) {
        const ReadError e = reader_.skip_value(level);
        return e == ReadError::None || fail(e, reader_.fault_marker());
    }

    // The unexpected-value name of a header whose body (str) has been read.
    static std::string unexpected(const Header& h, std::span<const std::uint8_t> body = {});
    // A container at `level` beyond the depth allowance.
    bool too_deep(const Header& h, unsigned level) {
        // Str and Bin hold no nested values, so they do not count towards the depth.
        return (h.kind == Kind::Array || h.kind == Kind::Map || h.kind == Kind::Ext) &&
               level > MAX_DEPTH;
    }

    bool decode_field(std::size_t index, unsigned level);
    bool decode_number(FieldType type, const FieldTarget& target);
    bool decode_text(const FieldTarget& target, unsigned level);
    bool decode_bytes(const FieldTarget& target, unsigned level);
    bool decode_array(std::uint32_t count);
    bool decode_map(std::uint32_t count);
    bool decode_bin(std::span<const std::uint8_t> body);
    // Reads a map key: index of a known field, or fields.size() for an
    // unrecognised key.
    bool decode_key(std::size_t& index);

    Reader reader_;
    const RecordInfo& record_;
    std::span<const FieldTarget> targets_;
    std::string fault_;
};

// A Str needs its body passed in, already validated, because quoting requires valid UTF-8. The
// callers turn Reserved into WrongMarker before coming here.
std::string RecordDecoder::unexpected(const Header& h, std::span<const std::uint8_t> body) {
    switch (h.kind) {
    case Kind::Nil: return std::string(UNEXPECTED_NIL);
    case Kind::Bool: return unexpected_bool(h.boolean);
    case Kind::UInt: return unexpected_unsigned(h.uint_value);
    case Kind::Int: return unexpected_signed(h.int_value);
    case Kind::Float32:
    case Kind::Float64: return unexpected_float(h.float_value);
    case Kind::Str: return unexpected_str(as_text(body));
    case Kind::Bin: return std::string(UNEXPECTED_BYTES);
    case Kind::Array: return std::string(UNEXPECTED_SEQUENCE);
    case Kind::Map: return std::string(UNEXPECTED_MAP);
    case Kind::Ext: return std::string(UNEXPECTED_EXT);
    case Kind::Reserved: break;
    }
    return {};
}

// The record is level 1 and its fields level 2. Array, map and bin can succeed; other kinds end in
// a fault. Bytes left after the record are not looked at.
bool RecordDecoder::decode() {
    constexpr unsigned level = 1;
    Header h;
    if (!read_header(h)) return false;
    std::span<const std::uint8_t> body;
    switch (h.kind) {
    case Kind::Array:
        if (too_deep(h, level)) return fail(ReadError::DepthLimit, h.marker);
        return decode_array(h.length);
    case Kind::Map:
        if (too_deep(h, level)) return fail(ReadError::DepthLimit, h.marker);
        return decode_map(h.length);
    case Kind::Bin:
        if (!read_body(h, body)) return false;
        return decode_bin(body);
    case Kind::Str:
        if (!read_body(h, body)) return false;
        // Must come before the type fault, which quotes the text and so needs valid UTF-8.
        if (!is_valid_utf8(body)) return fail("string found to be invalid utf8: " + utf8_error_text(body));
        return fail(invalid_type(unexpected(h, body), record_.expecting));
    case Kind::Ext:
        if (too_deep(h, level)) return fail(ReadError::DepthLimit, h.marker);
        // The fault needs nothing beyond the header, so the extension's type byte and body stay
        // unread.
        return fail(invalid_type(unexpected(h), record_.expecting));
    case Kind::Reserved: return fail(ReadError::WrongMarker, h.marker);
    default: return fail(invalid_type(unexpected(h), record_.expecting));
    }
}

// Elements are decoded before the count is judged, so a bad element is reported ahead of a wrong
// length.
bool RecordDecoder::decode_array(std::uint32_t count) {
    const std::size_t n_fields = record_.fields.size();
    std::size_t i = 0;
    for (; i < n_fields && i < count; ++i)
        if (!decode_field(i, 2)) return false;
    // i stopped at the smaller of count and n_fields. For the payload, a count of 3 gives "invalid
    // length 3, expected struct TimecodePayload with 6 elements", 4 is accepted with ts23 and fps
    // untouched, and 7 fails below with "array had incorrect length, expected 6".
    if (i < record_.required) return fail(invalid_length(count, record_.with_elements));
    // Elements beyond the last field are not read at all.
    if (count > n_fields) return fail(array_length_mismatch(n_fields));
    return true;
}

bool RecordDecoder::decode_map(std::uint32_t count) {
    const std::size_t n_fields = record_.fields.size();
    std::array<bool, MAX_FIELDS> seen{};
    for (std::uint32_t entry = 0; entry < count; ++entry) {
        std::size_t index = n_fields;
        if (!decode_key(index)) return false;
        if (index == n_fields) {
            // The value of an unrecognised key must still be consumed, or it would be read as the
            // next key. Such keys are not tracked in seen, so repeating one is no fault.
            if (!skip_value(2)) return false;
            continue;
        }
        // Tested before the value is read, so a repeated field is reported as a duplicate even if
        // its second value is malformed.
        if (seen[index]) return fail(duplicate_field(record_.fields[index].name));
        if (!decode_field(index, 2)) return false;
        seen[index] = true;
    }
    // Reports the first gap in table order, whatever the order of the entries: a payload map
    // without minute and frame yields "missing field `minute`".
    for (std::size_t i = 0; i < record_.required; ++i)
        if (!seen[i]) return fail(missing_field(record_.fields[i].name));
    return true;
}

bool RecordDecoder::decode_bin(std::span<const std::uint8_t> body) {
    // A bin in place of a record reads like an array of its bytes, each an
    // unsigned integer, one per field in position order; extra bytes are
    // ignored.
    const std::size_t n_fields = record_.fields.size();
    std::size_t i = 0;
    // For the payload, the body 0a 14 1e 05 sets hour 10, minute 20, second 30 and frame 5, and
    // leaves ts23 and fps alone. An Envelope starts with a Text field, so a non-empty bin fails on
    // its first byte and an empty one fails the length check below.
    for (; i < n_fields && i < body.size(); ++i) {
        const std::uint8_t b = body[i];
        const FieldTarget& t = targets_[i];
        switch (record_.fields[i].type) {
        case FieldType::Text:
            return fail(invalid_type(unexpected_unsigned(b), "a string"));
        case FieldType::Bytes:
            return fail(invalid_type(unexpected_unsigned(b), "byte array"));
        case FieldType::U8: *t.u8 = b; break;
        case FieldType::U32: *t.u32 = b; break;
        case FieldType::F64: *t.f64 = b; break;
        }
    }
    if (i < record_.required) return fail(invalid_length(body.size(), record_.with_elements));
    return true;
}

bool RecordDecoder::decode_key(std::size_t& index) {
    constexpr unsigned level = 2;
    const std::size_t n_fields = record_.fields.size();
    Header h;
    if (!read_header(h)) return false;
    std::span<const std::uint8_t> body;
    switch (h.kind) {
    case Kind::UInt:
        // Compared in 64 bits before narrowing, so a huge key cannot wrap to a valid index. In a
        // payload map the key 2 means second. The same number in a signed encoding (0xd0 0x02) is
        // Kind::Int and is refused below.
        index = h.uint_value < n_fields ? static_cast<std::size_t>(h.uint_value) : n_fields;
        return true;
    case Kind::Str:
    case Kind::Bin: {
        if (!read_body(h, body)) return false;
        // Names are compared byte for byte, with no UTF-8 check: a malformed or differently cased
        // name is just an unrecognised key.
        const std::string_view name = as_text(body);
        index = n_fields;
        for (std::size_t i = 0; i < n_fields; ++i)
            if (record_.fields[i].name == name) index = i;
        return true;
    }
    case Kind::Reserved: return fail(ReadError::WrongMarker, h.marker);
    default:
        if (too_deep(h, level)) return fail(ReadError::DepthLimit, h.marker);
        return fail(invalid_type(unexpected(h), "field identifier"));
    }
}

bool RecordDecoder::decode_field(std::size_t index, unsigned level) {
    const FieldType type = record_.fields[index].type;
    const FieldTarget& target = targets_[index];
    switch (type) {
    case FieldType::Text: return decode_text(target, level);
    case FieldType::Bytes: return decode_bytes(target, level);
    // No level is passed because decode_number refuses containers by their marker, whatever their
    // depth.
    default: return decode_number(type, target);
    }
}

bool RecordDecoder::decode_number(FieldType type, const FieldTarget& t) {
    // A str, bin, array, map, extension or reserved marker is the fault by
    // itself: nothing after it is read, not even a length that is cut off.
    if (std::uint8_t marker = 0; reader_.peek_marker(marker)) {
        switch (msgpack::marker_kind(marker)) {
        case Kind::Str:
        case Kind::Bin:
        case Kind::Array:
        case Kind::Map:
        case Kind::Ext:
        case Kind::Reserved: return fail(ReadError::WrongMarker, marker);
        default: break;
        }
    }
    // With no byte left the peek above fails, and this read then reports the missing marker.
    Header h;
    if (!read_header(h)) return false;
    const std::string_view expected = number_name(type);
    switch (h.kind) {
    case Kind::UInt: {
        // The range is checked before the cast, which would otherwise drop high bits: 300 for a U8
        // fails with "invalid value: integer `300`, expected u8". An F64 takes integers too,
        // rounded to the nearest double above 2^53.
        const std::uint64_t v = h.uint_value;
        if (type == FieldType::F64) {
            *t.f64 = static_cast<double>(v);
        } else if (type == FieldType::U8) {
            if (v > 0xff) return fail(invalid_value(unexpected_unsigned(v), expected));
            *t.u8 = static_cast<std::uint8_t>(v);
        } else {
            if (v > 0xffff'ffff) return fail(invalid_value(unexpected_unsigned(v), expected));
            *t.u32 = static_cast<std::uint32_t>(v);
        }
        return true;
    }
    case Kind::Int: {
        // A signed encoding is accepted if the value fits: 0xd0 0x05 is 5 for a U8. The marker
        // 0xff is -1, which fails for U8 and U32 but becomes -1.0 for F64.
        const std::int64_t v = h.int_value;
        if (type == FieldType::F64) {
            *t.f64 = static_cast<double>(v);
        } else if (type == FieldType::U8) {
            if (v < 0 || v > 0xff) return fail(invalid_value(unexpected_signed(v), expected));
            *t.u8 = static_cast<std::uint8_t>(v);
        } else {
            if (v < 0 || v > 0xffff'ffff) return fail(invalid_value(unexpected_signed(v), expected));
            *t.u32 = static_cast<std::uint32_t>(v);
        }
        return true;
    }
    case Kind::Float32:
    case Kind::Float64:
        // Integer fields refuse floats even when whole: 5.0 gives "invalid type: floating point
        // `5.0`, expected u8".
        if (type != FieldType::F64) return fail(invalid_type(unexpected(h), expected));
        *t.f64 = h.float_value;
        return true;
    case Kind::Nil:
    case Kind::Bool: return fail(invalid_type(unexpected(h), expected));
    default: return fail(ReadError::WrongMarker, h.marker);  // turned away above
    }
}

bool RecordDecoder::decode_text(const FieldTarget& t, unsigned level) {
    Header h;
    if (!read_header(h)) return false;
    std::span<const std::uint8_t> body;
    switch (h.kind) {
    case Kind::Str:
        if (!read_body(h, body)) return false;
        if (!is_valid_utf8(body)) return fail("string found to be invalid utf8: " + utf8_error_text(body));
        t.text->assign(as_text(body));
        return true;
    case Kind::Bin:
        if (!read_body(h, body)) return false;
        // Bin is accepted as text if it is valid UTF-8, but its fault differs from that of a Str:
        // it names the byte array and gives no position.
        if (!is_valid_utf8(body)) return fail(invalid_value(UNEXPECTED_BYTES, "a string"));
        t.text->assign(as_text(body));
        return true;
    case Kind::Reserved: return fail(ReadError::WrongMarker, h.marker);
    default:
        if (too_deep(h, level)) return fail(ReadError::DepthLimit, h.marker);
        return fail(invalid_type(unexpected(h), "a string"));
    }
}

bool RecordDecoder::decode_bytes(const FieldTarget& t, unsigned level) {
    Header h;
    if (!read_header(h)) return false;
    std::span<const std::uint8_t> body;
    switch (h.kind) {
    case Kind::Str:
    case Kind::Bin:
        if (!read_body(h, body)) return false;
        // A Str is taken here as raw bytes, so it need not be valid UTF-8.
        t.bytes->assign(body.begin(), body.end());
        return true;
    case Kind::Array: {
        if (too_deep(h, level)) return fail(ReadError::DepthLimit, h.marker);
        // Every element takes at least one byte: never reserve more than
        // what is left.
        t.bytes->clear();
        t.bytes->reserve(std::min<std::size_t>(h.length, reader_.remaining()));
        std::uint8_t b = 0;
        // Lets decode_number serve for the elements by pointing its U8 target at b. The array [1,
        // 2, 255] becomes the bytes 01 02 ff, while an element 256 fails as an invalid u8.
        const FieldTarget element{.u8 = &b};
        for (std::uint32_t i = 0; i < h.length; ++i) {
            if (!decode_number(FieldType::U8, element)) return false;
            t.bytes->push_back(b);
        }
        return true;
    }
    case Kind::Reserved: return fail(ReadError::WrongMarker, h.marker);
    default:
        if (too_deep(h, level)) return fail(ReadError::DepthLimit, h.marker);
        return fail(invalid_type(unexpected(h), "byte array"));
    }
}

}  // namespace

WireResult<Envelope> decode_envelope(std::span<const std::uint8_t> bytes) {
    Envelope env;
    // Must follow the order and types of ENVELOPE_FIELDS, since the decoder writes field i through
    // entry i.
    const FieldTarget targets[] = {
        {.text = &env.type}, {.bytes = &env.hash}, {.u32 = &env.total},
        {.u32 = &env.order}, {.bytes = &env.data},
    };
    RecordDecoder decoder(bytes, ENVELOPE_RECORD, targets);
    if (!decoder.decode()) return Failure(WireFault{decoder.take_fault()});
    return env;
}

WireResult<TimecodePayload> decode_timecode_payload(std::span<const std::uint8_t> bytes) {
    TimecodePayload payload;
    // Paired by index with PAYLOAD_FIELDS: a swap of two U8 entries would compile and silently
    // exchange their values.
    const FieldTarget targets[] = {
        {.u8 = &payload.hour}, {.u8 = &payload.minute}, {.u8 = &payload.second},
        {.u8 = &payload.frame}, {.u32 = &payload.ts23}, {.f64 = &payload.fps},
    };
    RecordDecoder decoder(bytes, PAYLOAD_RECORD, targets);
    if (!decoder.decode()) return Failure(WireFault{decoder.take_fault()});
    return payload;
}

}  // namespace riduridiz::wire
