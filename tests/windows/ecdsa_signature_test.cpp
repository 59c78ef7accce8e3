// ECDSA signatures through the Windows chain check, with two fixed
// certificate pairs (P-256 CA + relay.test leaf, valid until 2126). In the
// first, the leaf's signature has an r of 31 bytes (its top byte is zero):
// Wine's crypt32 rejects such signatures as invalid, Windows does not. The
// second pair has a 32-byte r and s and passes everywhere.
//
// What this pins down: our GnuTLS build accepts both signatures, and our
// verifier says exactly what crypt32's own CryptVerifyCertificateSignatureEx
// says of them, so a rejection under Wine is crypt32's, not ours.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <gnutls/x509.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "relay/quic/windows_chain_verifier.h"

namespace riduridiz::quic {
namespace {

// Holds only pointers to string literals, which live as long as the program, so the copies made by
// the tests' {SHORT_R, FULL_LENGTH} lists stay valid and cost little.
struct CertificatePair {
    const char* name;
    const char* ca_pem;
    const char* leaf_pem;
};

// CA and leaf belong together and can only be replaced as a pair. A new leaf must again have a
// 31-byte r, which not every signing run yields; TheFixturesAreWhatTheySay fails otherwise.
constexpr CertificatePair SHORT_R{"leaf signature with a 31-byte r",
R"(-----BEGIN CERTIFICATE-----
MIIBfjCCASSgAwIBAgIUYLPbZga43V3rjJB5QZkAfpqwgvkwCgYIKoZIzj0EAwIw
HDEaMBgGA1UEAxMRUmlkdXJpZGl6IFRlc3QgQ0EwIBcNMjYxMjE2MTAxODE2WhgP
MjEyNjExMjIxMDE4MTZaMBwxGjAYBgNVBAMTEVJpZHVyaWRpeiBUZXN0IENBMFkw
EwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEg7oJ0HHuJqZ720R3Db+AJnXpv69ck0Qv
qeaXBk4ZzuRCDQr8NdsBRzdlWw1Sss5pF5/xnChQ3yFwlxExiOiBPaNCMEAwDwYD
VR0TAQH/BAUwAwEB/zAOBgNVHQ8BAf8EBAMCAgQwHQYDVR0OBBYEFNiy8UslFxDX
8nNm4OKUY8N9I97UMAoGCCqGSM49BAMCA0gAMEUCIFAEkXwQwzBJujjUHh0OsqP9
gseCfq2AbX0w/MSQO/JvAiEAwoKC8woHNo+ZuwT5I4TOHJGjTpYUZR1mKl91u5iG
zwQ=
-----END CERTIFICATE-----)",
R"(-----BEGIN CERTIFICATE-----
MIIBxDCCAWugAwIBAgIUAd5r9dlzMUx0LUmHDM/aOWrwIaswCgYIKoZIzj0EAwIw
HDEaMBgGA1UEAxMRUmlkdXJpZGl6IFRlc3QgQ0EwIBcNMjYxMjE2MTAxODE2WhgP
MjEyNjExMjIxMDE4MTZaMBUxEzARBgNVBAMTCnJlbGF5LnRlc3QwWTATBgcqhkjO
PQIBBggqhkjOPQMBBwNCAAQQnWqoZwuKX/wWL0wrtgR/Y5gJ+/239I57O6gxjLJa
4cUF52oB1An//XndtvuN1jCsUU9RLtk5UTZQ8KMuOyr3o4GPMIGMMAwGA1UdEwEB
/wQCMAAwFwYDVR0RBBAwDoIMKi5yZWxheS50ZXN0MBMGA1UdJQQMMAoGCCsGAQUF
BwMBMA4GA1UdDwEB/wQEAwIHgDAdBgNVHQ4EFgQUmAVgCmsw48e0aoDympvokDeC
dnQwHwYDVR0jBBgwFoAU2LLxSyUXENfyc2bg4pRjw30j3tQwCgYIKoZIzj0EAwID
RwAwRAIfSTjlgiI/g2wbq6BtL1cfBAlUb6UAM+N7l7acEim9QAIhAPtX0Rt7mPP6
lljh1m8HykFA94U+Xk6gGNnICOohiKiZ
-----END CERTIFICATE-----)"};

constexpr CertificatePair FULL_LENGTH{"leaf signature with a 32-byte r and s",
R"(-----BEGIN CERTIFICATE-----
MIIBfzCCASSgAwIBAgIUSLErH6IMO15RlLnfHCSTM79PjxYwCgYIKoZIzj0EAwIw
HDEaMBgGA1UEAxMRUmlkdXJpZGl6IFRlc3QgQ0EwIBcNMjYxMjE2MTAxNzQwWhgP
MjEyNjExMjIxMDE3NDBaMBwxGjAYBgNVBAMTEVJpZHVyaWRpeiBUZXN0IENBMFkw
EwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE0Nvim6aIwg/LrYfb3O1r4EiE1XxKVR54
/Vy2tF+B9xvcXsp2IQm8vef9HvV+bRnapJtp/5WMZWJyL+9wX2gRLKNCMEAwDwYD
VR0TAQH/BAUwAwEB/zAOBgNVHQ8BAf8EBAMCAgQwHQYDVR0OBBYEFJShuP1oZtYh
txM5etI5/HiUp2zZMAoGCCqGSM49BAMCA0kAMEYCIQDg9McQYmN8DPSvXlvWUONN
tMeSYyC9Soe6esZ/cJ5I2AIhAN67mfrJle+4jXpXxT9P3k3970vg5ifBOBuf5Uns
pV2n
-----END CERTIFICATE-----)",
R"(-----BEGIN CERTIFICATE-----
MIIBxTCCAWugAwIBAgIUWQ9AS2MjImNoCYJAv7JVFWM1z3owCgYIKoZIzj0EAwIw
HDEaMBgGA1UEAxMRUmlkdXJpZGl6IFRlc3QgQ0EwIBcNMjYxMjE2MTAxNzQwWhgP
MjEyNjExMjIxMDE3NDBaMBUxEzARBgNVBAMTCnJlbGF5LnRlc3QwWTATBgcqhkjO
PQIBBggqhkjOPQMBBwNCAAR04o8xKWL0j6kiNDGchh4urQ8eGruQSqhhjMyS762b
SFSB2N9os9lMErjnFFa40MvDQox+FbnzHSbYMWJl/bRAo4GPMIGMMAwGA1UdEwEB
/wQCMAAwFwYDVR0RBBAwDoIMKi5yZWxheS50ZXN0MBMGA1UdJQQMMAoGCCsGAQUF
BwMBMA4GA1UdDwEB/wQEAwIHgDAdBgNVHQ4EFgQUtQ7jp/qFx8qjNT7Rw3SajBjC
U68wHwYDVR0jBBgwFoAUlKG4/Whm1iG3Ezl60jn8eJSnbNkwCgYIKoZIzj0EAwID
SAAwRQIgf79Am+BaBeluBgHOn5avcq+lSuzBjNm1JU4pWhAVXnUCIQCrOFdAsLPD
2z4Vd5pyPEFnPo5GRDJ7/ZydpwwGE8Rthg==
-----END CERTIFICATE-----)"};

