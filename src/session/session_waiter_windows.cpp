/*
 * Blocks a thread until notify() or a deadline, using one event held from constructor to
 * destructor.
 */
#include "session/session_waiter.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

namespace riduridiz {

SessionWaiter::SessionWaiter() {
    // Auto-reset: one wait consumes every SetEvent before it.
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (event_ == nullptr) throw std::runtime_error("cannot create the wake-up event");
}

SessionWaiter::~SessionWaiter() { CloseHandle(static_cast<HANDLE>(event_)); }

void SessionWaiter::notify() noexcept { SetEvent(static_cast<HANDLE>(event_)); }

void SessionWaiter::wait_until(Clock::time_point deadline) {
    // Rounding up keeps 0.4 ms left from becoming a zero wait.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A past deadline gives 0, which still consumes a pending wake-up; long waits end after a
    // minute.
    const DWORD wait = static_cast<DWORD>(std::clamp<long long>(left, 0, 60'000));
    WaitForSingleObject(static_cast<HANDLE>(event_), wait);
}

}  // namespace riduridiz
