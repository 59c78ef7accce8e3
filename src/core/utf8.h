// Strict UTF-8 validation: no overlong forms, no surrogates, nothing above
// U+10FFFF. One validator for the settings file and the wire's texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace riduridiz {

struct Utf8Check {
    bool ok = true;
    // The bytes before the first fault (all of them when ok).
    std::size_t valid_up_to = 0;
    // How many bytes at valid_up_to make the invalid sequence; 0 when the
    // data ends inside a sequence.
    unsigned error_len = 0;
};

Utf8Check check_utf8(std::span<const std::uint8_t> bytes) noexcept;

// The offset of the first byte that does not start a valid UTF-8 sequence,
// or nothing when the whole text is valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view text) noexcept;

}  // namespace riduridiz