// PEM text to DER bytes in two calls: the first has no buffer and only asks for the size, the
// second fills it. On failure the result is empty, which crypt32_accepts then sees as a
// certificate context that could not be made.
std::vector<std::uint8_t> der_of(const char* pem) {
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem, 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) return {};
    std::vector<std::uint8_t> der(size);
    if (!CryptStringToBinaryA(pem, 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) return {};
    // The second call sets size to the number of bytes written, so the vector is cut to exactly
    // the certificate.
    der.resize(size);
    return der;
}

// The lengths of r and s in the leaf's ECDSA-Sig-Value (SEQUENCE of two
// INTEGERs, short-form lengths at P-256 sizes), without the sign byte.
std::pair<std::size_t, std::size_t> signature_integer_lengths(const char* leaf_pem) {
    gnutls_x509_crt_t crt = nullptr;
    gnutls_x509_crt_init(&crt);
    const std::string pem(leaf_pem);
    // The datum's pointer is not const, hence the cast; the import only reads the text. pem must
    // outlive the call because the datum does not own its bytes.
    gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
                        static_cast<unsigned>(pem.size())};
    // Ample for P-256: each INTEGER takes at most 2 + 33 bytes, so the whole value is at most 2 +
    // 2 * 35 = 72. The call below replaces size with the real length.
    std::vector<std::uint8_t> sig(256);
    std::size_t size = sig.size();
    const bool ok = gnutls_x509_crt_import(crt, &data, GNUTLS_X509_FMT_PEM) == 0 &&
                    gnutls_x509_crt_get_signature(crt, reinterpret_cast<char*>(sig.data()), &size) == 0;
    gnutls_x509_crt_deinit(crt);
    // Byte 0 is the SEQUENCE tag, byte 1 its length and byte 2 the tag of the first INTEGER. The
    // result {0, 0} equals neither expected pair, so a certificate that cannot be read fails the
    // fixture test instead of passing unnoticed.
    if (!ok || size < 8 || sig[0] != 0x30 || sig[2] != 0x02) return {0, 0};
    // Takes the offset of an INTEGER's tag and sets next to the offset just past its content. next
    // is worked out before the zeros are skipped, since that moves start and shortens length. For
    // example, an r of 32 bytes with its top bit set is stored as 33 bytes with a leading zero: at
    // 2, the length is 33, next becomes 4 + 33 = 37 and the result is 32.
    auto integer = [&](std::size_t at, std::size_t& next) {
        std::size_t length = sig[at + 1];
        std::size_t start = at + 2;
        next = start + length;
        while (length > 0 && sig[start] == 0) ++start, --length;
        return length;
    };
    std::size_t after_r = 0, after_s = 0;
    // r has to be read first, because its end is where the tag of s lies.
    const std::size_t r = integer(2, after_r);
    const std::size_t s = integer(after_r, after_s);
    return {r, s};
}

