// The process's end while a relay connection is live: the runtime's
// workers are still receiving, decoding, logging and sending probes when the
// main thread ends the process. Repeated, so that the sanitizer builds get
// many chances to see a destructor run beside a worker.
#include <gtest/gtest.h>

#include <string>

#include "relay_test_env.h"
#include "run_process.h"

namespace riduridiz {
namespace {

TEST(ProgramExit, EndsWithZeroWhileConnectedAndReceiving) {
    auto options = test::relay_options();
    options.rate = 1000;  // the workers are busy at the moment of the end
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        // A relay of its own for each run: an ended probe never closes its
        // connection, which the relay would go on feeding at 1000 datagrams
        // a second until its idle timeout, starving the next handshakes.
        test::RelayUnderTest relay(options);
        const std::string port = std::to_string(relay.port());
        const test::ProcessResult r = test::run_process({EXIT_PROBE_PATH, port, test::test_certificates().ca_file});
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
        ASSERT_NE(r.out.find("connected to exit.relay.test"), std::string::npos) << r.out;
        // Sanitizer reports go to standard error; with the process ending
        // directly they would not change the exit status.
        ASSERT_EQ(r.err, "") << r.out;
    }
}

}  // namespace
}  // namespace riduridiz
