/*
 * Turns hex text into bytes and the bytes into one line of decoded fields or a fault. run_wire
 * settles the mode and the input source, then passes each input through parse_hex and
 * describe_wire_input into a shared output buffer. In datagram mode the bytes are classified
 * first, and an envelope body then goes through the envelope decoder and, if it holds timecode,
 * the payload decoder. The envelope and payload modes enter at their own decoder and stop there.
 */
#include "wire_command.h"

#include <bit>
#include <charconv>
#include <iostream>
#include <iterator>
#include <variant>

#include "relay/wire/fault_text.h"
#include "relay/wire/wire_format.h"

namespace riduridiz::tool {

namespace {

using namespace riduridiz::wire;

const char HEX_DIGITS[] = "0123456789abcdef";

// Two digits per byte, high half first, so 0x0a gives "0a" and the length stays readable from the
// text.
void append_hex(std::string& line, std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        line += HEX_DIGITS[b >> 4];
        line += HEX_DIGITS[b & 0xf];
    }
}

template <class Int>
void append_decimal(std::string& line, Int value) {
    // Enough for a 64-bit integer, which needs at most 20 characters, sign included.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    line.append(buf, res.ptr);
}

// Only a view: the string must outlive the result and stay unchanged meanwhile.
std::span<const std::uint8_t> text_bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void append_envelope(std::string& line, const Envelope& env) {
    line += "type=";
    // The type goes out as hex, not as text, so that blanks or line breaks in it cannot upset the
    // one-line output.
    append_hex(line, text_bytes(env.type));
    line += " hash=";
    append_hex(line, env.hash);
    line += " total=";
    append_decimal(line, env.total);
    line += " order=";
    append_decimal(line, env.order);
    line += " data=";
    append_hex(line, env.data);
}

void append_payload(std::string& line, const TimecodePayload& p) {
    line += "hour=";
    append_decimal(line, unsigned{p.hour});
    line += " minute=";
    append_decimal(line, unsigned{p.minute});
    line += " second=";
    append_decimal(line, unsigned{p.second});
    line += " frame=";
    append_decimal(line, unsigned{p.frame});
    line += " ts23=";
    append_decimal(line, p.ts23);
    line += " fps=";
    line += format_float(p.fps);
    line += " fps_bits=";
    // The exact bits, beside the readable value: 16 digits from the top four bits down, so 30.0
    // gives 403e000000000000.
    const auto bits = std::bit_cast<std::uint64_t>(p.fps);
    for (int shift = 60; shift >= 0; shift -= 4) line += HEX_DIGITS[(bits >> shift) & 0xf];
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

int usage(std::ostream& err) {
    err << "usage: riduridiz-tool wire datagram|envelope|payload [HEX... | --stdin]\n";
    return 2;
}

}  // namespace

// Digits pair up only within a word: "01 95" gives two bytes, while "019 5" fails because the 9
// meets a blank. Text with no words succeeds with no bytes. After a failure out still holds the
// bytes read before the fault.
bool parse_hex(std::string_view text, std::vector<std::uint8_t>& out) {
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        if (is_space(text[i])) {
            ++i;
            continue;
        }
        // One word: pairs of hex digits up to the next blank.
        while (i < text.size() && !is_space(text[i])) {
            // A last digit without a partner; the test also keeps text[i + 1] in range.
            if (i + 1 >= text.size()) return false;
            const int hi = hex_value(text[i]);
            const int lo = hex_value(text[i + 1]);
            if (hi < 0 || lo < 0) return false;
            out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
            i += 2;
        }
    }
    return true;
}