// Our GnuTLS build: the leaf's signature against the CA (times not checked,
// so that only the signature counts).
bool gnutls_accepts(const CertificatePair& pair) {
    gnutls_x509_crt_t ca = nullptr, leaf = nullptr;
    gnutls_x509_crt_init(&ca);
    gnutls_x509_crt_init(&leaf);
    auto import = [](gnutls_x509_crt_t crt, const char* text) {
        const std::string pem(text);
        gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
                            static_cast<unsigned>(pem.size())};
        return gnutls_x509_crt_import(crt, &data, GNUTLS_X509_FMT_PEM) == 0;
    };
    // Starts with all bits set, so a status that was never written cannot be taken for a clean
    // result.
    unsigned status = ~0u;
    // The short-circuit keeps the verification from running on a certificate that failed to
    // import. A return value of 0 says only that the check was carried out; the verdict is in
    // status, where 0 means no objection, so the result below needs both.
    const bool ok = import(ca, pair.ca_pem) && import(leaf, pair.leaf_pem) &&
                    gnutls_x509_crt_verify(leaf, &ca, 1, GNUTLS_VERIFY_DISABLE_TIME_CHECKS, &status) == 0;
    gnutls_x509_crt_deinit(leaf);
    gnutls_x509_crt_deinit(ca);
    return ok && status == 0;
}

