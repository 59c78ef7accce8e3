// Test-only: records a null sink's monitor with parec and notes, on the
// process clock, when each piece of it arrived. A null sink plays on the
// system clock in cycles: the samples of a cycle reach the monitor as one
// piece, just after the cycle began. So the earliest arrival of a piece's
// first sample, against its place in the recording, bounds when the sink
// played sample 0: sample k was heard at first_heard_us + k / rate. Works
// the same on PulseAudio and on PipeWire, so their figures compare.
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
    struct Recording {
        std::vector<float> samples;  // interleaved, the sink's channel count
        double first_heard_us = 0;   // process time at which sample 0 was heard
        std::size_t pieces = 0;      // pieces that began after the reader had waited
    };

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
    double first_heard_us_ = 0;
    std::size_t pieces_ = 0;
};

}  // namespace riduridiz::test
