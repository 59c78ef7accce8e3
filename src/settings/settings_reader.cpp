#include "settings/settings_reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "core/utf8.h"

namespace riduridiz::settings {

namespace {

enum class Field { None, DeviceName, ChannelMask, ZentrelCode, Gain };

Field field_for(std::string_view key) {
    if (key == "device_name") return Field::DeviceName;
    if (key == "channel_mask") return Field::ChannelMask;
    if (key == "zentrel_code") return Field::ZentrelCode;
    if (key == "gain") return Field::Gain;
    return Field::None;
}

// One JSON number as written: its text and its form.
struct NumberText {
    std::string_view text;
    bool negative = false;
    bool integer = true;  // no fraction, no exponent
};

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

// A strict reader of the file's one JSON object. The values of the four
// known members are read and typed; the value of any other member is only
// checked for well-formed JSON and skipped, so that an escape or a number
// that the program could not represent there does not cost the file.
// Nested values are skipped without recursion, whatever their depth.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    bool parse(Settings& out) {
        skip_whitespace();
        if (!take('{')) return false;
        unsigned seen = 0;
        skip_whitespace();
        if (!take('}')) {
            for (;;) {
                skip_whitespace();
                std::string key;
                if (!read_string(&key)) return false;
                skip_whitespace();
                if (!take(':')) return false;
                skip_whitespace();
                const Field field = field_for(key);
                if (field != Field::None) {
                    const unsigned bit = 1u << static_cast<unsigned>(field);
                    if (seen & bit) return false;  // a repeated key
                    seen |= bit;
                }
                if (!read_member_value(field, out)) return false;
                skip_whitespace();
                if (take('}')) break;
                if (!take(',')) return false;
            }
        }
        skip_whitespace();
        return pos_ == text_.size();
    }

private:
    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    bool take(char c) {
        if (peek() != c || at_end()) return false;
        ++pos_;
        return true;
    }
    void skip_whitespace() {
        while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }
    bool take_literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    bool read_member_value(Field field, Settings& out) {
        switch (field) {
        case Field::None: return skip_value();
        case Field::DeviceName:
            if (take_literal("null")) {
                out.device_name.reset();
                return true;
            }
            out.device_name.emplace();
            return read_string(&*out.device_name);
        case Field::ZentrelCode: return read_string(&out.zentrel_code);
        case Field::ChannelMask: {
            NumberText number;
            if (!read_number(number) || number.negative || !number.integer) return false;
            const char* end = number.text.data() + number.text.size();
            const auto [ptr, ec] = std::from_chars(number.text.data(), end, out.channel_mask);
            return ec == std::errc{} && ptr == end;  // beyond 64 bits: rejected
        }
        case Field::Gain: {
            // A gain that was not finite is written as null: it loads as
            // the default gain, so that every written file loads again.
            if (take_literal("null")) {
                out.gain = 1.0f;
                return true;
            }
            NumberText number;
            if (!read_number(number)) return false;
            double value = 0.0;
            if (!number_value(number, value)) return false;
            out.gain = narrow_to_float(value);
            return true;
        }
        }
        return false;
    }

