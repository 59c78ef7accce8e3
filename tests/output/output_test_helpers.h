// Helpers of the output suites: the form of captured log lines, and a thread
// that feeds a LatestTimecode the way the relay link and the ticker do.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "log_recorder.h"
#include "timecode/latest_timecode.h"
#include "core/process_clock.h"
#include "timecode/time_of_day.h"
#include "timecode/timecode.h"

namespace riduridiz::test {

// Log lines as the output suites compare them: "level target: message".
inline const std::string LOG_PATTERN = "%l %n: %v";

// Feeds `cell` the way the relay link and the ticker do: a relay whose clock
// is the process clock, running from `start` at `fps` frames per second,
// sends each frame as the clock passes its start, and an extrapolation step
// runs every 4 ms in between, until stop(). Each arrival is stamped with the
// moment its frame began (a network without delay), so the relay's clock is
// exactly relay_time_us(). A late wake-up never sends a burst of stale
// frames: the frame sent is always the clock's present one.
class TimecodeFeeder {
public:
    TimecodeFeeder(std::shared_ptr<LatestTimecode> cell, Timecode start, std::uint8_t fps)
        : cell_(std::move(cell)), fps_(fps), start_(start), begin_us_(process_micros()) {
        thread_ = std::thread([this] { run(); });
    }
    ~TimecodeFeeder() { stop(); }

    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    // How many frames were fed so far.
    std::size_t frames_fed() const { return fed_.load(); }
    // The last timecode fed (valid after stop()).
    Timecode last_fed() const { return last_; }
    // The relay's timecode at process time t, in frames after `start`.
    std::uint64_t frames_at(std::uint64_t t_us) const { return (t_us - begin_us_) * fps_ / 1'000'000; }
    // The relay's time of day (us since midnight, not wrapped) at process time t.
    double relay_time_us(double t_us) const {
        return static_cast<double>(micros_since_midnight(start_, fps_)) + (t_us - static_cast<double>(begin_us_));
    }

private:
    void run() {
        std::uint64_t sent_index = ~std::uint64_t{0};
        while (running_) {
            const std::uint64_t index = frames_at(process_micros());
            if (index != sent_index) {
                Timecode tc = start_;
                for (std::uint64_t k = 0; k < index; ++k) tc.advance(fps_);
                // The first microsecond of the frame on the relay's clock.
                const std::uint64_t began = begin_us_ + (index * 1'000'000 + fps_ - 1) / fps_;
                cell_->record_received_at(tc.hours, tc.minutes, tc.seconds, tc.frames, fps_, began);
                last_ = tc;
                sent_index = index;
                fed_ = fed_ + 1;
            } else {
                cell_->refresh_timecode_word();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    }

    std::shared_ptr<LatestTimecode> cell_;
    std::uint8_t fps_;
    Timecode start_;
    std::uint64_t begin_us_;
    Timecode last_{};
    std::atomic<bool> running_{true};
    std::atomic<std::size_t> fed_{0};
    std::thread thread_;
};

}  // namespace riduridiz::test
