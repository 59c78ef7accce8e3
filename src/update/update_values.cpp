#include "update/update_values.h"

namespace riduridiz::update {

namespace {

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

bool is_https_url(std::string_view url) {
    constexpr std::string_view SCHEME = "https://";
    if (!url.starts_with(SCHEME)) return false;
    for (const char c : url)
        if (c <= 0x20 || c >= 0x7F) return false;
    if (url.find_first_of("?#") != std::string_view::npos) return false;
    const auto rest = url.substr(SCHEME.size());
    const auto host = rest.substr(0, rest.find('/'));
    return !host.empty() && host.find('@') == std::string_view::npos;
}

bool is_eddsa_public_key(std::string_view key) {
    // 32 bytes are 43 Base64 digits and one fill character.
    if (key.size() != 44 || key[43] != '=') return false;
    for (std::size_t i = 0; i < 43; ++i)
        if (base64_value(key[i]) < 0) return false;
    // The last digit carries 2 bits of padding, which must be zero.
    return (base64_value(key[42]) & 0x3) == 0;
}

}  // namespace riduridiz::update
