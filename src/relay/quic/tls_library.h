// The TLS library's process-wide start-up, for programs that make relay
// connections.
#pragma once

namespace riduridiz::quic {

// Sets up the TLS library the relay link's sessions use. Call once at
// start-up, before other threads run; a second call only counts up a
// reference.
void start_tls_library();

}  // namespace riduridiz::quic
