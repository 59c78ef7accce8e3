#include "core/process_exit.h"

#include <cstdio>
#include <cstdlib>

#include "core/logging.h"

namespace riduridiz {

void end_process(int status) {
    logging::flush();
    std::fflush(nullptr);  // every output stream; std::cout shares stdout's buffer
    std::_Exit(status);
}

}  // namespace riduridiz
