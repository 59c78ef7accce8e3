// Test-only: records a null sink's monitor with parec and notes, on the
// process clock, when each piece of it arrived. A null sink plays on the
// system clock in cycles: the samples of a cycle reach the monitor as one
// piece, just after the cycle began. So the earliest arrival of a piece's
// first sample, against its place in the recording, bounds when the sink
// played the recording's sample 0. A server that stalls may move the
// sink's timeline (it then plays every later sample later), so the bound
// is taken over the pieces near each sample: sample k was heard at
// heard_us(k). Works the same on PulseAudio and on PipeWire, so their
// figures compare.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pulse_server.h"

namespace riduridiz::test {

class TimedMonitor {
public:
    // A piece that began after the reader had waited: its first frame, and
    // its arrival less that frame's place (a bound on when frame 0 played).
    struct Mark {
        double frame = 0;
        double bound_us = 0;
    };

    struct Recording {
        std::vector<float> samples;  // interleaved, the sink's channel count
        std::vector<Mark> marks;     // in the order of their frames
        double rate = 0;

        // Process time at which frame k of the recording was heard: the
        // lowest bound of the pieces within NEAR_US of it.
        double heard_us(double k) const;
        // Places where the sink's timeline moved by more than 1 ms.
        std::size_t timeline_moves() const;
    };
    static constexpr double NEAR_US = 250'000;

    // Starts parec and waits until audio flows. Nothing on failure.
    static std::unique_ptr<TimedMonitor> start(const PulseServer& server, const NullSink& sink, std::string* error);
    ~TimedMonitor();
    TimedMonitor(const TimedMonitor&) = delete;
    TimedMonitor& operator=(const TimedMonitor&) = delete;

    Recording stop();

private:
    TimedMonitor() = default;
    void read_loop();

    pid_t pid_ = -1;
    int fd_ = -1;
    std::uint16_t channels_ = 0;
    std::uint32_t rate_ = 0;
    std::thread reader_;
    std::atomic<std::size_t> bytes_{0};
    std::mutex mutex_;  // guards the recording while the reader runs
    std::vector<char> data_;
    std::vector<Mark> marks_;
};

}  // namespace riduridiz::test
