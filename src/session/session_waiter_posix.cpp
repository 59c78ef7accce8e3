#include "session/session_waiter.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace riduridiz {

SessionWaiter::SessionWaiter() {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("cannot create the wake-up pipe");
    read_end_ = ends[0];
    write_end_ = ends[1];
}

SessionWaiter::~SessionWaiter() {
    close(read_end_);
    close(write_end_);
}

void SessionWaiter::notify() noexcept {
    const int saved = errno;  // a signal handler leaves errno as it found it
    const char byte = 1;
    // A full pipe already holds a wake-up: nothing is lost.
    [[maybe_unused]] const auto written = write(write_end_, &byte, 1);
    errno = saved;
}

void SessionWaiter::wait_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd readable{read_end_, POLLIN, 0};
    if (left > 0) poll(&readable, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    char drained[64];
    while (read(read_end_, drained, sizeof drained) > 0) {
    }
}

}  // namespace riduridiz
