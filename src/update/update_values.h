// Checks of the two texts the update library is given.
#pragma once

#include <string_view>

namespace riduridiz::update {

// An absolute https URL with a host, plain printable ASCII, no query or
// fragment.
bool is_https_url(std::string_view url);
// Base64 text (standard alphabet, with padding) that decodes to exactly
// 32 bytes: an Ed25519 public key.
bool is_eddsa_public_key(std::string_view key);

}  // namespace riduridiz::update
