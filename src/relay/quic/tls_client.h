// The TLS side of the relay client: TLS 1.3 only, one ALPN, the server's
// chain verified against the system trust store (plus an optional extra CA)
// for server authentication and the relay host name: by GnuTLS on Linux, by
// the operating system's chain engine on Windows.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include "core/result.h"

#ifdef _WIN32
#include "relay/quic/windows_chain_verifier.h"
#endif

namespace riduridiz::quic {

inline constexpr std::string_view RELAY_ALPN = "orvane-quic-viewer/1.0";
inline constexpr const char* TLS13_PRIORITY = "NORMAL:-VERS-ALL:+VERS-TLS1.3:%DISABLE_TLS13_COMPAT_MODE";

// Certificate credentials: the trust anchors. Built once per connection.
class TlsClientCredentials {
public:
    // Fails when the trust store cannot be loaded, saying why.
    static Result<std::unique_ptr<TlsClientCredentials>, std::string> create(const std::string& extra_ca_file);
    ~TlsClientCredentials();
    TlsClientCredentials(const TlsClientCredentials&) = delete;
    TlsClientCredentials& operator=(const TlsClientCredentials&) = delete;

    gnutls_certificate_credentials_t get() const { return credentials_; }
#ifdef _WIN32
    const WindowsChainVerifier& verifier() const { return *verifier_; }
#endif

private:
    TlsClientCredentials() = default;
    gnutls_certificate_credentials_t credentials_ = nullptr;
#ifdef _WIN32
    std::unique_ptr<WindowsChainVerifier> verifier_;
#endif
};

// What a client session's pointer leads to: the session pointer is
// conn_ref (ngtcp2 reads it), whose user_data is this record.
struct ClientSessionRef {
    ngtcp2_crypto_conn_ref conn_ref{};
    ngtcp2_conn** conn = nullptr;  // the connection's ngtcp2 state, once made
    std::string server_name;
    const TlsClientCredentials* credentials = nullptr;
    unsigned verify_status = 0;  // GnuTLS status bits of a rejected chain
    std::string verify_error;    // or the system verifier's reason
};

// A client session for one QUIC connection, configured for ngtcp2, whose
// pointer is `ref` (kept alive by the caller as long as the session).
// Fails, saying why, when the session cannot be set up.
Result<gnutls_session_t, std::string> make_client_session(const TlsClientCredentials& credentials,
                                                          ClientSessionRef& ref);

// After the handshake: success when the relay selected exactly RELAY_ALPN,
// otherwise a readable description of what it did instead.
Result<void, std::string> check_selected_alpn(gnutls_session_t session);

// After a failed handshake: why, as far as the TLS library can tell.
std::string describe_handshake_failure(const ClientSessionRef& ref, unsigned char tls_alert);

}  // namespace riduridiz::quic
