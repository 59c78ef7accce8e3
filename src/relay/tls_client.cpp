/*
 * Prepares GnuTLS for the client side of a QUIC handshake and explains its failures.
 * TlsClientCredentials loads the trust anchors, and make_client_session builds a session on them
 * that calls verify_server_certificate during the handshake. ClientSessionRef ties these together:
 * the session points into it, the verifier reads the expected name from it and leaves its verdict
 * there, and describe_handshake_failure turns that verdict into text. check_selected_alpn belongs
 * after the relay's protocol choice has arrived.
 */
#include "relay/tls_client.h"

#include <fmt/format.h>
#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <arpa/inet.h>

namespace riduridiz::quic {

namespace {

// inet_pton returns 1 only for a complete, valid address text. The 16 bytes hold the larger of the
// two forms, IPv6.
bool is_ip_literal(const std::string& name) {
    unsigned char buf[16];
    return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

}  // namespace

// Returns null with error_out set on failure. self owns the credentials from the start, so each
// early return frees them through the destructor.
std::unique_ptr<TlsClientCredentials> TlsClientCredentials::create(const std::string& extra_ca_file,
                                                                   std::string& error_out) {
    std::unique_ptr<TlsClientCredentials> self(new TlsClientCredentials);
    int rv = gnutls_certificate_allocate_credentials(&self->credentials_);
    if (rv != GNUTLS_E_SUCCESS) {
        error_out = gnutls_strerror(rv);
        return nullptr;
    }
    // The system store may legitimately be empty on a minimal machine; a
    // failure to read it is only fatal when nothing else would be trusted.
    const int system_count = gnutls_certificate_set_x509_system_trust(self->credentials_);
    // With an extra CA file, that file alone decides success, and a failed read of the system
    // store is not reported. Certificates already loaded from the system store stay trusted beside
    // it.
    if (!extra_ca_file.empty()) {
        rv = gnutls_certificate_set_x509_trust_file(self->credentials_, extra_ca_file.c_str(), GNUTLS_X509_FMT_PEM);
        // A positive rv is the number of certificates loaded. Zero is no GnuTLS error, but it is
        // refused here with a message of its own.
        if (rv <= 0) {
            error_out = rv < 0 ? fmt::format("cannot load CA file {}: {}", extra_ca_file, gnutls_strerror(rv))
                               : fmt::format("no certificate in CA file {}", extra_ca_file);
            return nullptr;
        }
    } else if (system_count < 0) {
        error_out = fmt::format("cannot load the system trust store: {}", gnutls_strerror(system_count));
        return nullptr;
    }
    return self;
}

TlsClientCredentials::~TlsClientCredentials() {
    if (credentials_ != nullptr) gnutls_certificate_free_credentials(credentials_);
}

// The chain against the trust anchors, valid for server authentication
// and for the relay host name. Any failure aborts the handshake.
int verify_server_certificate(gnutls_session_t session) {
    // The session pointer holds the conn_ref that make_client_session stored, and its user_data
    // leads back to the ClientSessionRef. Both steps must match what is set there.
    auto* conn_ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
    if (conn_ref == nullptr || conn_ref->user_data == nullptr) return GNUTLS_E_CERTIFICATE_ERROR;
    auto* ref = static_cast<ClientSessionRef*>(conn_ref->user_data);
    // Zeroed entries leave each size at 0, so GnuTLS reads the data as null-terminated strings.
    gnutls_typed_vdata_st checks[2] = {};
    checks[0].type = GNUTLS_DT_DNS_HOSTNAME;
    checks[0].data = reinterpret_cast<unsigned char*>(const_cast<char*>(ref->server_name.c_str()));
    checks[1].type = GNUTLS_DT_KEY_PURPOSE_OID;
    checks[1].data = reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_SERVER));
    unsigned status = 0;
    const int rv = gnutls_certificate_verify_peers(session, checks, 2, &status);
    // A negative rv means the check itself could not be completed, and status may still be 0.
    // Setting a bit keeps that case from passing as a valid certificate.
    if (rv < 0) status |= GNUTLS_CERT_INVALID;
    // Kept because the return value says only that verification failed, while these bits say why.
    ref->verify_status = status;
    return status == 0 ? 0 : GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR;
}

