// Datagram classification, the worked encodings of both records, the
// accepted MessagePack forms and the probe.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <variant>

#include "hex_bytes.h"
#include "relay/wire/wire_encode.h"
#include "relay/wire/wire_format.h"

namespace riduridiz::wire {
namespace {

using test::fixstr;
using test::hex;

// 0x96 opens an array of six; cb introduces a big-endian double, and 40 39 followed by six zero
// bytes is 25.0. That makes 6 + 9 = 15 bytes, the 0f length given wherever these bytes are
// embedded as a bin.
const std::string PAYLOAD_ARRAY = "96 01 02 03 04 00 cb 40 39 00 00 00 00 00 00";
// 0x86 opens six pairs. Each key is a short string whose marker carries its length, so a4 precedes
// the four bytes of "hour" and a6 the six of "minute".
const std::string PAYLOAD_MAP =
    "86 a4 68 6f 75 72 01 a6 6d 69 6e 75 74 65 02 a6 73 65 63 6f 6e 64 03 a5 66 72 61 6d 65 04 "
    "a4 74 73 32 33 00 a3 66 70 73 cb 40 39 00 00 00 00 00 00";
// The leading 01 is the datagram tag, not MessagePack. The record starts at 95, an array of five:
// the type text, an empty bin (c4 00), total 1, order 0, and a bin of 15 bytes holding the
// payload.
const std::string DATAGRAM_ARRAY =
    "01 95 a8 74 69 6d 65 63 6f 64 65 c4 00 01 00 c4 0f 96 01 02 03 04 00 cb 40 39 00 00 00 00 00 00";
const std::string DATAGRAM_MAP =
    "01 85 a4 54 79 70 65 a8 74 69 6d 65 63 6f 64 65 a4 48 61 73 68 c4 00 a5 54 6f 74 61 6c 01 a5 "
    "4f 72 64 65 72 00 a4 44 61 74 61 c4 0f 96 01 02 03 04 00 cb 40 39 00 00 00 00 00 00";

const TimecodePayload EXAMPLE_PAYLOAD{1, 2, 3, 4, 0, 25.0};

// The hash is left at its default, which has to compare equal to the empty bin c4 00 in the
// encoded examples.
Envelope example_envelope() {
    Envelope env;
    env.type = "timecode";
    env.total = 1;
    env.order = 0;
    env.data = hex(PAYLOAD_ARRAY);
    return env;
}

// The envelope datagram's full road: classify, decode both records.
TimecodePayload timecode_of(const std::vector<std::uint8_t>& datagram) {
    const Datagram d = classify_datagram(datagram);
    const auto* body = std::get_if<EnvelopeBody>(&d);
    // ASSERT macros work only in functions returning void, so each step here is an EXPECT followed
    // by an explicit return. The default payload then also fails the comparison in the caller.
    EXPECT_NE(body, nullptr);
    if (!body) return {};
    const auto env = decode_envelope(body->bytes);
    EXPECT_TRUE(env.has_value()) << fault_of(env);
    if (!env) return {};
    EXPECT_TRUE(env->is_timecode());
    const auto payload = decode_timecode_payload(env->data);
    EXPECT_TRUE(payload.has_value()) << fault_of(payload);
    return payload ? *payload : TimecodePayload{};
}

TEST(WireExamples, PayloadInArrayAndMapForm) {
    EXPECT_EQ(hex(PAYLOAD_ARRAY).size(), 15u);
    EXPECT_EQ(hex(PAYLOAD_MAP).size(), 49u);
    for (const auto& form : {PAYLOAD_ARRAY, PAYLOAD_MAP}) {
        const auto p = decode_timecode_payload(hex(form));
        ASSERT_TRUE(p.has_value()) << fault_of(p);
        EXPECT_EQ(*p, EXAMPLE_PAYLOAD);
    }
    // fps as the integer 25 in place of the float.
    const auto p = decode_timecode_payload(hex("96 01 02 03 04 00 19"));
    ASSERT_TRUE(p.has_value()) << fault_of(p);
    EXPECT_EQ(*p, EXAMPLE_PAYLOAD);
}

TEST(WireExamples, EnvelopeDatagramsInArrayAndMapForm) {
    EXPECT_EQ(hex(DATAGRAM_ARRAY).size(), 32u);
    EXPECT_EQ(hex(DATAGRAM_MAP).size(), 59u);
    for (const auto& form : {DATAGRAM_ARRAY, DATAGRAM_MAP}) {
        const auto bytes = hex(form);
        // The subspan drops the tag byte, since decode_envelope starts at the record's marker. A
        // span doesn't own its bytes, so they are held in a named vector while it is read.
        const auto env = decode_envelope(std::span(bytes).subspan(1));
        ASSERT_TRUE(env.has_value()) << fault_of(env);
        EXPECT_EQ(*env, example_envelope());
        EXPECT_EQ(timecode_of(bytes), EXAMPLE_PAYLOAD);
    }
}

TEST(WireExamples, ProbeBytes) {
    // process_micros 1 000 000, empty filter.
    const std::uint32_t ticks = probe_ticks_from_micros(1'000'000);
    // One tick is 8 microseconds: 1 000 000 / 8 = 125 000 = 0x01e848. It goes out low byte first,
    // as 48 e8 01 00 after the zero tag, with four bytes for the second argument behind it.
    EXPECT_EQ(ticks, 125'000u);
    const ProbeBytes probe = encode_probe(ticks, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(probe.begin(), probe.end()), hex("00 48 e8 01 00 00 00 00 00"));
    // The reply echoing it.
    const Datagram d = classify_datagram(hex("00 48 e8 01 00 00 00 00 00"));
    ASSERT_TRUE(std::holds_alternative<ProbeReply>(d));
    EXPECT_EQ(std::get<ProbeReply>(d).ticks24(), 125'000u);
}

TEST(WireProbe, TicksAndRoundTripAreTwentyFourBit) {
    EXPECT_EQ(probe_ticks_from_micros(8ull << 24), 0u);  // wraps every 2^24 ticks
    // The division rounds down: one microsecond short of 8 * 2^24 is still tick 2^24 - 1, the last
    // before the wrap.
    EXPECT_EQ(probe_ticks_from_micros((8ull << 24) - 1), 0xff'ffffu);
    // Both arguments have bits above the low 24, and encoding drops them: 0x12abcdef becomes ef cd
    // ab 00 and 0xfffffffe becomes fe ff ff 00.
    const ProbeBytes probe = encode_probe(0x12'abcdefu, 0xff'fffffeu);
    EXPECT_EQ(std::vector<std::uint8_t>(probe.begin(), probe.end()), hex("00 ef cd ab 00 fe ff ff 00"));
    Probe read;
    ASSERT_TRUE(decode_probe(probe, read));
    EXPECT_EQ(read, (Probe{0xabcdef, 0xfffffe}));
    // Eight bytes are one too few for the tag and two 4-byte fields. The next check has the full
    // length but a tag other than 0.
    EXPECT_FALSE(decode_probe(hex("00 ef cd ab 00 fe ff ff"), read));
    EXPECT_FALSE(decode_probe(hex("01 ef cd ab 00 fe ff ff 00"), read));
}

TEST(WireClassify, EveryDatagramKind) {
    // Gives the ignore reason as a number, or -1 when the datagram was classified as something
    // else.
    auto reason = [](const std::string& h) {
        const Datagram d = classify_datagram(hex(h));
        return std::holds_alternative<Ignored>(d) ? static_cast<int>(std::get<Ignored>(d).reason) : -1;
    };
    EXPECT_EQ(reason(""), static_cast<int>(IgnoreReason::Empty));
    EXPECT_EQ(reason("00"), static_cast<int>(IgnoreReason::ShortProbeReply));
    // Eight bytes in all, so only seven after the tag: the longest probe reply that is still too
    // short.
    EXPECT_EQ(reason("00 01 02 03 04 05 06 07"), static_cast<int>(IgnoreReason::ShortProbeReply));
    EXPECT_EQ(reason("02 95"), static_cast<int>(IgnoreReason::Tag));
    EXPECT_EQ(reason("ff"), static_cast<int>(IgnoreReason::Tag));

    // 8 bytes after the tag: a reply; bytes 1..4 read whole, low 24 bits used.
    Datagram d = classify_datagram(hex("00 48 e8 01 7f 05 00 00 80"));
    ASSERT_TRUE(std::holds_alternative<ProbeReply>(d));
    // The bytes 48 e8 01 7f read low byte first give 0x7f01e848; ticks24() drops the 7f.
    EXPECT_EQ(std::get<ProbeReply>(d).ticks, 0x7f01e848u);
    EXPECT_EQ(std::get<ProbeReply>(d).ticks24(), 0x01e848u);
    // The second field keeps all 32 bits, including the top one, although encode_probe cuts its
    // own value to 24.
    EXPECT_EQ(std::get<ProbeReply>(d).value, 0x80000005u);
    d = classify_datagram(hex("00 48 e8 01 00 05 00 00 00 aa bb cc"));  // extra bytes ignored
    ASSERT_TRUE(std::holds_alternative<ProbeReply>(d));
    EXPECT_EQ(std::get<ProbeReply>(d).ticks24(), 0x01e848u);
    EXPECT_EQ(std::get<ProbeReply>(d).value, 5u);

    // Tag 1: everything after the tag, even nothing.
    const auto one = hex("01");
    d = classify_datagram(one);
    ASSERT_TRUE(std::holds_alternative<EnvelopeBody>(d));
    EXPECT_TRUE(std::get<EnvelopeBody>(d).bytes.empty());
    // A lone tag passes classification; the fault appears only when the record decoder tries to
    // read its first marker.
    EXPECT_EQ(fault_of(decode_envelope(std::get<EnvelopeBody>(d).bytes)),
              "IO error while reading marker: failed to fill whole buffer");
}

TEST(WireEnvelope, AcceptedForms) {
    const std::string type = fixstr("Type") + fixstr("timecode");
    const std::string hash = fixstr("Hash") + "c4 00 ";
    const std::string total = fixstr("Total") + "01 ";
    const std::string order = fixstr("Order") + "00 ";
    const std::string data = fixstr("Data") + "c4 0f " + PAYLOAD_ARRAY + " ";
    // The payload's bytes as an array of integers (0x96 needs the uint 8 form).
    const std::string data_ints = fixstr("Data") + "9f cc 96 01 02 03 04 00 cc cb 40 39 00 00 00 00 00 00 ";
    struct Case {
        const char* label;
        std::string hex;
    };
    // Each case must decode to the same envelope. Map headers count the extra pairs: 86 is five
    // known keys plus one, 8b five plus six. Integer keys 0 to 4 stand for the fields in array
    // order, so 5 is unknown, and so is "type", as names match by case. In the last case decoding
    // stops at the end of the record, so c1, which MessagePack never uses as a marker, does no
    // harm there.
    const Case cases[] = {
        {"reversed key order", "85 " + data + order + total + hash + type},
        {"extra key holding a nested map",
         "86 " + type + fixstr("Version") + "82 a1 61 92 01 81 a1 62 c0 a1 63 d4 07 00 " + hash + total + order + data},
        {"extra keys of every kind",
         // Unknown names, an integer key above the last position, values of
         // every type: an invalid-UTF-8 str, an ext 32, nested containers.
         "8b " + type + "05 c0 " + fixstr("type") + "c3 c4 01 ff cb 40 04 00 00 00 00 00 00 " +
             "cf ff ff ff ff ff ff ff ff a1 ff " + fixstr("x") + "c9 00 00 00 02 05 aa bb " +
             "a0 dc 00 02 d9 01 41 de 00 01 80 90 " + hash + total + order + data},
        {"position keys", "85 00 a8 74 69 6d 65 63 6f 64 65 01 c4 00 02 01 03 00 04 c4 0f " + PAYLOAD_ARRAY},
        {"bin keys", "85 c4 04 54 79 70 65 a8 74 69 6d 65 63 6f 64 65 " + hash + total + order + data},
        {"Type as bin", "95 c4 08 74 69 6d 65 63 6f 64 65 c4 00 01 00 c4 0f " + PAYLOAD_ARRAY},
        {"Data as array of integers", "85 " + type + hash + total + order + data_ints},
        {"other integer encodings", "95 a8 74 69 6d 65 63 6f 64 65 c4 00 d0 01 d3 00 00 00 00 00 00 00 00 c4 0f " +
                                        PAYLOAD_ARRAY},
        {"trailing bytes", "95 a8 74 69 6d 65 63 6f 64 65 c4 00 01 00 c4 0f " + PAYLOAD_ARRAY + " c1 ff 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto env = decode_envelope(hex(c.hex));
        ASSERT_TRUE(env.has_value()) << fault_of(env);
        EXPECT_EQ(*env, example_envelope());
    }
}

TEST(WireEnvelope, ByteStringsAndTypesAsGiven) {
    // "Hash" as str and as array, any Type text, ranges at their limits.
    const auto env = decode_envelope(hex("95 a8 54 69 6d 65 63 6f 64 65 a2 ff 00 ce ff ff ff ff "
                                         "cf 00 00 00 00 ff ff ff ff 93 00 7f cc ff"));
    ASSERT_TRUE(env.has_value()) << fault_of(env);
    EXPECT_EQ(env->type, "Timecode");
    // The type check is exact: a capital T is enough to make this another type, yet the envelope
    // still decodes.
    EXPECT_FALSE(env->is_timecode());
    // These bytes came as a str that isn't valid UTF-8. That is accepted for a byte field.
    EXPECT_EQ(env->hash, hex("ff 00"));
    EXPECT_EQ(env->total, 0xffffffffu);
    // Order was sent in the 8-byte cf form. The value has to fit 32 bits, not the encoding.
    EXPECT_EQ(env->order, 0xffffffffu);
    EXPECT_EQ(env->data, hex("00 7f ff"));

    // The length in a2 counts bytes, not characters: c3 a9 is a single UTF-8 character. Total 0 is
    // accepted too.
    const auto text = decode_envelope(hex("95 a2 c3 a9 c4 00 00 00 c4 00"));
    ASSERT_TRUE(text.has_value()) << fault_of(text);
    EXPECT_EQ(text->type, "\xc3\xa9");
}

TEST(WirePayload, AcceptedForms) {
    struct Case {
        const char* label;
        std::string hex;
        TimecodePayload expected;
    };
    // Missing fifth and sixth fields become 0 and 0.0. In the map by positions, keys 0 to 5 are
    // fields, so 6 is skipped like "foo". A bin is read as one element per byte: in the eight-byte
    // one the sixth byte, 0x19, gives fps 25.0 and aa bb are left over. The largest integer isn't
    // exact as a double; it and the expected literal both round to 2^64.
    const Case cases[] = {
        {"no range checks", "94 19 3d 3d 63", {25, 61, 61, 99, 0, 0.0}},
        {"four elements", "94 01 02 03 04", {1, 2, 3, 4, 0, 0.0}},
        {"five elements", "95 01 02 03 04 ce ff ff ff ff", {1, 2, 3, 4, 0xffffffff, 0.0}},
        {"signed encodings in range", "96 d0 01 d1 00 02 d2 00 00 00 03 d3 00 00 00 00 00 00 00 04 d0 05 d0 19",
         {1, 2, 3, 4, 5, 25.0}},
        {"fps float 32", "96 01 02 03 04 00 ca 41 c8 00 00", {1, 2, 3, 4, 0, 25.0}},
        {"fps float 32 widened", "96 01 02 03 04 00 ca 3d cc cc cd", {1, 2, 3, 4, 0, static_cast<double>(0.1f)}},
        {"fps negative integer", "96 01 02 03 04 00 ff", {1, 2, 3, 4, 0, -1.0}},
        {"fps largest integer", "96 01 02 03 04 00 cf ff ff ff ff ff ff ff ff",
         {1, 2, 3, 4, 0, 18446744073709551615.0}},
        {"fps 29.97", "96 01 02 03 04 00 cb 40 3d f8 51 eb 85 1e b8", {1, 2, 3, 4, 0, 29.97}},
        {"map by positions, unknown keys, no optional fields",
         "86 03 04 02 03 06 c0 01 02 00 01 a3 66 6f 6f 91 91 90", {1, 2, 3, 4, 0, 0.0}},
        {"map with fps only of the optional fields", "85 a3 66 70 73 19 a4 68 6f 75 72 01 a6 6d 69 6e 75 74 65 02 "
                                                     "a6 73 65 63 6f 6e 64 03 a5 66 72 61 6d 65 04",
         {1, 2, 3, 4, 0, 25.0}},
        {"bin of four bytes", "c4 04 01 02 03 04", {1, 2, 3, 4, 0, 0.0}},
        {"bin of five bytes", "c4 05 01 02 03 04 05", {1, 2, 3, 4, 5, 0.0}},
        {"bin of eight bytes", "c4 08 01 02 03 04 05 19 aa bb", {1, 2, 3, 4, 5, 25.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto p = decode_timecode_payload(hex(c.hex));
        ASSERT_TRUE(p.has_value()) << fault_of(p);
        EXPECT_EQ(*p, c.expected);
        // Plain equality treats 0.0 and -0.0 as the same; comparing the bits tells them apart.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(p->fps), std::bit_cast<std::uint64_t>(c.expected.fps));
    }
}

// k arrays nested inside each other, the innermost empty.
std::string nested_arrays(std::size_t k) {
    std::string h;
    h.reserve(3 * k);
    // Written as i + 1 < k because k - 1 would wrap around for k = 0, which has to give an empty
    // string.
    for (std::size_t i = 0; i + 1 < k; ++i) h += "91 ";
    if (k > 0) h += "90 ";
    return h;
}

TEST(WireDepth, RecordCountsAsTheFirstOfTenTwentyThreeLevels) {
    // Map (level 1) with an unknown key whose value starts at level 2.
    const std::string tail = fixstr("Type") + fixstr("x") + fixstr("Hash") + "c4 00 " + fixstr("Total") + "00 " +
                             fixstr("Order") + "00 " + fixstr("Data") + "c4 00";
    // The map is one level and the arrays are 1022, so this reaches exactly 1023. The header 86
    // counts the unknown key "X" and the five pairs in the tail.
    const auto deepest_allowed = decode_envelope(hex("86 a1 58 " + nested_arrays(1022) + tail));
    EXPECT_TRUE(deepest_allowed.has_value()) << fault_of(deepest_allowed);
    EXPECT_EQ(fault_of(decode_envelope(hex("86 a1 58 " + nested_arrays(1023) + tail))), "depth limit exceeded");
    // Ext values count as a level too.
    EXPECT_EQ(fault_of(decode_envelope(
                  hex("86 a1 58 " + nested_arrays(1022).substr(0, 3 * 1021) + "91 d4 01 00 " + tail))),
              "depth limit exceeded");
    // Far beyond: no stack exhaustion, the same fault.
    EXPECT_EQ(fault_of(decode_envelope(hex("86 a1 58 " + nested_arrays(100'000) + tail))), "depth limit exceeded");
    // A payload decode has its own full allowance.
    const auto p = decode_timecode_payload(hex("85 a1 58 " + nested_arrays(1022) + "00 01 01 02 02 03 03 04"));
    // The payload's own map is level 1 again, so 1022 arrays fit below it just as in an envelope.
    ASSERT_TRUE(p.has_value()) << fault_of(p);
    EXPECT_EQ(*p, (TimecodePayload{1, 2, 3, 4, 0, 0.0}));
}

TEST(WireEncode, RelaySideEncodingsDecodeBack) {
    const auto datagram = encode_timecode_datagram(EXAMPLE_PAYLOAD);
    // The encoder has to produce the array form byte for byte, not merely something that decodes
    // to the same values.
    EXPECT_EQ(datagram, hex(DATAGRAM_ARRAY));
    const TimecodePayload odd{255, 0, 59, 29, 70000, 29.97};
    EXPECT_EQ(timecode_of(encode_timecode_datagram(odd)), odd);
    Envelope env = example_envelope();
    // Sizes are picked to rule out the shortest encodings: 40 characters exceed the 31 of a short
    // string, 300 bytes the 255 of a bin 8, 70000 a 16-bit integer and 300 an 8-bit one.
    env.type = std::string(40, 'x');
    env.hash = std::vector<std::uint8_t>(300, 7);
    env.total = 70000;
    env.order = 300;
    const auto bytes = encode_envelope(env);
    // encode_envelope writes the bare record without a tag, so nothing is skipped here, unlike
    // with the bytes from encode_timecode_datagram.
    const auto back = decode_envelope(bytes);
    ASSERT_TRUE(back.has_value()) << fault_of(back);
    EXPECT_EQ(*back, env);
    const ProbeBytes reply = encode_probe_reply(0x01e848, 7);
    const Datagram d = classify_datagram(reply);
    ASSERT_TRUE(std::holds_alternative<ProbeReply>(d));
    EXPECT_EQ(std::get<ProbeReply>(d).ticks24(), 0x01e848u);
    EXPECT_EQ(std::get<ProbeReply>(d).value, 7u);
}

}  // namespace
}  // namespace riduridiz::wire
