/*
 * Keeps recent readings in a ring and, on each add, picks the one furthest ahead at the newest
 * reading's time.
 */
#include "audio/freshest_reading.h"

namespace riduridiz::audio {

FreshestReading::Reading FreshestReading::add(const Reading& reading, double frames_per_us) {
    readings_[next_] = reading;
    next_ = (next_ + 1) % WINDOW;
    if (count_ < WINDOW) ++count_;
    Reading best = reading;
    for (std::size_t i = 0; i < count_; ++i) {
        const Reading& r = readings_[i];
        // At 0.048 frames per us, frame 1000 read 20000 us earlier counts as 1000 + 960 = 1960
        // now.
        const double moved = r.frame + (reading.at_us - r.at_us) * frames_per_us;
        if (moved > best.frame) best = Reading{reading.at_us, moved, r.round_trip_us};
    }
    return best;
}

}  // namespace riduridiz::audio
