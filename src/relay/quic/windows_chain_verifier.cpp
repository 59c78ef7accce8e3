/*
 * Checks a TLS server's certificate chain through the Windows CryptoAPI. create() settles which
 * roots count: without extra ones the engine stays null, otherwise it builds an engine over a
 * combined root store. verify() puts the sent certificates into a temporary store, builds a chain
 * from the first, applies the SSL policy for the host name, and then tests the chain's own error
 * bits as a second gate. A rejected chain is mostly worded by describe_chain_error, a failed API
 * call by last_error. verify() leaves the object unchanged.
 */
#include "relay/quic/windows_chain_verifier.h"

#include <cstddef>

#include <windows.h>
#include <wincrypt.h>

#include <fmt/format.h>

namespace riduridiz::quic {

namespace {

constexpr DWORD ENCODING = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// Flag 0 gives up only this handle's reference and does not force the store closed while others
// still use it. unique_ptr skips the deleter for null, so a failed open needs no special care.
struct StoreCloser {
    void operator()(void* store) const { CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
using Store = std::unique_ptr<void, StoreCloser>;

// The store lives in memory only and leaves nothing in the user's certificate stores. Callers must
// test for null.
Store open_memory_store() {
    return Store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
}

// What failed, with the thread's last error.
Failure<std::string> last_error(const char* what) {
    // GetLastError is read as an argument, before formatting starts. In a return statement the
    // caller's stores are closed only afterwards, so their clean-up cannot overwrite the number.
    return Failure(fmt::format("{} failed (error {})", what, GetLastError()));
}

// A chain policy error as a failure of verify().
Failure<std::string> chain_error(HRESULT error) {
    return Failure(describe_chain_error(static_cast<std::uint32_t>(error)));
}

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    // The first call only measures, the second fills. Lengths are counted in different units: "é"
    // is two UTF-8 bytes but one wide character. The terminator is not counted, since std::wstring
    // adds its own.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

}  // namespace

Result<std::unique_ptr<WindowsChainVerifier>, std::string> WindowsChainVerifier::create(
    const std::vector<DerCertificate>& extra_roots) {
    std::unique_ptr<WindowsChainVerifier> self(new WindowsChainVerifier);
    if (extra_roots.empty()) return self;

    // The trusted roots of this engine: the user's root store (which takes
    // in the machine's) and the extra ones, side by side in a collection.
    Store extra = open_memory_store();
    // A collection holds no certificates itself; it shows its member stores as one.
    Store trusted(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    Store system_roots(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                     CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG, L"ROOT"));
    // system_roots is left out of this test because its absence is tolerated further down.
    if (!extra || !trusted) return last_error("CertOpenStore");
    // With REPLACE_EXISTING, a certificate that appears twice in the list is stored once instead
    // of causing an error.
    for (const auto& der : extra_roots) {
        if (!CertAddEncodedCertificateToStore(extra.get(), ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                              CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
            return last_error("CertAddEncodedCertificateToStore");
    }
    // A machine without a readable root store still trusts the extra roots.
    if (system_roots) CertAddStoreToCollection(trusted.get(), system_roots.get(), 0, 0);
    if (!CertAddStoreToCollection(trusted.get(), extra.get(), 0, 0)) return last_error("CertAddStoreToCollection");
    CERT_CHAIN_ENGINE_CONFIG config{};
    // The Windows 7 layout (up to the exclusive stores): every later Windows
    // takes it, while Wine refuses the Windows 8 size.
    config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);
    // hExclusiveRoot replaces the engine's usual roots instead of adding to them. That is why the
    // system's store had to go into the collection; without it only the extra roots would count.
    config.hExclusiveRoot = trusted.get();
    HCERTCHAINENGINE engine = nullptr;
    if (!CertCreateCertificateChainEngine(&config, &engine)) return last_error("CertCreateCertificateChainEngine");
    self->engine_ = engine;
    return self;
}

WindowsChainVerifier::~WindowsChainVerifier() {
    // A null engine stands for the system default, which this object does not own.
    if (engine_ != nullptr) CertFreeCertificateChainEngine(static_cast<HCERTCHAINENGINE>(engine_));
}

Result<void, std::string> WindowsChainVerifier::verify(std::span<const std::span<const std::uint8_t>> chain,
                                                       const std::string& host_name) const {
    // Without this test leaf would stay null, and there would be nothing to build a chain from.
    if (chain.empty()) return Failure(std::string("the relay sent no certificate"));
    // The relay's own certificate and its intermediates, as sent: the
    // engine may use them to build the chain, never as trust anchors.
    Store sent = open_memory_store();
    if (!sent) return last_error("CertOpenStore");
    PCCERT_CONTEXT leaf = nullptr;
    // The first certificate is the one to be verified, so only its context is kept. One unreadable
    // certificate refuses the whole chain; the message counts from 0, the relay's own.
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (!CertAddEncodedCertificateToStore(sent.get(), ENCODING, chain[i].data(), static_cast<DWORD>(chain[i].size()),
                                              CERT_STORE_ADD_ALWAYS, i == 0 ? &leaf : nullptr))
            return Failure(fmt::format("the relay's certificate {} cannot be read (error {})", i, GetLastError()));
    }
    // The owners are declared after the store, so they are released in reverse order: chain, leaf,
    // then store.
    std::unique_ptr<const CERT_CONTEXT, decltype(&CertFreeCertificateContext)> leaf_owner(leaf,
                                                                                          CertFreeCertificateContext);

    // The chain must allow server authentication. A mismatch does not fail the call below but sets
    // a bit in the trust status.
    LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain_context = nullptr;
    // Success means only that a chain was built, not that it is valid; the verdict is in its
    // TrustStatus. The null time stands for now.
    if (!CertGetCertificateChain(static_cast<HCERTCHAINENGINE>(engine_), leaf, nullptr, sent.get(), &para, 0, nullptr,
                                 &chain_context))
        return last_error("CertGetCertificateChain");
    std::unique_ptr<const CERT_CHAIN_CONTEXT, decltype(&CertFreeCertificateChain)> chain_owner(
        chain_context, CertFreeCertificateChain);

    // Kept in a named variable because ssl holds a bare pointer to it until the policy call is
    // done.
    std::wstring server_name = widen(host_name);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = 0;  // nothing ignored
    ssl.pwszServerName = server_name.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    // The return value tells whether the policy could be evaluated, and status.dwError what it
    // found. Both have to be tested.
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain_context, &policy, &status))
        return last_error("CertVerifyCertificateChainPolicy");
    if (status.dwError != 0) return Failure(describe_chain_error(status.dwError));
    // The chain's own errors count whatever the policy makes of them (Wine's
    // SSL policy lets a chain that ends at no root pass).
    const DWORD errors = chain_context->TrustStatus.dwErrorStatus & ~CERT_TRUST_IS_NOT_TIME_NESTED;
    // Several bits may be set and the first match names the cause: 0x21, an untrusted root and a
    // validity error, is reported as an untrusted issuer. A chain whose only bit is the masked
    // time nesting one passes.
    if (errors & (CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT)) return chain_error(CERT_E_UNTRUSTEDROOT);
    if (errors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return chain_error(CERT_E_WRONG_USAGE);
    if (errors & CERT_TRUST_IS_NOT_TIME_VALID) return chain_error(CERT_E_EXPIRED);
    if (errors & CERT_TRUST_IS_REVOKED) return chain_error(CERT_E_REVOKED);
    if (errors & CERT_TRUST_IS_NOT_SIGNATURE_VALID) return chain_error(TRUST_E_CERT_SIGNATURE);
    // A bit without its own text still rejects the chain.
    if (errors != 0) return Failure(fmt::format("the certificate chain is not valid (trust status 0x{:08X})", errors));
    return {};
}

std::string describe_chain_error(std::uint32_t error) {
    // The constants are signed HRESULT values with the top bit set, so the unsigned number is
    // converted back before matching.
    switch (static_cast<HRESULT>(error)) {
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
    case CERT_E_UNTRUSTEDTESTROOT:
    case CERT_E_UNTRUSTEDCA:
        return "the certificate's issuer is not trusted";
    case CERT_E_CN_NO_MATCH:
        return "the name in the certificate does not match the relay host name";
    case CERT_E_WRONG_USAGE:
        return "the certificate's purpose is not server authentication";
    case CERT_E_EXPIRED:
        return "the certificate has expired or is not yet valid";
    case CERT_E_VALIDITYPERIODNESTING:
        return "the certificate's validity does not lie within its issuer's";
    case CERT_E_REVOKED:
        return "the certificate has been revoked";
    case TRUST_E_CERT_SIGNATURE:
        return "the certificate's signature is invalid";
    case TRUST_E_BASIC_CONSTRAINTS:
    case CERT_E_ROLE:
        return "a certificate in the chain may not act as an issuer";
    case CERT_E_INVALID_NAME:
        return "the certificate's name constraints are violated";
    case CERT_E_CRITICAL:
        return "the certificate has an unknown critical extension";
    default:
        return fmt::format("the certificate chain is not valid (error 0x{:08X})", error);
    }
}

}  // namespace riduridiz::quic
