/*
 * Sets up the GnuTLS side of a QUIC client connection and explains its failures.
 * TlsClientCredentials::create prepares the trust anchors, or a system chain verifier on Windows,
 * and make_client_session ties a new session to them and to a ClientSessionRef. During the
 * handshake GnuTLS calls verify_server_certificate, which finds that record through the session
 * pointer and stores the reason for a rejection in it. describe_handshake_failure reads it
 * afterwards; check_selected_alpn is for a handshake that succeeded. Credentials and record are
 * held by pointer, so both must outlive the session.
 */
#include "relay/quic/tls_client.h"
#include "relay/quic/tls_library.h"

#include <vector>

#include <asio/ip/address.hpp>
#include <fmt/format.h>
#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

namespace riduridiz::quic {

namespace {

bool is_ip_literal(const std::string& name) {
    asio::error_code ec;
    asio::ip::make_address(name, ec);
    return !ec;
}

#ifdef _WIN32
// The certificates of a PEM file, in DER; fails when it cannot be read or
// holds none.
Result<std::vector<DerCertificate>, std::string> load_pem_certificates(const std::string& file) {
    gnutls_datum_t pem{};
    int rv = gnutls_load_file(file.c_str(), &pem);
    if (rv < 0) return Failure(fmt::format("cannot load CA file {}: {}", file, gnutls_strerror(rv)));
    gnutls_x509_crt_t* list = nullptr;
    unsigned count = 0;
    rv = gnutls_x509_crt_list_import2(&list, &count, &pem, GNUTLS_X509_FMT_PEM, 0);
    // The imported certificates do not refer to the file's buffer, so it is released here once for
    // both outcomes.
    gnutls_free(pem.data);
    if (rv < 0 || count == 0)
        return Failure(rv < 0 && rv != GNUTLS_E_NO_CERTIFICATE_FOUND
                           ? fmt::format("cannot load CA file {}: {}", file, gnutls_strerror(rv))
                           : fmt::format("no certificate in CA file {}", file));
    std::vector<DerCertificate> out;
    // The loop goes on after a failed export so that each certificate is still released. If the
    // second of three fails, rv stays negative, the third is only freed, and the error is returned
    // instead of the partial list.
    for (unsigned i = 0; i < count; ++i) {
        gnutls_datum_t der{};
        if (rv >= 0 && (rv = gnutls_x509_crt_export2(list[i], GNUTLS_X509_FMT_DER, &der)) >= 0) {
            out.emplace_back(der.data, der.data + der.size);
            gnutls_free(der.data);
        }
        gnutls_x509_crt_deinit(list[i]);
    }
    gnutls_free(list);
    if (rv < 0) return Failure(fmt::format("cannot load CA file {}: {}", file, gnutls_strerror(rv)));
    return out;
}
#endif

}  // namespace

Result<std::unique_ptr<TlsClientCredentials>, std::string> TlsClientCredentials::create(
    const std::string& extra_ca_file) {
    // The object exists before anything is loaded, so an early return releases the credentials
    // through the destructor.
    std::unique_ptr<TlsClientCredentials> self(new TlsClientCredentials);
    int rv = gnutls_certificate_allocate_credentials(&self->credentials_);
    if (rv != GNUTLS_E_SUCCESS) return Failure(std::string(gnutls_strerror(rv)));
#ifdef _WIN32
    // The operating system verifies the chain (verify_server_certificate);
    // GnuTLS holds no trust anchors here.
    std::vector<DerCertificate> extra_roots;
    if (!extra_ca_file.empty()) {
        auto loaded = load_pem_certificates(extra_ca_file);
        if (!loaded) return Failure(std::move(loaded).error());
        extra_roots = std::move(*loaded);
    }
    auto verifier = WindowsChainVerifier::create(extra_roots);
    if (!verifier) return Failure(std::move(verifier).error());
    self->verifier_ = std::move(*verifier);
    return self;
#else
    // The system store may legitimately be empty on a minimal machine; a
    // failure to read it is only fatal when nothing else would be trusted.
    const int system_count = gnutls_certificate_set_x509_system_trust(self->credentials_);
    if (!extra_ca_file.empty()) {
        rv = gnutls_certificate_set_x509_trust_file(self->credentials_, extra_ca_file.c_str(), GNUTLS_X509_FMT_PEM);
        // The call returns how many certificates it took: negative is an error, 0 a file without
        // any. Both are fatal, even when the system store was loaded.
        if (rv <= 0)
            return Failure(rv < 0 ? fmt::format("cannot load CA file {}: {}", extra_ca_file, gnutls_strerror(rv))
                                  : fmt::format("no certificate in CA file {}", extra_ca_file));
    } else if (system_count < 0) {
        return Failure(fmt::format("cannot load the system trust store: {}", gnutls_strerror(system_count)));
    }
    return self;
#endif
}

void start_tls_library() { (void)gnutls_global_init(); }

// Sessions refer to these credentials without copying them, so they must be deinitialised first.
TlsClientCredentials::~TlsClientCredentials() {
    if (credentials_ != nullptr) gnutls_certificate_free_credentials(credentials_);
}

// The chain against the trust anchors, valid for server authentication
// and for the relay host name. Any failure aborts the handshake.
int verify_server_certificate(gnutls_session_t session) {
    // The cast relies on make_client_session having set the pointer to conn_ref; GnuTLS hands back
    // an untyped pointer, so a change there must be matched here.
    auto* conn_ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
    if (conn_ref == nullptr || conn_ref->user_data == nullptr) return GNUTLS_E_CERTIFICATE_ERROR;
    auto* ref = static_cast<ClientSessionRef*>(conn_ref->user_data);
#ifdef _WIN32
    if (ref->credentials == nullptr) return GNUTLS_E_CERTIFICATE_ERROR;
    unsigned count = 0;
    const gnutls_datum_t* sent = gnutls_certificate_get_peers(session, &count);
    // The spans borrow the session's bytes for the length of this call. If the peer sent nothing
    // the chain stays empty, which verify() refuses.
    std::vector<std::span<const std::uint8_t>> chain;
    for (unsigned i = 0; sent != nullptr && i < count; ++i) chain.emplace_back(sent[i].data, sent[i].size);
    if (auto verified = ref->credentials->verifier().verify(chain, ref->server_name); !verified) {
        // The callback can only return a number, so the text is kept in the record for
        // describe_handshake_failure.
        ref->verify_error = std::move(verified).error();
        return GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR;
    }
    return 0;
#else
    // The sizes stay 0 because both values are zero-terminated strings. A wrong host name or key
    // purpose shows up as a bit in status, like a fault in the chain itself.
    gnutls_typed_vdata_st checks[2] = {};
    checks[0].type = GNUTLS_DT_DNS_HOSTNAME;
    checks[0].data = reinterpret_cast<unsigned char*>(const_cast<char*>(ref->server_name.c_str()));
    checks[1].type = GNUTLS_DT_KEY_PURPOSE_OID;
    checks[1].data = reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_SERVER));
    unsigned status = 0;
    const int rv = gnutls_certificate_verify_peers(session, checks, 2, &status);
    // A negative result means the check could not be carried out, and status may still be 0.
    // Without the forced bit, the return below would accept the peer.
    if (rv < 0) status |= GNUTLS_CERT_INVALID;
    ref->verify_status = status;
    return status == 0 ? 0 : GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR;
