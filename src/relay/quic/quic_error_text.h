// Readable descriptions of QUIC connection errors. ngtcp2's symbolic error
// names are not meant for users; these texts are what the log shows.
#pragma once

#include <string>

#include <ngtcp2/ngtcp2.h>

namespace riduridiz::quic {

// The error the peer closed the connection with: "closed by peer: <reason>"
// for an application close, "aborted by peer: <what>" for a transport one.
std::string describe_peer_close(const ngtcp2_connection_close_error& error);

// A local library error that ended the connection (never "ERR_..." names).
std::string describe_library_error(int liberr);

// The transport error code's meaning, e.g. "the cryptographic handshake
// failed: error 120 (No supported application protocol could be negotiated)".
std::string describe_transport_code(std::uint64_t code);

}  // namespace riduridiz::quic
