/*
 * Builds the settings file's JSON text directly as a string. serialize_settings() first checks
 * both texts as UTF-8, then appends the four members, using json_string() for texts and
 * format_gain() for the gain. A failed check returns before any output is built.
 */
#include "settings/settings_writer.h"

#include <charconv>
#include <cmath>
#include <string>

#include "core/utf8.h"

namespace riduridiz::settings {

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// A text the reader would refuse: why, naming the field.
Result<void, SerializeError> writable_text(std::string_view field, std::string_view text) {
    // Tests whether an offset is present, not its value, so a bad byte at offset 0 is refused too.
    if (const auto offset = first_invalid_utf8(text))
        return Failure(
            SerializeError{std::string(field) + " is not valid UTF-8 (byte " + std::to_string(*offset) + ")"});
    return {};
}

}  // namespace

std::string json_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be
                // negative there, compare below 0x20 and be wrongly escaped.
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += HEX_DIGITS[(c >> 4) & 0xF];
                    out += HEX_DIGITS[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string format_gain(float gain) {
    // JSON has no infinity or NaN; the reader takes null as the default gain.
    if (!std::isfinite(gain)) return "null";
    char buffer[64];
    // Without a format, to_chars gives the shortest text that reads back
    // to the same float, in fixed or exponent form, whichever is shorter.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, gain);
    std::string text(buffer, ec == std::errc{} ? end : buffer);
    const auto e = text.find('e');
    if (e == std::string::npos) {
        // A whole number comes without a point, so 1 becomes 1.0.
        if (text.find('.') == std::string::npos) text += ".0";
        return text;
    }
    // Exponent without '+' or leading zeros: 1e-07 -> 1e-7, 1e+20 -> 1e20.
    std::string mantissa = text.substr(0, e);
    // For 1.5e-05 the mantissa is 1.5 and the exponent -05; the sign is set aside, 05 is cut to 5,
    // and the result is 1.5e-5.
    std::string exponent = text.substr(e + 1);
    std::string sign;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        if (exponent[0] == '-') sign = "-";
        exponent.erase(0, 1);
    }
    const auto first_digit = exponent.find_first_not_of('0');
    // An exponent of zeros alone keeps one 0, since e needs a digit after it.
    exponent = first_digit == std::string::npos ? "0" : exponent.substr(first_digit);
    return mantissa + "e" + sign + exponent;
}

Result<std::string, SerializeError> serialize_settings(const Settings& settings) {
    if (settings.device_name) {
        if (auto checked = writable_text("device_name", *settings.device_name); !checked)
            return Failure(checked.error());
    }
    if (auto checked = writable_text("zentrel_code", settings.zentrel_code); !checked)
        return Failure(checked.error());

    std::string out = "{\n";
    out += "  \"device_name\": ";
    out += settings.device_name ? json_string(*settings.device_name) : "null";
    out += ",\n  \"channel_mask\": ";
    // Plain decimal digits, as the reader refuses a sign, fraction or exponent here.
    out += std::to_string(settings.channel_mask);
    out += ",\n  \"zentrel_code\": ";
    out += json_string(settings.zentrel_code);
    out += ",\n  \"gain\": ";
    out += format_gain(settings.gain);
    out += "\n}";
    return out;
}

}  // namespace riduridiz::settings