#endif
}

Result<gnutls_session_t, std::string> make_client_session(const TlsClientCredentials& credentials,
                                                          ClientSessionRef& ref) {
    const std::string& server_name = ref.server_name;
    ref.credentials = &credentials;
    gnutls_session_t session = nullptr;
    // QUIC does not use TLS 1.3's EndOfEarlyData message, hence the second flag.
    int rv = gnutls_init(&session, GNUTLS_CLIENT | GNUTLS_NO_END_OF_EARLY_DATA);
    if (rv != GNUTLS_E_SUCCESS) return Failure(std::string(gnutls_strerror(rv)));
    ref.conn_ref.user_data = &ref;
    // conn is a pointer to a pointer and is followed at each call, so the session can be made
    // before the ngtcp2 connection exists. The lambda captures nothing, as a C function pointer
    // requires.
    ref.conn_ref.get_conn = [](ngtcp2_crypto_conn_ref* r) { return *static_cast<ClientSessionRef*>(r->user_data)->conn; };
    gnutls_session_set_ptr(session, &ref.conn_ref);
    // The half-made session goes with the failure.
    auto fail = [&](std::string description) {
        gnutls_deinit(session);
        return Failure(std::move(description));
    };
    if (ngtcp2_crypto_gnutls_configure_client_session(session) != 0) return fail("no default client config");
    if ((rv = gnutls_priority_set_direct(session, TLS13_PRIORITY, nullptr)) != GNUTLS_E_SUCCESS)
        return fail(gnutls_strerror(rv));
    if ((rv = gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials.get())) != GNUTLS_E_SUCCESS)
        return fail(gnutls_strerror(rv));

    // The length is given explicitly: 22 bytes, without a terminator. The const_cast is there
    // because gnutls_datum_t has a mutable pointer.
    gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>(RELAY_ALPN.data())),
                        static_cast<unsigned>(RELAY_ALPN.size())};
    if ((rv = gnutls_alpn_set_protocols(session, &alpn, 1, GNUTLS_ALPN_MANDATORY)) != GNUTLS_E_SUCCESS)
        return fail(gnutls_strerror(rv));

    // The TLS server name extension carries DNS names only, so it is left out for an address.
    // ref.server_name is still what the certificate is checked against.
    if (!is_ip_literal(server_name)) {
        rv = gnutls_server_name_set(session, GNUTLS_NAME_DNS, server_name.data(), server_name.size());
        if (rv != GNUTLS_E_SUCCESS) return fail("invalid server name: " + server_name);
    }
    // A GnuTLS client does not check the server's chain by itself; without this line the handshake
    // would accept any certificate.
    gnutls_session_set_verify_function(session, verify_server_certificate);
    // The session now belongs to the caller, who has to deinitialise it.
    return session;
}

