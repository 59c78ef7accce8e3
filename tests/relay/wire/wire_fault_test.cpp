// Every fault of both records, text for text.
#include <gtest/gtest.h>

#include <string>

#include "hex_bytes.h"
#include "relay/wire/wire_format.h"

namespace riduridiz::wire {
namespace {

using test::fixstr;
using test::hex;

// Feeds malformed or cut-off messages to the envelope and timecode payload decoders and compares
// the whole fault text. Each row pairs a message in hex with the text it must produce, and check()
// converts, decodes and compares it. The small builders start from a well-formed record and swap
// in one bad piece, so that the fault can be traced to that piece. The rows also pin which fault
// wins when a message has several, so reordering checks in a decoder can fail tests even if it
// still rejects the same input.
struct FaultCase {
    std::string hex;
    std::string fault;
};

// The input ends where the next marker is due: an empty message, or an array or map that declares
// more items than follow.
const std::string MARKER_EOF = "IO error while reading marker: failed to fill whole buffer";
// The input ends in the fixed-size bytes right after a marker, such as a number, a length or an
// extension's type byte. "cd 01" is a 16-bit number with one of its two bytes.
const std::string DATA_EOF = "IO error while reading data: failed to fill whole buffer";
// The length is known, but the str, bin or extension content is shorter than it says. "a3 61"
// promises three bytes and has one.
const std::string BODY_EOF = "IO error while reading data: unexpected end of file";

// Envelope array with `field` in place of position `index`.
std::string envelope_with(int index, const std::string& field) {
    // Valid defaults in wire order: the str "timecode", an empty bin, 1, 0 and an empty bin.
    std::string fields[] = {"a8 74 69 6d 65 63 6f 64 65", "c4 00", "01", "00", "c4 00"};
    // The index is not checked, so it must be 0 to 4.
    fields[index] = field;
    // 0x95 opens an array of five. Rows that need a wrong count overwrite these first two
    // characters: "96" declares six elements whatever follows.
    return "95 " + fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " " + fields[4];
}

// Envelope map with a first entry `key` -> value 00, then the five fields.
std::string envelope_key(const std::string& key) {
    // 0x86 declares six entries: the key under test and the five real fields. The tested key comes
    // first, so its fault is met before any other entry is read. No separator is needed after a
    // fixstr call, as its result ends in a space.
    return "86 " + key + " 00 " + fixstr("Type") + fixstr("timecode") + fixstr("Hash") + "c4 00 " +
           fixstr("Total") + "01 " + fixstr("Order") + "00 " + fixstr("Data") + "c4 00";
}

// Payload array with `field` in place of position `index`.
std::string payload_with(int index, const std::string& field) {
    // Valid defaults: 1, 2, 3, 4, 0 and 0x19, which is 25. The last field is an f64, yet an
    // integer is accepted there.
    std::string fields[] = {"01", "02", "03", "04", "00", "19"};
    // As in envelope_with, the caller must keep the index in range, here 0 to 5.
    fields[index] = field;
    // 0x96 opens an array of six, matching the number of defaults. A replacement may span several
    // bytes but should still be one element unless the row wants a count mismatch.
    std::string h = "96";
    for (const auto& f : fields) h += " " + f;
    return h;
}

// The flag picks the decoder, since both record types share the same table layout.
void check(const FaultCase& c, bool envelope) {
    // Many rows run through this one function, so the hex is attached to a failure to show which
    // row it was.
    SCOPED_TRACE(c.hex);
    // A typing error in a row's hex throws here and fails the test, so it cannot pass for a
    // decoder fault.
    const auto bytes = hex(c.hex);
    const std::string fault =
        envelope ? fault_of(decode_envelope(bytes)) : fault_of(decode_timecode_payload(bytes));
    // A mismatch is recorded without stopping, so the remaining rows of the table still run.
    EXPECT_EQ(fault, c.fault);
}

// Fields are judged in the order they arrive. An array of three whose second element is nil
// reports the nil, not the short count, because the count matters only once the decoder needs a
// fourth element. With too many elements, the five fields are read first and the surplus is then
// reported from the declared count: a message that declares six but holds five gives the same text
// as one that really holds six.
TEST(WireFaults, EnvelopeRecord) {
    // Some rows depend on less obvious rules. A bin in place of the record is read as a sequence
    // of small integers, so "c4 02 07 08" fails on 7 where a string is due. A map key may be a
    // field's position, given as an unsigned integer, or its name, given as str or bin: key 00
    // after "Type" is therefore a duplicate, reported before the nil behind it is read. A key in a
    // signed format is refused even when positive, as "d0 01" shows. Unknown keys are skipped, but
    // their values must still be well formed.
    const FaultCase cases[] = {
        // Truncation.
        {"", MARKER_EOF},
        {"95", MARKER_EOF},
        {"95 a8 74 69 6d 65", BODY_EOF},
        {"95 d9", DATA_EOF},
        {"95 db ff ff ff ff 74", BODY_EOF},  // huge length, nothing allocated
        {"95 a8 74 69 6d 65 63 6f 64 65 c4 00 cd 01", DATA_EOF},
        {"95 a8 74 69 6d 65 63 6f 64 65 dd ff ff ff ff 01", MARKER_EOF},
        {"95 a8 74 69 6d 65 63 6f 64 65 c6 7f ff ff ff 01 02", BODY_EOF},
        {"95 a8 74 69 6d 65 63 6f 64 65 c6 00 00", DATA_EOF},
        // Array form counts.
        {"93 a8 74 69 6d 65 63 6f 64 65 c4 00 01", "invalid length 3, expected struct Envelope with 5 elements"},
        {"90", "invalid length 0, expected struct Envelope with 5 elements"},
        {envelope_with(4, "c4 00 c0").replace(0, 2, "96"), "array had incorrect length, expected 5"},
        {envelope_with(4, "c4 00").replace(0, 2, "96"), "array had incorrect length, expected 5"},
        {"93 a8 74 69 6d 65 63 6f 64 65 c0", "invalid type: unit value, expected byte array"},
        // Not a record.
        {"c0", "invalid type: unit value, expected struct Envelope"},
        {"c2", "invalid type: boolean `false`, expected struct Envelope"},
        {"05", "invalid type: integer `5`, expected struct Envelope"},
        {"ff", "invalid type: integer `-1`, expected struct Envelope"},
        {"d0 05", "invalid type: integer `5`, expected struct Envelope"},
        {"cf ff ff ff ff ff ff ff ff", "invalid type: integer `18446744073709551615`, expected struct Envelope"},
        {"d3 80 00 00 00 00 00 00 00", "invalid type: integer `-9223372036854775808`, expected struct Envelope"},
        {"cb 40 04 00 00 00 00 00 00", "invalid type: floating point `2.5`, expected struct Envelope"},
        {"ca 3f 80 00 00", "invalid type: floating point `1.0`, expected struct Envelope"},
        {"a3 61 62 63", "invalid type: string \"abc\", expected struct Envelope"},
        {"a8 22 5c 0a 0d 09 00 1b 7f", "invalid type: string \"\\\"\\\\\\n\\r\\t\\0\\u{1b}\\u{7f}\", expected struct Envelope"},
        {"a2 de b2 fd", "invalid type: string \"\\u{7b2}\", expected struct Envelope"},  // unassigned
        {"a4 65 cc 81 21", "invalid type: string \"e\\u{301}!\", expected struct Envelope"},  // a grapheme extender
        {"a8 e2 80 8b c2 a0 ee 80 80", "invalid type: string \"\\u{200b}\\u{a0}\\u{e000}\", expected struct Envelope"},
        {"a1 ff", "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
        {"d4 01 02", "invalid type: newtype struct, expected struct Envelope"},
        {"c7 05 01", "invalid type: newtype struct, expected struct Envelope"},
        {"c4 00", "invalid length 0, expected struct Envelope with 5 elements"},
        {"c4 02 07 08", "invalid type: integer `7`, expected a string"},
        {"c4 03 07", BODY_EOF},
        {"c1", "wrong msgpack marker reserved (0xc1)"},
        // Map form.
        {"80", "missing field `Type`"},
        {"84 " + fixstr("Type") + fixstr("timecode") + fixstr("Total") + "01 " + fixstr("Order") + "00 " +
             fixstr("Data") + "c4 00",
         "missing field `Hash`"},
        {"82 " + fixstr("Type") + fixstr("a") + fixstr("Type") + fixstr("b"), "duplicate field `Type`"},
        {"82 " + fixstr("Type") + fixstr("a") + "00 c0", "duplicate field `Type`"},  // before the value is read
        {"82 " + fixstr("Data") + "c4 00 c4 04 44 61 74 61 c4 00", "duplicate field `Data`"},
        {"81 " + fixstr("Type"), MARKER_EOF},
        {"83 " + fixstr("Type") + fixstr("a"), MARKER_EOF},
        {envelope_key("ff"), "invalid type: integer `-1`, expected field identifier"},
        {envelope_key("d0 01"), "invalid type: integer `1`, expected field identifier"},
        {envelope_key("ca 3f c0 00 00"), "invalid type: floating point `1.5`, expected field identifier"},
        {envelope_key("c0"), "invalid type: unit value, expected field identifier"},
        {envelope_key("c3"), "invalid type: boolean `true`, expected field identifier"},
        {envelope_key("90"), "invalid type: sequence, expected field identifier"},
        {envelope_key("80"), "invalid type: map, expected field identifier"},
        {envelope_key("d4 00 00"), "invalid type: newtype struct, expected field identifier"},
        {envelope_key("c1"), "wrong msgpack marker reserved (0xc1)"},
        // Unrecognised keys: their values are read, whatever they are.
        {"81 " + fixstr("V") + "c1", "wrong msgpack marker reserved (0xc1)"},
        {"81 " + fixstr("V") + "92 01 c1", "wrong msgpack marker reserved (0xc1)"},
        {"81 " + fixstr("V") + "a3 61", BODY_EOF},
        {"81 " + fixstr("V") + "d4", DATA_EOF},
        {"81 " + fixstr("V") + "d5 01 00", BODY_EOF},
        {"81 " + fixstr("V") + "c8 00", DATA_EOF},
        {"81 " + fixstr("V") + "92 01", MARKER_EOF},
        {"81 07 de 00 01 01", MARKER_EOF},
        // "Total" / "Order".
        {envelope_with(2, "cf 00 00 00 01 00 00 00 00"), "invalid value: integer `4294967296`, expected u32"},
        {envelope_with(3, "ff"), "invalid value: integer `-1`, expected u32"},
        {envelope_with(3, "d3 ff ff ff ff ff ff ff ff"), "invalid value: integer `-1`, expected u32"},
        {envelope_with(2, "c0"), "invalid type: unit value, expected u32"},
        {envelope_with(2, "c3"), "invalid type: boolean `true`, expected u32"},
        {envelope_with(2, "cb 3f f0 00 00 00 00 00 00"), "invalid type: floating point `1.0`, expected u32"},
        {envelope_with(2, "a1 41"), "wrong msgpack marker fixstr (0xa1)"},
        {envelope_with(2, "a5"), "wrong msgpack marker fixstr (0xa5)"},  // nothing after the marker is read
        {envelope_with(2, "c4 00"), "wrong msgpack marker bin 8 (0xc4)"},
        {envelope_with(2, "90"), "wrong msgpack marker fixarray (0x90)"},
        {envelope_with(2, "dc 00 00"), "wrong msgpack marker array 16 (0xdc)"},
        {envelope_with(3, "80"), "wrong msgpack marker fixmap (0x80)"},
        {envelope_with(3, "d4 00 00"), "wrong msgpack marker fixext 1 (0xd4)"},
        {envelope_with(3, "c1"), "wrong msgpack marker reserved (0xc1)"},
        // "Type".
        {envelope_with(0, "c0"), "invalid type: unit value, expected a string"},
        {envelope_with(0, "c2"), "invalid type: boolean `false`, expected a string"},
        {envelope_with(0, "05"), "invalid type: integer `5`, expected a string"},
        {envelope_with(0, "cb 40 04 00 00 00 00 00 00"), "invalid type: floating point `2.5`, expected a string"},
        {envelope_with(0, "91 a1 61"), "invalid type: sequence, expected a string"},
        {envelope_with(0, "80"), "invalid type: map, expected a string"},
        {envelope_with(0, "d4 00 00"), "invalid type: newtype struct, expected a string"},
        {envelope_with(0, "c4 01 ff"), "invalid value: byte array, expected a string"},
        {envelope_with(0, "a2 c3 28"), "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
        {envelope_with(0, "a4 61 ed a0 80"),  // a surrogate
         "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 1"},
        {envelope_with(0, "a3 61 e2 82"), "string found to be invalid utf8: incomplete utf-8 byte sequence from index 1"},
        {envelope_with(0, "a4 f0 9f 98 41"), "string found to be invalid utf8: invalid utf-8 sequence of 3 bytes from index 0"},
        // "Hash" / "Data".
        {envelope_with(1, "c0"), "invalid type: unit value, expected byte array"},
        {envelope_with(1, "c3"), "invalid type: boolean `true`, expected byte array"},
        {envelope_with(1, "05"), "invalid type: integer `5`, expected byte array"},
        {envelope_with(1, "cb 40 04 00 00 00 00 00 00"), "invalid type: floating point `2.5`, expected byte array"},
        {envelope_with(1, "80"), "invalid type: map, expected byte array"},
        {envelope_with(1, "d6 00 00 00 00 00"), "invalid type: newtype struct, expected byte array"},
        {envelope_with(1, "92 01 cd 01 2c"), "invalid value: integer `300`, expected u8"},
        {envelope_with(4, "92 01 cd 01 2c"), "invalid value: integer `300`, expected u8"},
        {envelope_with(4, "91 ff"), "invalid value: integer `-1`, expected u8"},
        {envelope_with(4, "91 cb 3f f0 00 00 00 00 00 00"), "invalid type: floating point `1.0`, expected u8"},
        {envelope_with(4, "91 c0"), "invalid type: unit value, expected u8"},
        {envelope_with(4, "91 a1 61"), "wrong msgpack marker fixstr (0xa1)"},
        {envelope_with(4, "91 90"), "wrong msgpack marker fixarray (0x90)"},
        {envelope_with(4, "93 01"), MARKER_EOF},
        {envelope_with(4, "c4 10 01"), BODY_EOF},
    };
    // True selects the envelope decoder. Each row is decoded from its own fresh bytes, so the
    // order of rows has no effect.
    for (const auto& c : cases) check(c, true);
}

// The payload follows the envelope's rules with numeric fields throughout. An integer that does
// not fit is an invalid value, while nil, a boolean or a float in an integer field is an invalid
// type. Strs, bins, arrays and extensions are instead reported by their marker.
TEST(WireFaults, TimecodePayloadRecord) {
    // "c4 03 01 02 03" fills the first three fields from the bin's bytes and then runs out, hence
    // "invalid length 3". In "82 05 19" followed by "fps", key 05 already names position 5, which
    // is fps, so the named key is a duplicate. A map that stops after hour, minute and second
    // reports the first absent field, frame. "cd 01 00" is 256, one more than a u8 can hold.
    const FaultCase cases[] = {
        {"", MARKER_EOF},
        {"93 01 02 03", "invalid length 3, expected struct TimecodePayload with 6 elements"},
        {"90", "invalid length 0, expected struct TimecodePayload with 6 elements"},
        {"97 01 02 03 04 00 19 00", "array had incorrect length, expected 6"},
        {"dc 00 07 01 02 03 04 00 19", "array had incorrect length, expected 6"},
        {"96 01 02 03 04 00 cb 40 39", DATA_EOF},
        {"96 01 02 03", MARKER_EOF},
        {payload_with(0, "cd 01 00"), "invalid value: integer `256`, expected u8"},
        {payload_with(0, "ff"), "invalid value: integer `-1`, expected u8"},
        {payload_with(3, "d1 01 00"), "invalid value: integer `256`, expected u8"},
        {payload_with(0, "cb 3f f0 00 00 00 00 00 00"), "invalid type: floating point `1.0`, expected u8"},
        {payload_with(1, "c0"), "invalid type: unit value, expected u8"},
        {payload_with(2, "a1 31"), "wrong msgpack marker fixstr (0xa1)"},
        {payload_with(4, "cf 00 00 00 01 00 00 00 00"), "invalid value: integer `4294967296`, expected u32"},
        {payload_with(4, "ca 00 00 00 00"), "invalid type: floating point `0.0`, expected u32"},
        {payload_with(5, "c0"), "invalid type: unit value, expected f64"},
        {payload_with(5, "c2"), "invalid type: boolean `false`, expected f64"},
        {payload_with(5, "a2 32 35"), "wrong msgpack marker fixstr (0xa2)"},
        {payload_with(5, "c4 01 19"), "wrong msgpack marker bin 8 (0xc4)"},
        {payload_with(5, "91 19"), "wrong msgpack marker fixarray (0x91)"},
        {payload_with(5, "d7 00 00 00 00 00 00 00 00 00"), "wrong msgpack marker fixext 8 (0xd7)"},
        {"c4 03 01 02 03", "invalid length 3, expected struct TimecodePayload with 6 elements"},
        {"c4 00", "invalid length 0, expected struct TimecodePayload with 6 elements"},
        {"c0", "invalid type: unit value, expected struct TimecodePayload"},
        {"19", "invalid type: integer `25`, expected struct TimecodePayload"},
        {"a8 74 69 6d 65 63 6f 64 65", "invalid type: string \"timecode\", expected struct TimecodePayload"},
        {"c7 00 05", "invalid type: newtype struct, expected struct TimecodePayload"},
        {"83 " + fixstr("hour") + "01 " + fixstr("minute") + "02 " + fixstr("second") + "03",
         "missing field `frame`"},
        {"85 " + fixstr("hour") + "01 " + fixstr("minute") + "02 " + fixstr("second") + "03 " +
             fixstr("frame") + "04 " + fixstr("hour") + "01",
         "duplicate field `hour`"},
        {"82 05 19 " + fixstr("fps") + "19", "duplicate field `fps`"},
        {"81 " + fixstr("fps") + "c0", "invalid type: unit value, expected f64"},
        {"81 ff 00", "invalid type: integer `-1`, expected field identifier"},
    };
    // False selects the payload decoder, whose expected texts name struct TimecodePayload and its
    // six elements.
    for (const auto& c : cases) check(c, false);
}

// Where a number is expected, a str, bin, array, map or extension marker is
// the fault by itself, even when the length that would follow it is cut
// off. Elsewhere the length is read first.
TEST(WireFaults, NumberFieldsJudgeTheMarkerBeforeItsLength) {
    // With both leading fields valid, whatever is appended to this prefix is judged as "Total"
    // first, then as "Order".
    const std::string typed = "a8 74 69 6d 65 63 6f 64 65 c4 00";  // "Type" and "Hash"
    // These rows end at the marker or partway through its length. In the first, five good fields
    // are followed by a lone d9 where fps is due: reading the length first would give DATA_EOF,
    // but the marker alone already decides the fault. In "81 a3 66 70 73 c6 00" the same holds for
    // a map value, with one of the four length bytes present. The closing row is the contrast: cb
    // is a valid marker for a number, so its missing bytes count as truncation.
    const FaultCase payloads[] = {
        {"96 01 02 03 04 00 d9", "wrong msgpack marker str 8 (0xd9)"},
        {"96 01 02 03 04 00 da 00", "wrong msgpack marker str 16 (0xda)"},
        {"96 01 02 03 04 db 00 00 00", "wrong msgpack marker str 32 (0xdb)"},
        {"96 01 02 03 c5 01", "wrong msgpack marker bin 16 (0xc5)"},
        {"94 01 02 dd", "wrong msgpack marker array 32 (0xdd)"},
        {"91 de", "wrong msgpack marker map 16 (0xde)"},
        {"96 01 02 03 04 00 c7", "wrong msgpack marker ext 8 (0xc7)"},
        {"96 01 02 03 04 00 c9 00 00", "wrong msgpack marker ext 32 (0xc9)"},
        {"81 a3 66 70 73 c6 00", "wrong msgpack marker bin 32 (0xc6)"},
        // A number whose own bytes are cut off is still a truncation.
        {"96 01 02 03 04 00 cb 40", DATA_EOF},
    };
    for (const auto& c : payloads) check(c, false);
    // The first three rows apply the rule to "Order", "Total" and an element of a "Hash" sent as
    // an array. The others show the opposite order: d9 is acceptable for "Type", so the decoder
    // goes on to its length and finds the input cut off. The same happens for a bin in "Hash", a
    // str used as a map key and an array 16 header for the whole record.
    const FaultCase envelopes[] = {
        {"95 " + typed + " 01 df 00", "wrong msgpack marker map 32 (0xdf)"},
        {"95 " + typed + " c8", "wrong msgpack marker ext 16 (0xc8)"},
        {"95 a8 74 69 6d 65 63 6f 64 65 92 01 dc", "wrong msgpack marker array 16 (0xdc)"},  // a "Hash" element
        // Text and byte fields, keys and the record read the length first.
        {"95 d9", DATA_EOF},
        {"95 a8 74 69 6d 65 63 6f 64 65 c5 00", DATA_EOF},
        {"81 da", DATA_EOF},
        {"dc 00", DATA_EOF},
    };
    for (const auto& c : envelopes) check(c, true);
}

// Float values in fault texts: the shortest digits that read back, and when
// two candidates are equally near, the one away from zero.
TEST(WireFaults, FloatDigitsBreakExactTiesAwayFromZero) {
    // The first value is exactly 1 + 2^-17 = 1.00000762939453125. Sixteen decimals are enough to
    // identify it, and ...5312 and ...5313 are equally near; rounding half to even would pick 2,
    // while the expected text ends in 3. The negative row mirrors this. The float 32 row widens
    // exactly to 22.1063385009765625, again a tie. The fourth value ends in .375, where both rules
    // give .38, which catches an implementation that simply prefers the odd digit. The last row is
    // no tie and checks that 0.1 stays short.
    const FaultCase cases[] = {
        {payload_with(0, "cb 3f f0 00 08 00 00 00 00"), "invalid type: floating point `1.0000076293945313`, expected u8"},
        {payload_with(0, "cb bf f0 00 08 00 00 00 00"), "invalid type: floating point `-1.0000076293945313`, expected u8"},
        {payload_with(2, "ca 41 b0 d9 c8"), "invalid type: floating point `22.106338500976563`, expected u8"},
        {payload_with(4, "cb 42 eb 50 41 78 90 f7 6c"),  // a tie whose even candidate is the upper one
         "invalid type: floating point `240252078032827.38`, expected u32"},
        {payload_with(4, "cb 3f b9 99 99 99 99 99 9a"), "invalid type: floating point `0.1`, expected u32"},
    };
    // The values pass through the payload decoder, so this covers reading the float bytes as well
    // as printing them. They are placed in integer fields because a float is a fault there and its
    // digits then appear in the text.
    for (const auto& c : cases) check(c, false);
}

}  // namespace
}  // namespace riduridiz::wire
