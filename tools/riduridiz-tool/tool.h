// The companion command-line tool's dispatcher.
#pragma once

namespace riduridiz::tool {

// Runs "riduridiz-tool SUBCOMMAND ..." and returns the exit status.
int run(int argc, char** argv);

}  // namespace riduridiz::tool
