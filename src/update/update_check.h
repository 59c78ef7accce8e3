// Configures and starts the update library, once, on the main thread,
// before any window exists.
#pragma once

#include <string>
#include <string_view>

namespace riduridiz::update {

inline constexpr std::string_view APPCAST_PATH = "/appcast/riduridiz-windows.xml";
inline constexpr int CHECK_INTERVAL_SECONDS = 86400;

// "https://" + the update server's host (a build setting) + APPCAST_PATH.
std::string appcast_url();
// The Base64 Ed25519 key that signs updates (a build setting).
std::string_view eddsa_public_key();

// The five calls, in order: appcast URL, public key (a refusal is ignored),
// automatic checks on, the interval, then init. Nothing is checked or
// logged; the library is never called again.
void start_update_check();

}  // namespace riduridiz::update