// On success the caller owns the session. The session keeps pointers to ref.conn_ref and to the
// credentials, so both must outlive it and ref must not move. On failure the result is null, with
// error_out set and the session released.
gnutls_session_t make_client_session(const TlsClientCredentials& credentials, ClientSessionRef& ref,
                                     std::string& error_out) {
    const std::string& server_name = ref.server_name;
    gnutls_session_t session = nullptr;
    int rv = gnutls_init(&session, GNUTLS_CLIENT | GNUTLS_NO_END_OF_EARLY_DATA);
    if (rv != GNUTLS_E_SUCCESS) {
        error_out = gnutls_strerror(rv);
        return nullptr;
    }
    ref.conn_ref.user_data = &ref;
    // conn is followed at each call, not now, so the connection it points to may be filled in
    // after the session is created.
    ref.conn_ref.get_conn = [](ngtcp2_crypto_conn_ref* r) { return *static_cast<ClientSessionRef*>(r->user_data)->conn; };
    gnutls_session_set_ptr(session, &ref.conn_ref);
    auto fail = [&](int code) {
        error_out = gnutls_strerror(code);
        gnutls_deinit(session);
        return nullptr;
    };
    // This helper reports failure without a GnuTLS error code, so the text is fixed and fail() is
    // not used.
    if (ngtcp2_crypto_gnutls_configure_client_session(session) != 0) {
        error_out = "no default client config";
        gnutls_deinit(session);
        return nullptr;
    }
    if ((rv = gnutls_priority_set_direct(session, TLS13_PRIORITY, nullptr)) != GNUTLS_E_SUCCESS) return fail(rv);
    if ((rv = gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials.get())) != GNUTLS_E_SUCCESS)
        return fail(rv);

    gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>(RELAY_ALPN.data())),
                        static_cast<unsigned>(RELAY_ALPN.size())};
    if ((rv = gnutls_alpn_set_protocols(session, &alpn, 1, GNUTLS_ALPN_MANDATORY)) != GNUTLS_E_SUCCESS)
        return fail(rv);

    // Server name indication carries DNS names only, so an IP literal is not sent. The verifier
    // still checks the certificate against server_name.
    if (!is_ip_literal(server_name)) {
        rv = gnutls_server_name_set(session, GNUTLS_NAME_DNS, server_name.data(), server_name.size());
        if (rv != GNUTLS_E_SUCCESS) {
            error_out = "invalid server name: " + server_name;
            gnutls_deinit(session);
            return nullptr;
        }
    }
    gnutls_session_set_verify_function(session, verify_server_certificate);
    return session;
}

// Returns nothing when the relay chose RELAY_ALPN, otherwise the text of the mismatch. An empty
// selection counts as none.
std::optional<std::string> check_selected_alpn(gnutls_session_t session) {
    gnutls_datum_t selected{};
    if (gnutls_alpn_get_selected_protocol(session, &selected) != GNUTLS_E_SUCCESS || selected.size == 0)
        return fmt::format("the relay selected no application protocol (expected \"{}\")", RELAY_ALPN);
    const std::string_view got(reinterpret_cast<const char*>(selected.data), selected.size);
    if (got != RELAY_ALPN)
        return fmt::format("the relay selected the application protocol \"{}\" (expected \"{}\")", got, RELAY_ALPN);
    return std::nullopt;
}

// The certificate verdict comes first because it is more specific than the alert. A zero verdict
// falls through to the alert name, and an alert without a known name to the general text.
std::string describe_handshake_failure(const ClientSessionRef& ref, unsigned char tls_alert) {
    const unsigned status = ref.verify_status;
    if (status != 0) {
        gnutls_datum_t text{};
        if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) == GNUTLS_E_SUCCESS) {
            // GnuTLS allocated the text, so it is copied before being freed. Trailing spaces and
            // null bytes are then trimmed for the log.
            std::string out = "invalid peer certificate: " + std::string(reinterpret_cast<char*>(text.data), text.size);
            gnutls_free(text.data);
            while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
            return out;
        }
        return "invalid peer certificate";
    }
    // Alert 0 is close_notify in TLS, not a handshake error, so 0 can stand for no alert here.
    if (tls_alert != 0) {
        const char* name = gnutls_alert_get_name(static_cast<gnutls_alert_description_t>(tls_alert));
        if (name != nullptr) return fmt::format("the cryptographic handshake failed: {}", name);
    }
    return "the cryptographic handshake failed";
}

}  // namespace riduridiz::quic
