// Where WinSparkle does not exist (Linux updates come through the package
// manager), a stand-in provides the same five functions. It checks what it
// is given and otherwise does nothing; it remembers the calls so that
// tests can see them.
#pragma once

#include <string>
#include <vector>

namespace riduridiz::update {

struct StandinCall {
    std::string function;  // "win_sparkle_set_appcast_url", ...
    std::string text;      // the string argument, if any
    int value = 0;         // the integer argument, or set_eddsa_public_key's result
};

std::vector<StandinCall> standin_calls();
void clear_standin_calls();

}  // namespace riduridiz::update
