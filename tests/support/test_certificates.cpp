/*
 * Runs the PKI script once into a temporary folder and hands out the paths of the files there. A
 * static holder keeps the folder until the process exits.
 */
#include "test_certificates.h"

#include <stdexcept>

#include "run_process.h"
#include "temp_folder.h"

namespace riduridiz::test {

namespace {

// The same PKI as the shell tests and the demo make: one script for all.
TestCertificates make_certificates(const std::string& d) {
    const ProcessResult r = run_process({"/bin/bash", RIDURIDIZ_TEST_PKI_SCRIPT, d, "ecdsa"});
    if (r.exit_status != 0) throw std::runtime_error("the test PKI could not be made: " + r.err);
    TestCertificates pki;
    pki.dir = d;
    pki.ca_file = d + "/ca.pem";
    auto pair = [&](const std::string& name, std::string& cert, std::string& key) {
        cert = d + "/" + name + ".pem";
        key = d + "/" + name + ".key";
    };
    pair("relay", pki.server_cert, pki.server_key);
    pair("stranger", pki.stranger_cert, pki.stranger_key);
    pair("other", pki.other_host_cert, pki.other_host_key);
    pair("client", pki.client_only_cert, pki.client_only_key);
    return pki;
}

// The member order matters: the folder must exist before the certificates are made in it, and it
// is removed if making them throws.
struct CertificatesHolder {
    TempFolder folder{"riduridiz-pki"};
    TestCertificates certificates = make_certificates(folder.path().string());
};

}  // namespace

// The static is initialised once even with several threads calling; if that throws, the next call
// tries again.
const TestCertificates& test_certificates() {
    static CertificatesHolder holder;
    return holder.certificates;
}

}  // namespace riduridiz::test
