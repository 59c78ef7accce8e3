#include "audio/device_clock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace riduridiz::audio {

namespace {

// Loop bandwidth: wide while it locks (the first seconds of an epoch), then
// narrow, so that request noise barely moves the line.
constexpr double LOCK_BANDWIDTH_HZ = 1.0;
constexpr double TRACK_BANDWIDTH_HZ = 0.1;
constexpr std::uint64_t LOCK_OBSERVATIONS = 100;  // about 2 s of 20 ms requests
// A device clock is never this far off: beyond it the loop is held.
constexpr double MAX_DRIFT = 0.005;

}  // namespace

DeviceClock::DeviceClock(double nominal_rate_hz) : nominal_(nominal_rate_hz / 1e6), rate_(nominal_) {}

void DeviceClock::start_epoch(double at_us, double frame) {
    at_us_ = at_us;
    frame_ = frame;
    known_ = true;
    ++epoch_;
    used_in_epoch_ = 0;
    outliers_ = 0;
}

DeviceClock::Observation DeviceClock::observe(double at_us, double frame, double round_trip_us) {
    if (!(round_trip_us >= 0.0 && round_trip_us <= MAX_ROUND_TRIP_US) || !std::isfinite(at_us) ||
        !std::isfinite(frame))
        return Observation::Discarded;
    if (!known_) {
        start_epoch(at_us, frame);
        ++used_;
        return Observation::Started;
    }
    const double dt = at_us - at_us_;
    if (!(dt > 0.0)) return Observation::Discarded;

    const double predicted = frame_ + rate_ * dt;
    const double error = frame - predicted;  // frames; > 0: the device is ahead of the line
    if (std::abs(error / rate_) > BREAK_US) {
        // A few outliers may be readings gone wrong; more in a row mean the
        // device now plays on another line.
        if (++outliers_ < BREAK_OBSERVATIONS) return Observation::Discarded;
        start_epoch(at_us, frame);
        ++used_;
        return Observation::Broke;
    }
    outliers_ = 0;

    const double bandwidth = used_in_epoch_ < LOCK_OBSERVATIONS ? LOCK_BANDWIDTH_HZ : TRACK_BANDWIDTH_HZ;
    // A long gap between observations must not make the loop overshoot.
    const double w = std::min(2.0 * std::numbers::pi * bandwidth * dt / 1e6, 0.5);
    const double b = std::numbers::sqrt2 * w;
    const double c = w * w;
    frame_ = predicted + b * error;
    at_us_ = at_us;
    rate_ = std::clamp(rate_ + c * error / dt, nominal_ * (1.0 - MAX_DRIFT), nominal_ * (1.0 + MAX_DRIFT));
    ++used_;
    ++used_in_epoch_;
    return Observation::Used;
}

OutputTiming DeviceClock::timing_of(double frame) const {
    OutputTiming timing;
    timing.known = known_;
    timing.frames_per_us = rate_;
    timing.epoch = epoch_;
    timing.first_frame_us = known_ ? at_us_ + (frame - frame_) / rate_ : 0.0;
    return timing;
}

}  // namespace riduridiz::audio
