// riduridiz-tool bridge's argument checks, run as a real process.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "run_process.h"

namespace riduridiz {
namespace {

TEST(BridgeArguments, BadArgumentsGiveOneLineOnStandardErrorAndStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Several values sit just past a limit: 65536 is one above the highest port, and 61 one above
    // the 60 s that --freewheel takes. With "--device Out" the word is used up as the option's
    // value, so CODE still counts as missing. In the last case --mute has to be accepted without a
    // value, or the message would not name --volume.
    const Case cases[] = {
        {{}, "missing CODE"},
        {{"one", "two"}, "more than one CODE ('two')"},
        {{"--device", "Out"}, "missing CODE"},
        {{"code", "--device"}, "--device needs a value"},
        {{"code", "--channels", "102"}, "--channels must be channel bits such as 101, 0b101 or 0x5, not '102'"},
        {{"code", "--channels", "0"}, "--channels must be channel bits such as 101, 0b101 or 0x5, not '0'"},
        {{"code", "--gain", "1.5"}, "--gain must be a number from 0 to 1, not '1.5'"},
        {{"code", "--gain", "loud"}, "--gain must be a number from 0 to 1, not 'loud'"},
        {{"code", "--status-every", "0"}, "--status-every must be a number of seconds above 0, not '0'"},
        {{"code", "--freewheel", "61"}, "--freewheel must be a number of seconds from 0 to 60, not '61'"},
        {{"code", "--port", "0"}, "invalid --port '0'"},
        {{"code", "--port", "65536"}, "invalid --port '65536'"},
        {{"code", "--resolve", "host"}, "invalid --resolve 'host' (HOST:ADDRESS)"},
        {{"code", "--mute", "--volume", "3"}, "unknown option --volume"},
    };
    for (const auto& c : cases) {
        // Built afresh for each case, because the arguments are appended to it.
        std::vector<std::string> argv = {test::path_from_environment("RIDURIDIZ_TOOL"), "bridge"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = test::run_process(argv);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.exit_status, 2);
        // Compared whole, so a second complaint or a usage text after the first line would fail
        // the case.
        EXPECT_EQ(r.err, "riduridiz-tool bridge: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(BridgeArguments, HelpPrintsTheOutputLines) {
    const auto r = test::run_process({test::path_from_environment("RIDURIDIZ_TOOL"), "bridge", "--help"});
    EXPECT_EQ(r.exit_status, 0);
    // Searched for as substrings: the help around these forms may change, but the forms themselves
    // must stay word for word.
    EXPECT_NE(r.out.find("connecting | connected to HOST | failed: REASON | reconnecting in N s"), std::string::npos);
    EXPECT_NE(r.out.find("timecode HH:MM:SS:FF fps=N offset=+0.00 ms jumps=N silences=N lost=N"), std::string::npos);
}

}  // namespace
}  // namespace riduridiz
