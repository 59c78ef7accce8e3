// How long a link that reconnects waits before the next relay connection: 1 s after the
// first failure, doubling with each further failure up to 30 s, and 1 s
// again once a connection was established.
#pragma once

#include <algorithm>
#include <chrono>

namespace riduridiz {

class ReconnectBackoff {
public:
    static constexpr std::chrono::seconds FIRST{1};
    static constexpr std::chrono::seconds MAX{30};

    // The wait after a connection attempt ended; `connected`: it had been
    // established (the relay link worked), so the doubling starts over.
    std::chrono::seconds after_attempt(bool connected) {
        if (connected) next_ = FIRST;
        const std::chrono::seconds wait = next_;
        next_ = std::min(next_ * 2, MAX);
        return wait;
    }

private:
    std::chrono::seconds next_ = FIRST;
};

}  // namespace riduridiz
