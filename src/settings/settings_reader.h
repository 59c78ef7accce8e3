// The accepted form of the settings file.
#pragma once

#include <optional>
#include <string_view>

#include "settings/settings.h"

namespace riduridiz::settings {

// Parses the file's text. Nothing when the text is rejected as a whole:
// not UTF-8, a byte-order mark, malformed JSON, a top level other than an
// object, a repeated known key, a known key with a value of the wrong
// type, or anything but whitespace after the closing brace. Unknown keys
// are skipped with their values; missing keys keep their defaults.
std::optional<Settings> parse_settings(std::string_view text);

// A gain's value narrowed to single precision as the settings file's gain is
// read (an IEEE 754 conversion: to nearest, ties to even), as Rust's
// `as f32` gives it too: a magnitude at or beyond
// the midpoint between the largest float and 2^128 becomes an infinity of
// its sign, one just above the largest float that float. Defined for every
// double, where a plain cast beyond the float range is not.
float narrow_to_float(double value);

}  // namespace riduridiz::settings
