#include "audio/server_cycle.h"

#include <numeric>

namespace riduridiz::audio {

void ServerCycle::add(std::int64_t read_index) {
    const std::int64_t step = read_index - last_;
    const bool first = !have_last_;
    last_ = read_index;
    have_last_ = true;
    if (first || step == 0) return;
    if (step < 0) {
        // The index went back: another stream's count, not a cycle's step.
        reset();
        last_ = read_index;
        have_last_ = true;
        return;
    }
    steps_[next_] = step;
    next_ = (next_ + 1) % WINDOW;
    if (count_ < WINDOW) ++count_;
    if (count_ < MIN_STEPS) return;
    std::int64_t divisor = 0;
    for (std::size_t i = 0; i < count_; ++i) divisor = std::gcd(divisor, steps_[i]);
    frames_ = divisor >= MIN_FRAMES && divisor <= MAX_FRAMES ? divisor : 0;
}

void ServerCycle::reset() {
    next_ = 0;
    count_ = 0;
    have_last_ = false;
    last_ = 0;
    frames_ = 0;
}

}  // namespace riduridiz::audio
