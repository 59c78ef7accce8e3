/*
 * Turns string views into temporary C strings for the update library; each copy is owned by the
 * wrapper that made it and lives until its library call has returned.
 */
#include "update/sparkle.h"

#include <memory>
#include <string>

#include "update/winsparkle_api.h"

namespace riduridiz::update::sparkle {

namespace {

// A NUL-terminated 8-bit copy; nothing when the text holds a NUL byte.
std::unique_ptr<char[]> c_string_copy(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return nullptr;
    auto copy = std::make_unique<char[]>(text.size() + 1);
    // string_view::copy writes no terminator, so it is added separately.
    text.copy(copy.get(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

}  // namespace

void set_appcast_url(std::string_view url) {
    if (const auto copy = c_string_copy(url)) win_sparkle_set_appcast_url(copy.get());
}

bool set_eddsa_public_key(std::string_view key) {
    const auto copy = c_string_copy(key);
    // A null copy gives false without calling the library.
    return copy && win_sparkle_set_eddsa_public_key(copy.get()) == 1;
}

}  // namespace riduridiz::update::sparkle
