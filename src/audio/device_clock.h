// Follows a device's playback clock against the process clock: a
// second-order delay-locked loop over (process time, stream frame)
// observations, as audio servers filter their own device clocks. It gives
// when any frame of the stream is heard and the device's true rate, and
// opens a new epoch when the timeline breaks (the server or the device
// stalled, so later frames play later than the line said).
//
// One thread only (the backend's audio thread); no allocation, no lock.
#pragma once

#include <cstdint>

#include "audio/output_timing.h"

namespace riduridiz::audio {

class DeviceClock {
public:
    enum class Observation : std::uint8_t {
        Used,       // moved the filtered line
        Started,    // first observation of an epoch
        Discarded,  // not trusted: a slow request, or a lone outlier
        Broke,      // the timeline broke: a new epoch starts here
    };

    // A request slower than this may have been answered late: its reading is
    // not trusted.
    static constexpr double MAX_ROUND_TRIP_US = 2'000.0;
    // Observations this far (in time) off the line BREAK_OBSERVATIONS times
    // in a row (about 100 ms): the timeline broke. Fewer are a server thread
    // that ran late and caught up, whose readings lag for a moment.
    static constexpr double BREAK_US = 2'000.0;
    static constexpr int BREAK_OBSERVATIONS = 5;

    explicit DeviceClock(double nominal_rate_hz);

    // Stream frame `frame` (the stream's own count from its first written
    // frame) was at the output at process time `at_us`, read by a request
    // that took `round_trip_us`.
    Observation observe(double at_us, double frame, double round_trip_us);

    // Timing of stream frame `frame`: when it is heard, the filtered rate
    // and the epoch. Not known before the first observation.
    OutputTiming timing_of(double frame) const;

    bool known() const { return known_; }
    std::uint32_t epoch() const { return epoch_; }
    // Frames per second of the process clock.
    double rate_hz() const { return rate_ * 1e6; }
    double nominal_rate_hz() const { return nominal_ * 1e6; }
    // Observations the filter used since it started.
    std::uint64_t observations() const { return used_; }

private:
    void start_epoch(double at_us, double frame);

    double nominal_;    // frames per us
    double rate_;       // frames per us, filtered
    double at_us_ = 0;  // the filtered line passes through (at_us_, frame_)
    double frame_ = 0;
    bool known_ = false;
    std::uint32_t epoch_ = 0;
    std::uint64_t used_ = 0;
    std::uint64_t used_in_epoch_ = 0;
    int outliers_ = 0;  // consecutive observations beyond BREAK_US
};

}  // namespace riduridiz::audio
