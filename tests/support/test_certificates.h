// Test-only: a throwaway PKI for the loopback relay, made once per test
// process by scripts/lib/test_pki.sh (certtool, ECDSA P-256 keys) and
// removed at its end.
#pragma once

#include <string>

namespace riduridiz::test {

struct TestCertificates {
    std::string dir;
    std::string ca_file;           // the CA the client trusts
    std::string server_cert;       // "*.relay.test", signed by that CA
    std::string server_key;
    std::string stranger_cert;     // "*.relay.test", signed by an unknown CA
    std::string stranger_key;
    std::string other_host_cert;   // "*.other.test", signed by the trusted CA
    std::string other_host_key;
    std::string client_only_cert;  // "*.relay.test", trusted CA, client-auth purpose only
    std::string client_only_key;
};

// Made on first use; throws std::runtime_error when the script fails.
const TestCertificates& test_certificates();

}  // namespace riduridiz::test
