// Test helper: bytes from a hex string such as "96 01 02".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace riduridiz::test {

// Turns spaced hex text into bytes, and text into such hex, so that tests can spell out messages
// by hand. Spaces are skipped wherever they stand, while a stray character or an unpaired digit
// throws.
inline std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    int high = -1;
    for (const char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c == ' ') continue;
        else throw std::invalid_argument("bad hex in test data");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd hex in test data");
    return out;
}

// A MessagePack str for ASCII text (up to 31 bytes), as hex.
inline std::string fixstr(std::string_view text) {
    static const char D[] = "0123456789abcdef";
    std::string out;
    // The length sits in the low five bits: "Type" has 4 bytes, so its marker is 0xa4.
    const unsigned marker = 0xa0 | static_cast<unsigned>(text.size());
    out += D[marker >> 4];
    out += D[marker & 0xf];
    for (const char c : text) {
        out += ' ';
        out += D[static_cast<unsigned char>(c) >> 4];
        out += D[static_cast<unsigned char>(c) & 0xf];
    }
    // The trailing space lets callers append the next item directly.
    out += ' ';
    return out;
}

}  // namespace riduridiz::test
