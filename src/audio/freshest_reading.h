// Some audio servers (PipeWire's PulseAudio server among them) answer a
// timing request with the stream's state at their last processing cycle:
// a reading then lags the device by anything up to one cycle, and readings
// taken in a row saw-tooth by that much. Of a few readings that span more
// than a cycle, the one furthest ahead, once moved to the same moment, is
// the freshest; it alone goes on to the device clock.
//
// One thread only (the backend's audio thread); no allocation, no lock.
#pragma once

#include <array>
#include <cstddef>

namespace riduridiz::audio {

class FreshestReading {
public:
    // Readings the choice is made from: at 20 ms apart they span 40 ms,
    // more than PipeWire's default cycle of 1024 frames at 48 kHz.
    static constexpr std::size_t WINDOW = 3;

    struct Reading {
        double at_us = 0;    // process time the reading is placed at
        double frame = 0;    // stream frame at the output then
        double round_trip_us = 0;
    };

    // Adds a reading and returns the freshest of the last WINDOW, moved
    // along a line of `frames_per_us` to this reading's time.
    Reading add(const Reading& reading, double frames_per_us);
    // Forgets every reading: after the timeline broke, older readings
    // describe another line.
    void reset() {
        count_ = 0;
        next_ = 0;
    }

private:
    std::array<Reading, WINDOW> readings_{};
    std::size_t next_ = 0;
    std::size_t count_ = 0;
};

}  // namespace riduridiz::audio
