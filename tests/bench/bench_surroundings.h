// What the process benches start with: the private audio server, which
// this process and the programs it starts then use, and the test PKI.
#pragma once

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "pulse_server.h"
#include "test_certificates.h"

namespace riduridiz::test {

// False, after the reason on standard error, when either cannot be had.
inline bool start_bench_surroundings(const NullSink& sink, std::unique_ptr<PulseServer>& server,
                                     const TestCertificates*& pki) {
    std::string error;
    server = PulseServer::start({sink}, &error);
    if (!server) {
        std::fprintf(stderr, "audio server: %s\n", error.c_str());
        return false;
    }
    server->use_in_this_process();
    try {
        pki = &test_certificates();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
    return true;
}

}  // namespace riduridiz::test
