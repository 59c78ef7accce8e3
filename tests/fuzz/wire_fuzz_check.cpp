/*
 * Feeds one input to the wire decoders and aborts as soon as a stated property fails. The input is
 * first classified as a datagram and checked along the branch that results, then decoded again as
 * a bare envelope and a bare payload, so bytes without a valid tag still reach both decoders.
 * Whatever decodes must survive encoding and decoding again, and whatever is rejected must give a
 * fault text of a known form.
 */
#include "wire_fuzz_check.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>

#include "relay/wire/fault_text.h"
#include "relay/wire/wire_encode.h"
#include "relay/wire/wire_format.h"

namespace riduridiz::fuzz {

namespace {

using namespace riduridiz::wire;

// Aborting makes a broken property count as a crash for the fuzz driver. Callers rely on it not
// returning: they go on to use values that the failed check has just ruled out.
[[noreturn]] void violated(const char* what, const std::string& detail) {
    std::fprintf(stderr, "wire invariant violated: %s: %s\n", what, detail.c_str());
    std::abort();
}

// Every fault text has one of the known shapes.
void check_fault(const std::string& text) {
    static constexpr std::string_view SHAPES[] = {
        "invalid type: ",       "invalid value: ",         "invalid length ",
        "missing field `",      "duplicate field `",       "array had incorrect length, expected ",
        "IO error while reading marker: failed to fill whole buffer",
        "IO error while reading data: failed to fill whole buffer",
        "IO error while reading data: unexpected end of file",
        "string found to be invalid utf8: ", "wrong msgpack marker ", "depth limit exceeded",
    };
    // Only the beginning is compared, as the rest of a text varies with the input.
    for (const auto shape : SHAPES)
        if (std::string_view(text).starts_with(shape)) return;
    violated("fault text of unknown shape", text);
}

bool same_payload(const TimecodePayload& a, const TimecodePayload& b) {
    return a.hour == b.hour && a.minute == b.minute && a.second == b.second && a.frame == b.frame &&
           a.ts23 == b.ts23 && std::bit_cast<std::uint64_t>(a.fps) == std::bit_cast<std::uint64_t>(b.fps);
}

void check_payload(std::span<const std::uint8_t> bytes) {
    const auto payload = decode_timecode_payload(bytes);
    if (!payload) {
        check_fault(fault_of(payload));
        return;
    }
    // What decodes re-encodes to something that decodes to the same.
    const auto again = decode_timecode_payload(encode_timecode_payload(*payload));
    if (!again || !same_payload(*again, *payload)) violated("payload round trip", fault_of(again));
    // The fps as printed reads back to the same value.
    const std::string text = format_float(payload->fps);
    // NaN is left out because it compares unequal even to itself. Other values must read back
    // exactly, not just closely.
    if (!std::isnan(payload->fps) && std::strtod(text.c_str(), nullptr) != payload->fps)
        violated("float text does not read back", text);
}

void check_envelope(std::span<const std::uint8_t> bytes) {
    const auto env = decode_envelope(bytes);
    if (!env) {
        check_fault(fault_of(env));
        return;
    }
    const auto* type = reinterpret_cast<const std::uint8_t*>(env->type.data());
    if (!is_valid_utf8({type, env->type.size()})) violated("Type is not UTF-8", env->type);
    const auto again = decode_envelope(encode_envelope(*env));
    if (!again || !(*again == *env)) violated("envelope round trip", fault_of(again));
    (void)quote_text(env->type);
    // The data is tried as a payload whatever the envelope's type says; a rejection is fine as
    // long as its fault text is known.
    check_payload(env->data);
}

}  // namespace

void check_wire_input(std::span<const std::uint8_t> data) {
    const Datagram d = classify_datagram(data);
    if (const auto* body = std::get_if<EnvelopeBody>(&d)) {
        // The body must be a view into the input, not a copy: it starts right after the tag and
        // runs to the end, so 32 bytes give a view of 31. Emptiness is tested first to keep
        // data[0] valid.
        if (data.empty() || data[0] != ENVELOPE_TAG || body->bytes.data() != data.data() + 1 ||
            body->bytes.size() != data.size() - 1)
            violated("envelope body", "wrong view");
        check_envelope(body->bytes);
    } else if (const auto* reply = std::get_if<ProbeReply>(&d)) {
        // A reply may be longer than PROBE_LENGTH. Encoding its fields again must reproduce the
        // first PROBE_LENGTH bytes, and anything after them is not compared.
        if (data.size() < PROBE_LENGTH || data[0] != PROBE_TAG) violated("probe reply", "wrong size or tag");
        const ProbeBytes echoed = encode_probe_reply(reply->ticks, reply->value);
        if (std::memcmp(echoed.data(), data.data(), PROBE_LENGTH) != 0) violated("probe reply", "fields");
    } else if (!data.empty() && (data[0] == ENVELOPE_TAG || (data[0] == PROBE_TAG && data.size() >= PROBE_LENGTH))) {
        // Ignoring is right only for empty input, an unknown tag or a probe that is too short.
        violated("classification", "ignored a message");
    }
    // The raw bytes as either record, too.
    check_envelope(data);
    check_payload(data);
    // Any 8 bytes serve as a double, which tests the float text even when no payload decodes. The
    // copy avoids reading through a misaligned pointer.
    if (data.size() >= 8) {
        double v;
        std::memcpy(&v, data.data(), sizeof v);
        const std::string text = format_float(v);
        if (!std::isnan(v) && std::strtod(text.c_str(), nullptr) != v) violated("float text", text);
    }
}

}  // namespace riduridiz::fuzz
