// The riduridiz-relay program as a process: it listens, and exits when
// told to or when its command line is incomplete.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run_process.h"
#include "test_certificates.h"

namespace riduridiz {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(RelayProgram, ListensAndExits) {
    const auto& pki = test::test_certificates();
    const auto r = test::run_process({RIDURIDIZ_RELAY_PATH, "--cert", pki.server_cert,
                                      "--key", pki.server_key, "--port", "0", "--refuse-datagrams",
                                      "--exit-after", "0.1"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_THAT(r.out, StartsWith("listening on 127.0.0.1:"));
    const auto bad = test::run_process({RIDURIDIZ_RELAY_PATH, "--port", "0"});
    EXPECT_EQ(bad.exit_status, 2);
    EXPECT_THAT(bad.err, HasSubstr("--cert and --key are required"));
}

}  // namespace
}  // namespace riduridiz
