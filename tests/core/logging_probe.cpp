// Installs the program's logging (with --standard-error, the bridge's) and
// writes one record per level and target, so that tests can check the lines
// a real process prints.
#include <cstdio>
#include <cstring>

#include "core/logging.h"

int main(int argc, char** argv) {
    using namespace riduridiz::logging;
    const bool on_standard_error = argc > 1 && std::strcmp(argv[1], "--standard-error") == 0;
    if (!(on_standard_error ? install_on_standard_error() : install())) {
        std::fprintf(stderr, "%s\n", INSTALL_FAILURE);
        return 1;
    }
    for (auto* logger : {&main_logger(), &quic_logger(), &settings_logger()}) {
        logger->debug("debug record: {}", 1);
        logger->info("info record: {}", 2);
        logger->warn("warn record: {}", 3);
    }
    return 0;
}
