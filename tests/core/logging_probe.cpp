// Installs the program's logging and writes one record per level and target,
// so that tests can check the lines a real process prints.
#include <cstdio>

#include "core/logging.h"

int main() {
    using namespace riduridiz::logging;
    if (!install()) {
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
