// PipeWire's PulseAudio server moves a stream's read index once per
// processing cycle, by the cycle's length in frames, and the frames it has
// just counted are played only in the cycle after that one. So the frame at
// the output lags the read index by two cycles, which the server does not
// report; the PulseAudio protocol does not give the cycle either.
//
// Every read index such a server reports is a whole number of cycles past
// the last one, so the cycle is the greatest common divisor of the steps
// between answers. Answers taken at moments unrelated to the cycle (the
// stream's timer) step by varying multiples and give it away; answers that
// always follow a refill request may all step by the same multiple, and so
// may a timer that keeps one phase against them for a while, so its
// intervals vary (timer_interval_us).
//
// One thread only (the backend's audio thread); no allocation, no lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace riduridiz::audio {

class ServerCycle {
public:
    // Steps the cycle is taken from (about half a second of answers): the
    // cycle of a graph that changed its quantum is known again once that
    // many answers followed the change.
    static constexpr std::size_t WINDOW = 48;
    // Steps needed before the cycle is trusted.
    static constexpr std::size_t MIN_STEPS = 4;
    // Cycles outside this range are not a server's (a stream the server
    // resamples reads varying amounts per cycle, and the divisor falls to a
    // few frames): then the cycle is not known.
    static constexpr std::int64_t MIN_FRAMES = 32;
    static constexpr std::int64_t MAX_FRAMES = 16384;

    // The read index of an answer, in frames, answers in the order they came.
    void add(std::int64_t read_index);
    // Frames in one processing cycle; 0 while not known.
    std::int64_t frames() const { return frames_; }
    // Forgets every step (the stream starts again).
    void reset();

    // The next interval for the timer's asks: `base_us`, varied by up to a
    // quarter either way.
    std::uint64_t timer_interval_us(std::uint64_t base_us);

private:
    std::array<std::int64_t, WINDOW> steps_{};
    std::size_t next_ = 0;
    std::size_t count_ = 0;
    std::int64_t last_ = 0;
    bool have_last_ = false;
    std::int64_t frames_ = 0;
    std::uint32_t jitter_state_ = 0x9e3779b9u;
};

}  // namespace riduridiz::audio
