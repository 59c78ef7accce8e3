/*
 * Estimates the relay offset as the largest one in a ring of recent arrivals, each stored relative
 * to base_ so that comparisons are unaffected by the midnight wrap; observe updates the estimate,
 * and the getters add base_ back and wrap the result into one day.
 */
#include "output/relay_clock_filter.h"

#include <algorithm>
#include <cmath>

#include "timecode/time_of_day.h"

namespace riduridiz {

void RelayClockFilter::observe(std::uint64_t arrival_us, std::int64_t relay_offset_us) {
    if (arrival_us == 0 || (count_ > 0 && arrival_us == last_arrival_)) return;
    last_arrival_ = arrival_us;
    const std::int64_t relative = circular_distance(base_, relay_offset_us, MICROS_PER_DAY);
    if (count_ == 0 || std::abs(relative - best_) > JUMP_US) {
        base_ = relay_offset_us;
        head_ = 0;
        count_ = 1;
        ring_[0] = {arrival_us, 0};
        best_ = 0;
        return;
    }
    if (count_ == CAPACITY) {
        head_ = (head_ + 1) % CAPACITY;
        --count_;
    }
    ring_[(head_ + count_) % CAPACITY] = {arrival_us, relative};
    ++count_;
    // Arrivals older than the window leave it; the newest always stays.
    while (count_ > 1 && arrival_us - ring_[head_].arrival_us > static_cast<std::uint64_t>(WINDOW_US)) {
        head_ = (head_ + 1) % CAPACITY;
        --count_;
    }
    // Scanned afresh, because the entry that held the maximum may just have left.
    best_ = ring_[head_].relative_us;
    for (std::size_t i = 1; i < count_; ++i) best_ = std::max(best_, ring_[(head_ + i) % CAPACITY].relative_us);
}

std::int64_t RelayClockFilter::offset_us() const {
    // With base_ 86,399,999,000 and best_ 2,000 the sum passes midnight and gives 1,000.
    std::int64_t offset = (base_ + best_) % MICROS_PER_DAY;
    return offset < 0 ? offset + MICROS_PER_DAY : offset;
}

double RelayClockFilter::relay_time_at(double t_us) const {
    double t = std::fmod(t_us + static_cast<double>(offset_us()), static_cast<double>(MICROS_PER_DAY));
    return t < 0 ? t + static_cast<double>(MICROS_PER_DAY) : t;
}

}  // namespace riduridiz
