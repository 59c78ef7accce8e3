// Windows: the relay's certificate chain checked by the operating system,
// with its chain engine and trust store (crypt32), for server
// authentication and the relay host name.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace riduridiz::quic {

// One certificate in DER.
using DerCertificate = std::vector<std::uint8_t>;

class WindowsChainVerifier {
public:
    // Without extra roots: the system's default chain engine. With them: an
    // engine that trusts the system's roots and these. Fails, saying why,
    // when the engine cannot be made.
    static Result<std::unique_ptr<WindowsChainVerifier>, std::string> create(
        const std::vector<DerCertificate>& extra_roots);
    ~WindowsChainVerifier();
    WindowsChainVerifier(const WindowsChainVerifier&) = delete;
    WindowsChainVerifier& operator=(const WindowsChainVerifier&) = delete;

    // chain: as the server sent it, its own certificate first. Success when
    // the chain is valid for a TLS server named host_name, else why not.
    Result<void, std::string> verify(std::span<const std::span<const std::uint8_t>> chain,
                                     const std::string& host_name) const;

private:
    WindowsChainVerifier() = default;
    void* engine_ = nullptr;  // HCERTCHAINENGINE; null: the system default
};

// A readable text for a chain policy error (CERT_E_..., TRUST_E_...).
std::string describe_chain_error(std::uint32_t error);

}  // namespace riduridiz::quic