Result<void, std::string> check_selected_alpn(gnutls_session_t session) {
    gnutls_datum_t selected{};
    if (gnutls_alpn_get_selected_protocol(session, &selected) != GNUTLS_E_SUCCESS || selected.size == 0)
        return Failure(fmt::format("the relay selected no application protocol (expected \"{}\")", RELAY_ALPN));
    // The view points into the session's memory and is not freed here. The whole name is compared,
    // so a version suffix of "1.01" would not pass for "1.0".
    const std::string_view got(reinterpret_cast<const char*>(selected.data), selected.size);
    if (got != RELAY_ALPN)
        return Failure(
            fmt::format("the relay selected the application protocol \"{}\" (expected \"{}\")", got, RELAY_ALPN));
    return {};
}

std::string describe_handshake_failure(const ClientSessionRef& ref, unsigned char tls_alert) {
    // A certificate verdict is more exact than a TLS alert, so it comes first: the system
    // verifier's text, then GnuTLS status bits, then the alert.
    if (!ref.verify_error.empty()) return "invalid peer certificate: " + ref.verify_error;
    const unsigned status = ref.verify_status;
    if (status != 0) {
        gnutls_datum_t text{};
        if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) == GNUTLS_E_SUCCESS) {
            // The text is copied by its size before GnuTLS's buffer is freed. The loop below then
            // strips trailing spaces and zero bytes.
            std::string out = "invalid peer certificate: " + std::string(reinterpret_cast<char*>(text.data), text.size);
            gnutls_free(text.data);
            while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
            return out;
        }
        return "invalid peer certificate";
    }
    // Zero is taken as no alert, although TLS gives that number to close_notify.
    if (tls_alert != 0) {
        const char* name = gnutls_alert_get_name(static_cast<gnutls_alert_description_t>(tls_alert));
        if (name != nullptr) return fmt::format("the cryptographic handshake failed: {}", name);
    }
    return "the cryptographic handshake failed";
}

}  // namespace riduridiz::quic