    // A JSON number's text: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool read_number(NumberText& out) {
        const std::size_t start = pos_;
        auto digits = [&] {
            const std::size_t from = pos_;
            while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
            return pos_ > from;
        };
        out.negative = take('-');
        if (take('0')) {
            // no leading zeros
        } else if (peek() >= '1' && peek() <= '9') {
            digits();
        } else {
            return false;
        }
        out.integer = true;
        if (take('.')) {
            out.integer = false;
            if (!digits()) return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            out.integer = false;
            if (peek() == '+' || peek() == '-') ++pos_;
            if (!digits()) return false;
        }
        out.text = text_.substr(start, pos_ - start);
        return true;
    }

    // The nearest double. A magnitude beyond the double range is rejected;
    // one below it reads as zero with its sign ("-0" stays -0.0).
    static bool number_value(const NumberText& number, double& out) {
        const char* first = number.text.data();
        const char* end = first + number.text.size();
        const auto [ptr, ec] = std::from_chars(first, end, out);
        if (ec == std::errc{} && ptr == end) return std::isfinite(out);
        if (ec != std::errc::result_out_of_range) return false;
        // Out of range: overflow when the value is at least 1, that is when
        // its first non-zero digit stands at or before the units place.
        const std::string_view text = number.text;
        const std::size_t e = text.find_first_of("eE");
        const std::string_view mantissa = text.substr(0, e);
        long long exponent = 0;
        if (e != std::string_view::npos) {
            std::size_t i = e + 1;
            const bool minus = text[i] == '-';
            if (text[i] == '+' || text[i] == '-') ++i;
            for (; i < text.size(); ++i) {
                exponent = exponent * 10 + (text[i] - '0');
                if (exponent > 1'000'000'000) break;  // far beyond any double either way
            }
            if (minus) exponent = -exponent;
        }
        const std::size_t point = mantissa.find('.');
        const std::string_view integer_part = mantissa.substr(number.negative ? 1 : 0, point - (number.negative ? 1 : 0));
        long long magnitude = 0;  // decimal position of the first non-zero digit, units = 0
        const std::size_t lead = integer_part.find_first_not_of('0');
        if (lead != std::string_view::npos) {
            magnitude = static_cast<long long>(integer_part.size() - lead) - 1;
        } else if (point != std::string_view::npos) {
            const std::string_view fraction = mantissa.substr(point + 1);
            const std::size_t first = fraction.find_first_not_of('0');
            if (first == std::string_view::npos) {
                out = number.negative ? -0.0 : 0.0;
                return true;
            }
            magnitude = -static_cast<long long>(first) - 1;
        } else {
            out = number.negative ? -0.0 : 0.0;
            return true;
        }
        if (magnitude + exponent >= 0) return false;
        out = number.negative ? -0.0 : 0.0;
        return true;
    }

    // A string; decoded into `out` when given, otherwise only checked for
    // well-formed escapes (a \u escape of a lone surrogate is let through
    // then, as nothing is decoded).
    bool read_string(std::string* out) {
        if (!take('"')) return false;
        for (;;) {
            if (at_end()) return false;
            const char c = text_[pos_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;  // raw control character
            if (c != '\\') {
                if (out) *out += c;  // the text was checked as UTF-8 beforehand
                continue;
            }
            if (at_end()) return false;
            const char escape = text_[pos_++];
            char plain = 0;
            switch (escape) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': {
                char32_t unit = 0;
                if (!read_hex4(unit)) return false;
                if (!out) continue;
                if (unit >= 0xdc00 && unit <= 0xdfff) return false;  // a trailing surrogate first
                if (unit >= 0xd800 && unit <= 0xdbff) {
                    char32_t low = 0;
                    if (!take('\\') || !take('u') || !read_hex4(low) || low < 0xdc00 || low > 0xdfff) return false;
                    unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                }
                append_utf8(*out, unit);
                continue;
            }
            default: return false;
            }
            if (out) *out += plain;
        }
    }

    bool read_hex4(char32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = peek();
            unsigned digit = 0;
            if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
            else return false;
            ++pos_;
            out = (out << 4) | digit;
        }
        return true;
    }

    // One complete value of any kind, checked for form only.
    bool skip_value() {
        std::vector<char> open;  // the closing bracket of each open container
        for (;;) {
            skip_whitespace();
            // A value.
            const char c = peek();
            if (c == '{' || c == '[') {
                ++pos_;
                skip_whitespace();
                const char close = c == '{' ? '}' : ']';
                if (take(close)) {
                    if (!after_value(open)) return false;
                } else {
                    open.push_back(close);
                    if (close == '}' && !member_key()) return false;
                    continue;
                }
            } else {
                if (c == '"') {
                    if (!read_string(nullptr)) return false;
                } else if (c == 't') {
                    if (!take_literal("true")) return false;
                } else if (c == 'f') {
                    if (!take_literal("false")) return false;
                } else if (c == 'n') {
                    if (!take_literal("null")) return false;
                } else {
                    NumberText number;
                    if (!read_number(number)) return false;
                }
                if (!after_value(open)) return false;
            }
            if (open.empty()) return true;
        }
    }

    // After a value inside the open containers: closes as many as end here,
    // then expects the separator before the next value. True when the next
    // value follows (or nothing is open any more).
    bool after_value(std::vector<char>& open) {
        for (;;) {
            if (open.empty()) return true;
            skip_whitespace();
            if (take(open.back())) {
                open.pop_back();
                continue;
            }
            if (!take(',')) return false;
            return open.back() == '}' ? member_key() : true;
        }
    }

    // The key and colon of an object member whose value is skipped.
    bool member_key() {
        skip_whitespace();
        if (!read_string(nullptr)) return false;
        skip_whitespace();
        return take(':');
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

float narrow_to_float(double value) {
    using Limits = std::numeric_limits<float>;
    // From here on the nearest float, ties to even, lies beyond the range.
    constexpr double overflow_from = 0x1.ffffffp+127;
    constexpr double largest = Limits::max();
    if (std::isnan(value)) return Limits::quiet_NaN();
    const double magnitude = std::fabs(value);
    if (magnitude >= overflow_from) return std::signbit(value) ? -Limits::infinity() : Limits::infinity();
    if (magnitude > largest) return std::signbit(value) ? -Limits::max() : Limits::max();
    return static_cast<float>(value);  // within the float range: rounds to the nearest
}

std::optional<Settings> parse_settings(std::string_view text) {
    if (first_invalid_utf8(text)) return std::nullopt;
    // A byte-order mark is not whitespace: the file must not have one.
    Settings result;
    Parser parser(text);
    if (!parser.parse(result)) return std::nullopt;
    return result;
}

}  // namespace riduridiz::settings
