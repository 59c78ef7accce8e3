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

}  // namespace riduridiz::settings
