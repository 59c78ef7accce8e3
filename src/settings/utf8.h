// Strict UTF-8 validation (no overlong forms, no surrogates, nothing above
// U+10FFFF).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace riduridiz::settings {

// The offset of the first byte that does not start a valid UTF-8 sequence,
// or nothing when the whole text is valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

}  // namespace riduridiz::settings
