/*
 * Plays the part of an audio device by draining a pipe sink's FIFO at a set pace and keeping all
 * it took. open() loads the sink and opens the FIFO, start() fixes t0 and launches the reader
 * thread, and run() works out from the elapsed time how many frames are due, filling shortfalls
 * with zeros. Position in the recording and time are therefore tied by one linear formula, which
 * the time conversions use. The recording is shared with the test's threads under mutex_; the
 * clock values are set before the thread begins.
 */
#include "pipe_device.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace riduridiz::test {

namespace {

std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void sleep_until_ns(std::int64_t at) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(at / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(at % 1'000'000'000);
    // The deadline is absolute, so a sleep interrupted by a signal is simply repeated with the
    // same value and doesn't run longer.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace

std::string pipe_sink_arguments(const PipeSink& sink, const std::string& fifo_path) {
    std::string args = "file=" + fifo_path + " sink_name=" + sink.name + " rate=" + std::to_string(sink.rate) +
                       " channels=" + std::to_string(sink.channels) + " format=float32le";
    if (!sink.channel_map.empty()) args += " channel_map=" + sink.channel_map;
    // The single quotes keep a text with spaces and double quotes together as one module argument.
    if (!sink.properties.empty()) args += " sink_properties='" + sink.properties + "'";
    return args;
}

std::unique_ptr<PipeDevice> PipeDevice::open(const PulseServer& server, const PipeSink& sink, std::string* error) {
    auto fail = [error](std::string message) -> std::unique_ptr<PipeDevice> {
        if (error != nullptr) *error = std::move(message);
        return nullptr;
    };
    if (sink.channels == 0 || sink.rate == 0) return fail("a pipe sink needs a rate and channels");
    // Owned from here on, so an early return runs the destructor, which goes by fd_ and
    // module_loaded_ to see what there is to undo.
    std::unique_ptr<PipeDevice> device(new PipeDevice);
    device->server_ = &server;
    device->sink_ = sink;
    device->fifo_path_ = server.folder() + "/" + sink.name + ".fifo";
    std::string out;
    if (server.pactl({"load-module", "module-pipe-sink", pipe_sink_arguments(sink, device->fifo_path_)}, &out) != 0)
        return fail("pactl load-module module-pipe-sink failed: " + out);
    try {
        // pactl prints the index of the module it loaded; the destructor needs it to unload the
        // sink.
        device->module_index_ = static_cast<std::uint32_t>(std::stoul(out));
    } catch (...) {
        return fail("pactl load-module printed no index: " + out);
    }
    device->module_loaded_ = true;
    // The sink holds the FIFO open for reading and writing, so this open
    // never waits and reads never see an end of file.
    device->fd_ = ::open(device->fifo_path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (device->fd_ < 0) return fail("cannot open " + device->fifo_path_ + ": " + std::strerror(errno));
    if (sink.fifo_bytes > 0 && fcntl(device->fd_, F_SETPIPE_SZ, sink.fifo_bytes) < 0)
        return fail(std::string("F_SETPIPE_SZ: ") + std::strerror(errno));
    return device;
}

PipeDevice::~PipeDevice() {
    // The reader must have ended before its descriptor is closed, or it could read from a closed
    // or reused one.
    stop();
    if (fd_ >= 0) ::close(fd_);
    if (module_loaded_) server_->unload_module(module_index_);
}

bool PipeDevice::start(const PipeDeviceOptions& options, std::string* error) {
    auto fail = [error](std::string message) {
        if (error != nullptr) *error = std::move(message);
        return false;
    };
    if (thread_.joinable()) return fail("the device runs already");
    options_ = options;
    // An epsilon of 0.0001 at 48 000 Hz gives 48 004.8 frames per second.
    frames_per_second_ = sink_.rate * (1.0 + options.epsilon);
    {
        std::lock_guard lock(mutex_);
        block_frames_ = sink_.rate;  // a second a block: appending never copies
        // A new start drops the previous recording, because frame 0 and t0 are set anew.
        blocks_.clear();
        frames_ = 0;
        underruns_.clear();
        dry_frames_ = 0;
    }
    // Taken after the clearing, so that this work isn't counted as playing time, and before the
    // thread exists, so that run() can read it without a lock.
    t0_ns_ = monotonic_ns();
    {
        std::lock_guard lock(mutex_);
        last_read_ = DeviceRead{0, t0_ns_};
    }
    // Must precede the thread, whose loop would otherwise end at its first test.
    running_.store(true);
    thread_ = std::thread([this] { run(); });
    return true;
}

void PipeDevice::stop() {
    // The reader tests the flag once per tick, so the join can take about one chunk. After it the
    // device can be started again.
    running_.store(false);
    if (thread_.joinable()) thread_.join();
}

// The reader thread. Each tick compares the total due since t0 with the total consumed, so
// rounding and late wake-ups don't add up to drift.
void PipeDevice::run() {
    if (options_.realtime_priority > 0) {
        sched_param param{};
        param.sched_priority = std::clamp(options_.realtime_priority, sched_get_priority_min(SCHED_FIFO),
                                          sched_get_priority_max(SCHED_FIFO));
        // On refusal the reader carries on with its normal scheduling, and realtime() tells the
        // test so.
        realtime_.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0);
    }
    const std::size_t frame_size = frame_bytes();
    // At least 100 us per tick: a chunk of 0 would make the loop spin and divide by zero.
    const auto chunk_ns = std::max<std::int64_t>(std::chrono::nanoseconds(options_.chunk).count(), 100'000);
    // Room for 100 ms at a time; grows (rarely) when the reader falls behind.
    std::vector<unsigned char> buffer(frame_size * (sink_.rate / 10 + 1));
    std::size_t carry = 0;  // bytes of a frame begun in the FIFO but not complete
    std::uint64_t consumed = 0;
    bool dry = false;  // the previous read came up short
    for (std::int64_t tick = 1; running_.load(std::memory_order_relaxed); ++tick) {
        sleep_until_ns(t0_ns_ + tick * chunk_ns);
        const std::int64_t now = monotonic_ns();
        // Catch up without sleeping through ticks that passed.
        tick = std::max(tick, (now - t0_ns_) / chunk_ns);
        // At 48 kHz, 2.5 ms after t0, 120 frames are due; if 48 were consumed at 1 ms, this tick
        // wants 72.
        const auto due = static_cast<std::uint64_t>(
            std::floor(static_cast<long double>(now - t0_ns_) * frames_per_second_ / 1e9L));
        if (due <= consumed) continue;
        const std::uint64_t wanted = due - consumed;
        // Bytes carried over already belong to the first wanted frame: 72 stereo frames are 576
        // bytes, and with 3 carried 573 are left to read. As carry is less than one frame and
        // wanted at least 1, this can't go below zero.
        const std::size_t wanted_bytes = wanted * frame_size - carry;
        // Resizing keeps the carried bytes at the front of the buffer.
        if (buffer.size() < wanted * frame_size) buffer.resize(wanted * frame_size);
        std::size_t have = carry;
        while (have < carry + wanted_bytes) {
            const ssize_t n = ::read(fd_, buffer.data() + have, carry + wanted_bytes - have);
            if (n > 0) {
                have += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;  // EAGAIN: the FIFO is empty
            }
        }
        const std::uint64_t got = have / frame_size;
        carry = have - got * frame_size;
        append(reinterpret_cast<const float*>(buffer.data()), got);
        // The begun frame moves to the front, where the next read completes it. Without this,
        // later samples would be split at the wrong byte.
        if (carry > 0) std::memmove(buffer.data(), buffer.data() + got * frame_size, carry);
        const std::uint64_t missing = wanted - got;
        if (missing > 0) {
            // append_zeros() locks mutex_ itself and std::mutex isn't recursive, so the lock below
            // is taken after it.
            append_zeros(missing);
            std::lock_guard lock(mutex_);
            // Short reads in a row form one spell, even if each got some data: two that lack 48
            // frames each give one entry of 96, with the first one's frame and time.
            if (dry && !underruns_.empty()) underruns_.back().frames += missing;
            else underruns_.push_back(DeviceUnderrun{consumed + got, missing, now});
            dry_frames_ += missing;
        }
        dry = missing > 0;
        // Zeros count as consumed, so the clock doesn't wait for the sink. Data that comes late is
        // recorded after the gap, not dropped.
        consumed = due;
        std::lock_guard lock(mutex_);
        // Set after the frames were appended, so a test that sees this count can already fetch
        // them.
        last_read_ = DeviceRead{consumed, now};
    }
}

// Copies frames, or writes zeros when data is null, into fixed-size blocks. Growth adds a block
// and leaves the recorded samples where they are, which keeps the time under the lock short.
void PipeDevice::append(const float* data, std::uint64_t count) {
    const std::size_t channels = sink_.channels;
    std::lock_guard lock(mutex_);
    while (count > 0) {
        const std::uint64_t in_block = frames_ % block_frames_;
        if (in_block == 0 && frames_ / block_frames_ == blocks_.size())
            blocks_.push_back(std::make_unique<float[]>(block_frames_ * channels));
        // A write that crosses a block's end is split: with blocks of 48 000 and 47 990 frames
        // recorded, 72 frames go in as 10 and 62.
        const std::uint64_t n = std::min(count, block_frames_ - in_block);
        float* block = blocks_[frames_ / block_frames_].get();
        if (data != nullptr) {
            std::memcpy(block + in_block * channels, data, n * channels * sizeof(float));
            data += n * channels;
        } else {
            std::fill_n(block + in_block * channels, n * channels, 0.0f);
        }
        frames_ += n;
        count -= n;
    }
}

void PipeDevice::append_zeros(std::uint64_t count) { append(nullptr, count); }

std::size_t PipeDevice::fifo_bytes() const {
    int n = 0;
    // A closed FIFO or a failed query also reads as 0, the same as an empty one.
    if (fd_ < 0 || ioctl(fd_, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
}

std::size_t PipeDevice::fifo_capacity() const {
    // Asked of the kernel, which may round the size requested in open() up.
    const int n = fd_ < 0 ? -1 : fcntl(fd_, F_GETPIPE_SZ);
    return n < 0 ? 0 : static_cast<std::size_t>(n);
}

bool PipeDevice::wait_for_fifo(std::chrono::milliseconds timeout, std::optional<std::size_t> bytes) const {
    const std::size_t capacity = fifo_capacity();
    // For a 64 KiB FIFO this waits for 61 440 bytes, a margin of 4096 for a sink that stops just
    // short of full.
    const std::size_t wanted = bytes.value_or(capacity > 4096 ? capacity - 4096 : capacity);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The level is tested before the deadline, so a FIFO that is full enough succeeds even with a
    // zero timeout.
    while (fifo_bytes() < wanted) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::chrono::steady_clock::time_point PipeDevice::t0() const {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(t0_ns_));
}

// Needs a start() before it, as frames_per_second_ is the divisor and is 0 until then. At 48 000
// frames per second, frame 24 000 lies 500 000 000 ns after t0.
std::int64_t PipeDevice::time_of_frame_ns(double k) const {
    return t0_ns_ + static_cast<std::int64_t>(std::llround(static_cast<long double>(k) * 1e9L / frames_per_second_));
}

std::chrono::steady_clock::time_point PipeDevice::time_of_frame(double k) const {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(time_of_frame_ns(k)));
}

// The inverse of time_of_frame(); an instant before t0 gives a negative frame.
double PipeDevice::frame_at(std::chrono::steady_clock::time_point t) const {
    const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return static_cast<double>(static_cast<long double>(ns - t0_ns_) * frames_per_second_ / 1e9L);
}

std::uint64_t PipeDevice::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

DeviceRead PipeDevice::last_read() const {
    // Both fields are copied under one lock, so the count and the time belong to the same read.
    std::lock_guard lock(mutex_);
    return last_read_;
}

// The count is fixed first, so frames that arrive during the copying aren't included.
std::vector<float> PipeDevice::samples() const { return samples(0, frames()); }

std::vector<float> PipeDevice::samples(std::uint64_t first_frame, std::uint64_t count) const {
    const std::size_t channels = sink_.channels;
    std::vector<float> out;
    std::uint64_t frame = first_frame;
    for (;;) {
        // Block by block, so that the reader never waits long for the lock.
        std::lock_guard lock(mutex_);
        // The range is cut to what is recorded, and a first frame beyond that gives an empty
        // result. Since the end is worked out anew for each block, frames recorded in the meantime
        // are included up to count.
        const std::uint64_t end = std::min(first_frame + count, frames_);
        if (frame >= end) break;
        if (out.empty()) out.reserve((end - first_frame) * channels);
        const std::uint64_t in_block = frame % block_frames_;
        const std::uint64_t n = std::min(end - frame, block_frames_ - in_block);
        const float* block = blocks_[frame / block_frames_].get() + in_block * channels;
        out.insert(out.end(), block, block + n * channels);
        frame += n;
    }
    return out;
}

std::vector<DeviceUnderrun> PipeDevice::underruns() const {
    std::lock_guard lock(mutex_);
    return underruns_;
}

std::uint64_t PipeDevice::dry_frames() const {
    std::lock_guard lock(mutex_);
    return dry_frames_;
}

void pause_server(const PulseServer& server, std::chrono::milliseconds duration) {
    // kill() takes 0 or a negative pid as a group of processes, which could stop the test itself.
    if (server.pid() <= 0) return;
    kill(server.pid(), SIGSTOP);
    std::this_thread::sleep_for(duration);
    kill(server.pid(), SIGCONT);
}

}  // namespace riduridiz::test
