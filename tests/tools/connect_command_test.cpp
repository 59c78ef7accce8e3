// riduridiz-tool connect against the local relay run in-process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "relay_test_env.h"
#include "run_process.h"

namespace riduridiz {
namespace {

using test::RelayUnderTest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(ConnectCommand, PrintsStatusAndLiveTimecode) {
    auto options = test::relay_options();
    // The relay ends the connection itself, well before the tool's 3 s are over, which is what
    // produces the "closed by peer: bye" line checked below. At 25 fps, 0.6 s is about 15 frames,
    // enough for the five wanted.
    options.close_after_s = 0.6;
    RelayUnderTest relay(options);
    const auto& pki = test::test_certificates();
    const auto r = test::run_process({RIDURIDIZ_TOOL_PATH, "connect", "tool", "--seconds",
                                      "3", "--relay-domain", "relay.test", "--port", std::to_string(relay.port()),
                                      "--ca-file", pki.ca_file, "--resolve", "tool.relay.test:127.0.0.1"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_THAT(r.out, StartsWith("status 0\n"));
    EXPECT_THAT(r.out, HasSubstr("status 2\n"));
    EXPECT_THAT(r.out, HasSubstr("connected to tool.relay.test"));
    // Live timecode: several different frames from the relay's start on.
    std::set<std::string> frames;
    // The prefix accepts seconds 00 to 09 of minute 01:02. The set keeps one copy of a repeated
    // line, so a timecode that stands still would count once and fail.
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("timecode 01:02:0", 0) == 0 && line.ends_with(" fps=25")) frames.insert(line);
    EXPECT_GE(frames.size(), 5u) << r.out;
    EXPECT_THAT(r.out, HasSubstr("datagram loop ended: read_datagram: closed by peer: bye"));
    EXPECT_THAT(r.out, HasSubstr("status 0\n"));
}

}  // namespace
}  // namespace riduridiz
