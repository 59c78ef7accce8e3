// Texts of decoding faults and of the values named inside them: integers in
// decimal, floats as the shortest round-trip decimal in positional notation,
// strs quoted with escapes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace riduridiz::wire {

// The shortest decimal that reads back to the same double, without an
// exponent, with ".0" appended when it has no fractional part: 1.0 -> "1.0",
// 1e-7 -> "0.0000001", -0.0 -> "-0.0"; NaN -> "NaN", infinities -> "inf", "-inf".
std::string format_float(double value);

// text in double quotes as Rust's `{:?}` of a str shows it (serde's
// `string "..."`): '"' and '\' with a backslash, \0 \t \r \n as such, and
// as \u{..} (lowercase hex, no padding) every other character that
// char::escape_debug escapes there: not printable (general category Cc, Cf,
// Cs, Co, Cn, Zl, Zp, Zs other than the space) or a grapheme extender,
// wherever it stands. Tables of Unicode 15.0.0 (unicode_escape_tables.inc,
// made by tools/unicode/make_escape_tables.py). text must be valid UTF-8.
std::string quote_text(std::string_view text);

// Names of unexpected values inside fault texts.
std::string unexpected_unsigned(std::uint64_t value);  // integer `5`
std::string unexpected_signed(std::int64_t value);     // integer `-1`
std::string unexpected_float(double value);            // floating point `2.5`
std::string unexpected_bool(bool value);               // boolean `true`
std::string unexpected_str(std::string_view text);     // string "text"
inline constexpr std::string_view UNEXPECTED_NIL = "unit value";
inline constexpr std::string_view UNEXPECTED_BYTES = "byte array";
inline constexpr std::string_view UNEXPECTED_SEQUENCE = "sequence";
inline constexpr std::string_view UNEXPECTED_MAP = "map";
inline constexpr std::string_view UNEXPECTED_EXT = "newtype struct";

// "invalid type: <unexpected>, expected <expected>"
std::string invalid_type(std::string_view unexpected, std::string_view expected);
// "invalid value: <unexpected>, expected <expected>"
std::string invalid_value(std::string_view unexpected, std::string_view expected);
// "invalid length <n>, expected <expected>"
std::string invalid_length(std::uint64_t n, std::string_view expected);
// "missing field `<name>`" / "duplicate field `<name>`"
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// "array had incorrect length, expected <n>"
std::string array_length_mismatch(std::uint64_t n);

// UTF-8 validation. On failure, describes the first error, e.g.
// "invalid utf-8 sequence of 1 bytes from index 3" or
// "incomplete utf-8 byte sequence from index 5".
bool is_valid_utf8(std::span<const std::uint8_t> bytes) noexcept;
std::string utf8_error_text(std::span<const std::uint8_t> bytes);

}  // namespace riduridiz::wire
