/*
 * Polls a condition against a steady-clock deadline, which changes to the system time don't move.
 */
#include "eventually.h"

#include <thread>

namespace riduridiz::test {

bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout,
                const std::function<void()>& between) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond()) return true;
        if (between) between();
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // With a zero timeout the loop body is skipped and this is the single check.
    return cond();
}

}  // namespace riduridiz::test
