// Test-only: runs a command and captures its output and exit status.
#pragma once

#include <string>
#include <vector>

namespace riduridiz::test {

struct ProcessResult {
    int exit_status = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs argv[0] with the given arguments (no shell), optionally feeding
// `input` on standard input.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = {});

// The path in an environment variable set by the test's ctest entry.
std::string path_from_environment(const char* variable);

}  // namespace riduridiz::test
