// Thin wrappers over the update library's two text-taking calls.
#pragma once

#include <string_view>

namespace riduridiz::update::sparkle {

// Each passes a newly allocated NUL-terminated UTF-8 copy of the text and
// frees it once the call returns. A text holding a NUL byte cannot be
// passed whole, so it is not passed at all.
void set_appcast_url(std::string_view url);
// True when the library accepted the key (it returned 1).
bool set_eddsa_public_key(std::string_view key);

}  // namespace riduridiz::update::sparkle
