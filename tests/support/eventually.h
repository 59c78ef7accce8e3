// Test-only: the one way a test waits for something to become true.
#pragma once

#include <chrono>
#include <functional>

namespace riduridiz::test {

// Checks cond until it holds or the timeout passes, a last time at the end.
// Between checks `between` runs: by default a 1 ms sleep; the GUI tests run
// Qt's event loop there instead.
bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout,
                const std::function<void()>& between = {});

}  // namespace riduridiz::test
