// Test-only: an audio device whose clock the test sets, for real-audio
// timing tests. A PulseAudio pipe sink (module-pipe-sink, loaded into a
// test::PulseServer) writes what it plays into a FIFO; with its default
// timing (use_system_clock_for_timing=no) the sink is clocked by whoever
// reads that FIFO. PipeDevice is that reader: a thread that consumes exactly
// rate × (1 + ε) frames per second of CLOCK_MONOTONIC, so the sink is a
// device ε off the system clock, and it records every frame, which gives
// the ground truth: frame k of the FIFO was heard at t0 + k / (rate (1 + ε)).
//
// What a pipe sink does (PulseAudio 16, checked here):
//   - it writes only while a stream plays into it (sink state RUNNING): with
//     no stream, or every stream corked, it writes nothing and the device
//     runs dry once the FIFO is empty; a connected stream that has no data
//     is rendered as silence;
//   - it keeps the FIFO full: a 64 KiB FIFO holds 170 ms at 48 kHz stereo
//     float, and that is part of the latency the sink reports (it counts the
//     bytes in the FIFO), so clients see it as device latency;
//   - its thread is not real-time (SCHED_OTHER at the daemon's nice level,
//     -11 by default) whatever --realtime says, so PulseServer::start needs
//     no options for it; a 64 KiB FIFO and the reader at SCHED_FIFO keep it
//     from running dry on a loaded two-core machine;
//   - a device started before any stream plays runs dry at once (the idle
//     sink writes nothing); when a stream starts, the sink fills the FIFO
//     in one go, with silence where the stream has no data yet. Start the
//     device once the FIFO holds data (wait_for_fifo) or skip the dry spells
//     before the first frame that matters.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pulse_server.h"

namespace riduridiz::test {

// A pipe sink: as a NullSink, played into a FIFO.
struct PipeSink {
    std::string name;         // sink_name
    std::uint32_t rate = 48000;
    std::uint16_t channels = 2;
    std::string channel_map;  // e.g. "front-left,front-right"; empty = the server's default
    std::string properties;   // sink_properties text, e.g. device.description="Pipe Device"
    int fifo_bytes = 64 * 1024;  // F_SETPIPE_SZ for the FIFO when it is opened; 0 leaves it
};

// module-pipe-sink arguments (float32le) for a sink writing into `fifo_path`.
std::string pipe_sink_arguments(const PipeSink& sink, const std::string& fifo_path);

struct PipeDeviceOptions {
    // The device's clock: rate × (1 + epsilon) frames per second of CLOCK_MONOTONIC.
    double epsilon = 0;
    // How often the reader takes what is due.
    std::chrono::microseconds chunk{1000};
    // SCHED_FIFO priority asked for the reader (above the program's refill
    // thread and the server's own threads); 0: not asked. Refused silently.
    int realtime_priority = 20;
};

// A dry spell: the FIFO held less than was due. Recorded as zeros, so the
// timeline stays exact.
struct DeviceUnderrun {
    std::uint64_t frame = 0;   // the first frame that was missing
    std::uint64_t frames = 0;  // frames recorded as zeros in this spell
    std::int64_t at_ns = 0;    // CLOCK_MONOTONIC when it was found missing
};

// One read of the reader: by CLOCK_MONOTONIC `at_ns` it had taken `frames`
// frames (floor((at_ns − t0) × rate × (1 + ε) / 1e9)).
struct DeviceRead {
    std::uint64_t frames = 0;
    std::int64_t at_ns = 0;
};

class PipeDevice {
public:
    // Loads a pipe sink into the running server, its FIFO in the server's
    // folder, and opens the FIFO's read end. Nothing is consumed yet: the
    // sink fills the FIFO (once a stream plays) and then waits. Nothing (and
    // the reason in *error) on failure. The server must outlive the device.
    static std::unique_ptr<PipeDevice> open(const PulseServer& server, const PipeSink& sink, std::string* error);
    // Stops the reader, closes the FIFO and unloads the sink.
    ~PipeDevice();
    PipeDevice(const PipeDevice&) = delete;
    PipeDevice& operator=(const PipeDevice&) = delete;

    // Starts the device's clock (t0 = now) and the reader; frame 0 is the
    // oldest frame in the FIFO then. False when it runs already.
    bool start(const PipeDeviceOptions& options, std::string* error = nullptr);
    // Stops consuming (the sink then fills the FIFO and stalls). What was
    // recorded stays. Safe to call more than once.
    void stop();

    const PipeSink& sink() const { return sink_; }
    const std::string& fifo_path() const { return fifo_path_; }
    std::uint32_t module_index() const { return module_index_; }
    // Bytes waiting in the FIFO now, and how many it holds at most.
    std::size_t fifo_bytes() const;
    std::size_t fifo_capacity() const;
    // Waits until the FIFO holds at least `bytes` (capacity − 4096, i.e. the
    // sink has filled it, when not given). False after `timeout`.
    bool wait_for_fifo(std::chrono::milliseconds timeout, std::optional<std::size_t> bytes = std::nullopt) const;
    std::size_t frame_bytes() const { return sizeof(float) * sink_.channels; }

    // The reader got SCHED_FIFO (known once started).
    bool realtime() const { return realtime_.load(); }
    // rate × (1 + ε).
    double frames_per_second() const { return frames_per_second_; }
    // CLOCK_MONOTONIC (ns) at which frame 0 was heard.
    std::int64_t t0_ns() const { return t0_ns_; }
    // The same as a steady_clock instant (steady_clock is CLOCK_MONOTONIC on
    // Linux, so process_micros() values convert through process_clock_start()).
    std::chrono::steady_clock::time_point t0() const;
    // When frame k (fractions allowed) was heard, and the frame heard at t.
    std::int64_t time_of_frame_ns(double k) const;
    std::chrono::steady_clock::time_point time_of_frame(double k) const;
    double frame_at(std::chrono::steady_clock::time_point t) const;

    // Frames consumed so far, and the last read with its time.
    std::uint64_t frames() const;
    DeviceRead last_read() const;
    // Every frame consumed so far (interleaved float), or a part of them.
    std::vector<float> samples() const;
    std::vector<float> samples(std::uint64_t first_frame, std::uint64_t count) const;
    // The dry spells so far, in order, and the frames they recorded as zeros.
    std::vector<DeviceUnderrun> underruns() const;
    std::uint64_t dry_frames() const;

private:
    PipeDevice() = default;
    void run();
    void append(const float* data, std::uint64_t count);
    void append_zeros(std::uint64_t count);

    const PulseServer* server_ = nullptr;
    PipeSink sink_;
    std::string fifo_path_;
    std::uint32_t module_index_ = 0;
    bool module_loaded_ = false;
    int fd_ = -1;

    PipeDeviceOptions options_;
    double frames_per_second_ = 0;
    std::int64_t t0_ns_ = 0;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> realtime_{false};

    mutable std::mutex mutex_;  // guards everything below
    std::uint64_t block_frames_ = 0;
    std::vector<std::unique_ptr<float[]>> blocks_;
    std::uint64_t frames_ = 0;
    DeviceRead last_read_;
    std::vector<DeviceUnderrun> underruns_;
    std::uint64_t dry_frames_ = 0;
};

// Stops the audio server (SIGSTOP to its pid) for `duration`, then lets it
// go on (SIGCONT): a stalled server, for tests. Blocks for `duration`.
void pause_server(const PulseServer& server, std::chrono::milliseconds duration);

}  // namespace riduridiz::test
