#include "test_certificates.h"

#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "run_process.h"
#include "temp_folder.h"

namespace riduridiz::test {

namespace {

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

void certtool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/certtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = run_process(argv);
    if (r.exit_status != 0) throw std::runtime_error("certtool failed: " + r.err);
}

TestCertificates make_certificates(const std::string& d) {
    TestCertificates pki;
    pki.dir = d;
    auto key = [&](const std::string& name) {
        certtool({"--generate-privkey", "--key-type=ecdsa", "--curve=secp256r1", "--outfile", d + "/" + name});
        return d + "/" + name;
    };
    write_file(d + "/ca.tmpl", "cn = \"Riduridiz Test CA\"\nca\ncert_signing_key\nexpiration_days = 2\n");
    write_file(d + "/stranger-ca.tmpl", "cn = \"Unknown Test CA\"\nca\ncert_signing_key\nexpiration_days = 2\n");
    write_file(d + "/relay.tmpl",
               "cn = \"relay.test\"\ndns_name = \"*.relay.test\"\ntls_www_server\nsigning_key\nexpiration_days = 2\n");
    write_file(d + "/client.tmpl",
               "cn = \"relay.test\"\ndns_name = \"*.relay.test\"\ntls_www_client\nsigning_key\nexpiration_days = 2\n");
    write_file(d + "/other.tmpl",
               "cn = \"other.test\"\ndns_name = \"*.other.test\"\ntls_www_server\nsigning_key\nexpiration_days = 2\n");

    const std::string ca_key = key("ca.key");
    pki.ca_file = d + "/ca.pem";
    certtool({"--generate-self-signed", "--load-privkey", ca_key, "--template", d + "/ca.tmpl", "--outfile",
              pki.ca_file});
    const std::string stranger_ca_key = key("stranger-ca.key");
    const std::string stranger_ca = d + "/stranger-ca.pem";
    certtool({"--generate-self-signed", "--load-privkey", stranger_ca_key, "--template", d + "/stranger-ca.tmpl",
              "--outfile", stranger_ca});

    auto leaf = [&](const std::string& name, const std::string& tmpl, const std::string& ca, const std::string& cakey,
                    std::string& cert_out, std::string& key_out) {
        key_out = key(name + ".key");
        cert_out = d + "/" + name + ".pem";
        certtool({"--generate-certificate", "--load-privkey", key_out, "--load-ca-certificate", ca,
                  "--load-ca-privkey", cakey, "--template", d + "/" + tmpl, "--outfile", cert_out});
    };
    leaf("relay", "relay.tmpl", pki.ca_file, ca_key, pki.server_cert, pki.server_key);
    leaf("stranger", "relay.tmpl", stranger_ca, stranger_ca_key, pki.stranger_cert, pki.stranger_key);
    leaf("other", "other.tmpl", pki.ca_file, ca_key, pki.other_host_cert, pki.other_host_key);
    leaf("client", "client.tmpl", pki.ca_file, ca_key, pki.client_only_cert, pki.client_only_key);
    return pki;
}

struct CertificatesHolder {
    TempFolder folder{"riduridiz-pki"};
    TestCertificates certificates = make_certificates(folder.path().string());
};

}  // namespace

const TestCertificates& test_certificates() {
    static CertificatesHolder holder;
    return holder.certificates;
}

}  // namespace riduridiz::test