void describe_wire_input(WireMode mode, std::span<const std::uint8_t> bytes, std::string& line) {
    // Appends the error line itself on failure, so callers just return when the result is empty.
    // The prefix is asked for only in datagram mode, where the line must tell which of the two
    // decoders failed.
    auto envelope_result = [&](std::span<const std::uint8_t> body, bool with_prefix) {
        auto env = decode_envelope(body);
        if (!env) {
            line += "err ";
            if (with_prefix) line += ENVELOPE_FAULT_PREFIX;
            line += env.error().message;
        }
        return env;
    };
    auto payload_result = [&](std::span<const std::uint8_t> body, bool with_prefix) {
        auto payload = decode_timecode_payload(body);
        if (!payload) {
            line += "err ";
            if (with_prefix) line += TIMECODE_FAULT_PREFIX;
            line += payload.error().message;
        }
        return payload;
    };

    switch (mode) {
    case WireMode::Envelope: {
        const auto env = envelope_result(bytes, false);
        if (env) {
            line += "ok ";
            append_envelope(line, *env);
        }
        return;
    }
    case WireMode::Payload: {
        const auto payload = payload_result(bytes, false);
        if (payload) {
            line += "ok ";
            append_payload(line, *payload);
        }
        return;
    }
    // The longer datagram path follows the switch.
    case WireMode::Datagram: break;
    }

    const Datagram datagram = classify_datagram(bytes);
    if (const auto* ignored = std::get_if<Ignored>(&datagram)) {
        switch (ignored->reason) {
        case IgnoreReason::Empty: line += "ignored empty"; break;
        case IgnoreReason::Tag: line += "ignored tag"; break;
        case IgnoreReason::ShortProbeReply: line += "ignored short-probe-reply"; break;
        }
        return;
    }
    if (const auto* reply = std::get_if<ProbeReply>(&datagram)) {
        line += "probe-reply ticks=";
        append_decimal(line, reply->ticks);
        line += " ticks24=";
        append_decimal(line, reply->ticks24());
        line += " value=";
        append_decimal(line, reply->value);
        return;
    }
    // The dereference relies on the body being the alternative left at this point, since get_if
    // gives null for any other. A new alternative in Datagram needs its own branch above.
    const auto& body = *std::get_if<EnvelopeBody>(&datagram);
    const auto env = envelope_result(body.bytes, true);
    if (!env) return;
    // An envelope of another type is still a good decode, so it is printed with its fields and its
    // data is not tried as a payload.
    if (!env->is_timecode()) {
        line += "ok not-timecode ";
        append_envelope(line, *env);
        return;
    }
    const auto payload = payload_result(env->data, true);
    if (!payload) return;
    line += "ok timecode ";
    append_payload(line, *payload);
}

int run_wire(std::span<const std::string_view> args, std::istream& in, std::ostream& out,
             std::ostream& err) {
    if (args.empty()) return usage(err);
    WireMode mode;
    if (args[0] == "datagram") mode = WireMode::Datagram;
    else if (args[0] == "envelope") mode = WireMode::Envelope;
    else if (args[0] == "payload") mode = WireMode::Payload;
    else {
        err << "riduridiz-tool wire: unknown mode '" << args[0] << "'\n";
        return usage(err);
    }
    const auto rest = args.subspan(1);
    // --stdin counts only as the sole word after the mode. Beside other words it is refused below,
    // where it would otherwise end up as bad hex.
    const bool from_stdin = rest.size() == 1 && rest[0] == "--stdin";
    for (const auto word : rest) {
        if (word == "--stdin" && !from_stdin) {
            err << "riduridiz-tool wire: --stdin takes no hex words\n";
            return usage(err);
        }
    }

    std::vector<std::uint8_t> bytes;
    std::string buffer;
    // bytes and buffer are reused from input to input to save allocations. parse_hex clears bytes
    // on entry, so nothing carries over, and bad hex never reaches the decoder.
    auto process = [&](std::string_view text) {
        if (parse_hex(text, bytes)) describe_wire_input(mode, bytes, buffer);
        else buffer += "bad-hex";
        buffer += '\n';
        // Written out from 65536 bytes on, so that a long run keeps the buffer small without a
        // write per line.
        if (buffer.size() >= 1 << 16) {
            out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            buffer.clear();
        }
    };

    if (!from_stdin) {
        std::string joined;
        for (const auto word : rest) {
            // The blank keeps words apart, so the words "0" and "1" are bad hex and not the byte
            // 01. With no words the text is empty and still processed as one input.
            joined += word;
            joined += ' ';
        }
        process(joined);
    } else {
        // Reads to the end of the stream before decoding, so no result appears while the input is
        // still open.
        const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::string_view text = input;
        while (!text.empty()) {
            // A last line without a newline gives npos, and substr then takes all that is left. A
            // final newline adds no extra input: "01\n" is one input, "01\n\n" is two, the second
            // empty. A carriage return before the newline passes as a blank.
            const std::size_t end = text.find('\n');
            process(text.substr(0, end));
            if (end == std::string_view::npos) break;
            text.remove_prefix(end + 1);
        }
    }
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    out.flush();
    return 0;
}

int run_wire_command(std::span<const std::string_view> args) {
    // Must come before any input or output on the standard streams, as its effect later on is
    // implementation-defined. From here on, C stdio output must not be mixed with std::cout, since
    // their order is no longer kept.
    std::ios::sync_with_stdio(false);
    return run_wire(args, std::cin, std::cout, std::cerr);
}

}  // namespace riduridiz::tool
