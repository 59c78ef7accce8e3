/*
 * Works out the server's cycle length by keeping the steps between read indices in a ring and
 * taking their greatest common divisor, and separately varies the timer's intervals.
 */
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
        // reset() has just cleared both; this index is the base of the next step.
        last_ = read_index;
        have_last_ = true;
        return;
    }
    steps_[next_] = step;
    next_ = (next_ + 1) % WINDOW;
    if (count_ < WINDOW) ++count_;
    if (count_ < MIN_STEPS) return;
    // gcd(0, x) is x, so zero is a neutral start; steps of 1024, 1536, 512 and 2048 give 512.
    std::int64_t divisor = 0;
    for (std::size_t i = 0; i < count_; ++i) divisor = std::gcd(divisor, steps_[i]);
    frames_ = divisor >= MIN_FRAMES && divisor <= MAX_FRAMES ? divisor : 0;
}

std::uint64_t ServerCycle::timer_interval_us(std::uint64_t base_us) {
    // xorshift32: no state beyond one word, no allocation.
    jitter_state_ ^= jitter_state_ << 13;
    jitter_state_ ^= jitter_state_ >> 17;
    jitter_state_ ^= jitter_state_ << 5;
    // A base of 10000 gives 7500 to 12500; a base below 2 comes back unchanged.
    const std::uint64_t spread = base_us / 2;
    return base_us - base_us / 4 + (spread == 0 ? 0 : jitter_state_ % (spread + 1));
}

void ServerCycle::reset() {
    next_ = 0;
    count_ = 0;
    have_last_ = false;
    last_ = 0;
    frames_ = 0;
}

}  // namespace riduridiz::audio