// crypt32's own signature check of the leaf by the CA's key.
bool crypt32_accepts(const CertificatePair& pair) {
    const auto ca_der = der_of(pair.ca_pem);
    const auto leaf_der = der_of(pair.leaf_pem);
    // Gives null for bytes that are not a certificate, so a damaged fixture ends as a rejection
    // here. For FULL_LENGTH the last expectation in the file would catch that.
    PCCERT_CONTEXT ca = CertCreateCertificateContext(X509_ASN_ENCODING, ca_der.data(), ca_der.size());
    PCCERT_CONTEXT leaf = CertCreateCertificateContext(X509_ASN_ENCODING, leaf_der.data(), leaf_der.size());
    // Checks one signature with one key: no dates, names or trust settings come into it. The
    // parameters for subject and issuer are untyped and not const, so the two type constants must
    // match what is passed, and the casts are needed.
    const bool ok = ca && leaf &&
                    CryptVerifyCertificateSignatureEx(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
                                                      const_cast<CERT_CONTEXT*>(leaf),
                                                      CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
                                                      const_cast<CERT_CONTEXT*>(ca), 0, nullptr);
    if (leaf) CertFreeCertificateContext(leaf);
    if (ca) CertFreeCertificateContext(ca);
    return ok;
}

// Runs the pair through WindowsChainVerifier with the pair's CA as its only extra argument. No
// value means the chain was accepted; otherwise the result is the error text.
std::optional<std::string> verifier_result(const CertificatePair& pair) {
    auto verifier = WindowsChainVerifier::create({der_of(pair.ca_pem)});
    // The prefix keeps a set-up failure apart from a verdict, so it can never match the message
    // that the comparison test expects for a bad signature.
    if (!verifier) return "no verifier: " + verifier.error();
    // Needs a name of its own: the span in chain only points at these bytes, and a temporary would
    // be gone before verify reads them.
    const auto leaf = der_of(pair.leaf_pem);
    const std::span<const std::uint8_t> chain[] = {leaf};
    auto verified = (*verifier)->verify(chain, "dev1.relay.test");
    if (!verified) return std::move(verified).error();
    return std::nullopt;
}

// Guards the tests below: with a full-length r in SHORT_R they could all pass without a short
// integer ever being tried.
TEST(EcdsaSignatures, TheFixturesAreWhatTheySay) {
    EXPECT_EQ(signature_integer_lengths(SHORT_R.leaf_pem), std::make_pair(std::size_t{31}, std::size_t{32}));
    EXPECT_EQ(signature_integer_lengths(FULL_LENGTH.leaf_pem), std::make_pair(std::size_t{32}, std::size_t{32}));
}

// Here acceptance is required, not compared, so GnuTLS vouches for both fixtures independently of
// what crypt32 says of them.
TEST(EcdsaSignatures, OurGnuTlsBuildAcceptsBoth) {
    for (const auto& pair : {SHORT_R, FULL_LENGTH}) EXPECT_TRUE(gnutls_accepts(pair)) << pair.name;
}

// The verdict of crypt32 is taken at run time and selects the expected answer, so the test holds
// both where the short r is accepted and where it is rejected.
TEST(EcdsaSignatures, OurVerifierAgreesWithCrypt32sSignatureCheck) {
    for (const auto& pair : {SHORT_R, FULL_LENGTH}) {
        SCOPED_TRACE(pair.name);
        const bool crypt32 = crypt32_accepts(pair);
        const auto ours = verifier_result(pair);
        std::printf("%s: CryptVerifyCertificateSignatureEx %s, our verifier: %s\n", pair.name,
                    crypt32 ? "accepts" : "rejects", ours ? ours->c_str() : "valid");
        // The rejection is compared by its exact text, so a failure for another reason, such as
        // the host name, does not count as agreement.
        if (crypt32)
            EXPECT_EQ(ours, std::nullopt);
        else
            EXPECT_EQ(ours, std::optional<std::string>("the certificate's signature is invalid"));
    }
    // A signature with full-length integers is accepted wherever it runs.
    EXPECT_TRUE(crypt32_accepts(FULL_LENGTH));
}

}  // namespace
}  // namespace riduridiz::quic
