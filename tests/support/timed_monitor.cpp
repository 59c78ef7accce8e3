/*
 * Forks a recorder whose standard output is a pipe, and collects that pipe on a reader thread that
 * stamps the arrivals. The start waits until some audio has come in; stopping ends the child,
 * joins the reader and copies out the samples and marks. The recording then turns the marks into
 * playing times by taking lowest bounds, since a delay can only make an arrival later.
 */
#include "timed_monitor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/process_clock.h"

namespace riduridiz::test {

namespace {

using namespace std::chrono_literals;

// A read that comes this long after the last one returned found the reader
// waiting: its first byte is the start of a piece the server just sent. A
// read sooner than that may be the rest of a piece split by the pipe.
constexpr double WAITED_US = 2'000;

}  // namespace

std::unique_ptr<TimedMonitor> TimedMonitor::start(const PulseServer& server, const NullSink& sink,
                                                  std::string* error) {
    auto fail = [error](std::string message) -> std::unique_ptr<TimedMonitor> {
        if (error != nullptr) *error = std::move(message);
        return nullptr;
    };
    std::unique_ptr<TimedMonitor> monitor(new TimedMonitor);
    monitor->channels_ = sink.channels;
    monitor->rate_ = sink.rate;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return fail("cannot make a pipe");
    // The argument and environment arrays are built before the fork, so the child needs no memory
    // allocation between fork and execve.
    auto argv = monitor_recorder_command(sink, 5);
    auto env = server.client_process_environment();
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    monitor->pid_ = fork();
    if (monitor->pid_ == 0) {
        // The signal is sent when the thread that forked ends, so that thread has to outlive the
        // recording. The getppid check covers a parent that died before prctl took effect.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        dup2(fds[1], 1);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 2);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // While the parent held this end open, the reader would never see the end of the stream.
    close(fds[1]);
    monitor->fd_ = fds[0];
    if (monitor->pid_ < 0) return fail("cannot start parec");
    monitor->reader_ = std::thread([m = monitor.get()] { m->read_loop(); });
    // An idle null sink may take up to 2 s for its first cycle.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waits for 50 ms of audio: at 48,000 Hz with 2 channels that is 2,400 frames, or 19,200
    // bytes.
    while (monitor->bytes_.load() < sink.rate / 20 * sizeof(float) * sink.channels) {
        if (std::chrono::steady_clock::now() > deadline) return fail("parec recorded nothing within 10 s");
        std::this_thread::sleep_for(5ms);
    }
    return monitor;
}

void TimedMonitor::read_loop() {
    std::vector<char> buffer(1 << 20);
    const double frame_bytes = static_cast<double>(sizeof(float) * channels_);
    double last_return = 0;
    for (;;) {
        const ssize_t n = read(fd_, buffer.data(), buffer.size());
        // The time is taken before the lock, so waiting for the mutex cannot make an arrival look
        // later.
        const double now = static_cast<double>(process_micros());
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        std::lock_guard lock(mutex_);
        if (now - last_return >= WAITED_US) {
            const double frame = static_cast<double>(data_.size()) / frame_bytes;
            // The bound is the arrival less the frame's playing offset: at 48,000 Hz, frame 4,800
            // arriving at 1,100,000 us gives 1,000,000 us.
            marks_.push_back(Mark{frame, now - frame * 1e6 / rate_});
        }
        last_return = now;
        data_.insert(data_.end(), buffer.data(), buffer.data() + n);
        bytes_.store(data_.size());
    }
}

// The reader keeps draining while the child shuts down, then ends at end of file, so the join
// comes after waitpid and the close after the join. A second call finds nothing to end and returns
// the same recording, which lets the destructor call it again.
TimedMonitor::Recording TimedMonitor::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGINT);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    Recording out;
    std::lock_guard lock(mutex_);
    const std::size_t frame_bytes = sizeof(float) * channels_;
    // The integer division drops an incomplete last frame: 20 bytes of 2-channel audio give 2
    // frames, or 4 floats.
    out.samples.resize(data_.size() / frame_bytes * channels_);
    std::memcpy(out.samples.data(), data_.data(), out.samples.size() * sizeof(float));
    out.marks = marks_;
    out.rate = rate_;
    return out;
}

double TimedMonitor::Recording::heard_us(double k) const {
    const double near = NEAR_US * rate / 1e6;
    auto first = std::lower_bound(marks.begin(), marks.end(), k - near,
                                  [](const Mark& m, double frame) { return m.frame < frame; });
    double bound = std::numeric_limits<double>::infinity();
    for (auto m = first; m != marks.end() && m->frame <= k + near; ++m) bound = std::min(bound, m->bound_us);
    // With no mark near k, the lowest bound of the whole recording serves; with no marks at all
    // the result is infinity.
    if (bound == std::numeric_limits<double>::infinity()) {
        for (const Mark& m : marks) bound = std::min(bound, m.bound_us);
    }
    return bound + k * 1e6 / rate;
}

std::size_t TimedMonitor::Recording::timeline_moves() const {
    // The lowest bound of each stretch of NEAR_US, stretch after stretch.
    const double stretch = NEAR_US * rate / 1e6;
    std::size_t moves = 0;
    double previous = std::numeric_limits<double>::quiet_NaN();
    for (auto m = marks.begin(); m != marks.end();) {
        const double until = m->frame + stretch;
        double bound = std::numeric_limits<double>::infinity();
        for (; m != marks.end() && m->frame < until; ++m) bound = std::min(bound, m->bound_us);
        // The first stretch has no predecessor, which NaN marks. Lowest bounds of 1,000, 1,200 and
        // 6,200 us count as one move.
        if (!std::isnan(previous) && std::abs(bound - previous) > 1'000) ++moves;
        previous = bound;
    }
    return moves;
}

TimedMonitor::~TimedMonitor() { stop(); }

}  // namespace riduridiz::test
