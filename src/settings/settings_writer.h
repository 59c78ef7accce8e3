// The written form of the settings file, produced by hand so that every
// byte is fixed: LF line breaks, two-space indent, the members in the
// order device_name, channel_mask, zentrel_code, gain, and no line break
// after the closing brace.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "settings/settings.h"

namespace riduridiz::settings {

struct SerializeError {
    std::string message;
};

// The file's text, or why it cannot be written (a text that is not valid
// UTF-8 could not be read back).
Result<std::string, SerializeError> serialize_settings(const Settings& settings);

// A JSON string literal: quote and backslash escaped, \b \f \n \r \t, other
// control characters as \u00xx (lowercase), everything else verbatim.
// The text must be valid UTF-8.
std::string json_string(std::string_view text);

// The shortest decimal that reads back to the same float, always with a
// fraction or an exponent (1.0, 0.5, 1e-7); "null" when not finite.
std::string format_gain(float gain);

}  // namespace riduridiz::settings
