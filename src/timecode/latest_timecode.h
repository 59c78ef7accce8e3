// The single cell through which the relay link hands the latest received
// timecode to the audio callback and the window. Every field is its own
// atomic: readers load what they need and never wait for a consistent set.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "core/process_clock.h"
#include "timecode/relay_clock.h"
#include "timecode/relay_status.h"

namespace riduridiz {

// Timecode older than this (in process_micros) is stale.
inline constexpr std::uint64_t FRESHNESS_WINDOW_US = 200'000;

// The fields an extrapolation step computes the word from, loaded together.
struct ExtrapolationInputs {
    std::uint64_t arrival_us = 0;
    std::uint64_t received_time_us = 0;
    std::uint8_t fps = 0;
    double rate = 1.0;  // relay us per process us
};

// What the relay link saw, counted since the cell was made; readers take
// differences. Any thread.
struct RelayArrivalCounters {
    std::atomic<std::uint64_t> datagrams{0};  // timecodes recorded
    std::atomic<std::uint64_t> lost{0};       // labels skipped and not come later
    std::atomic<std::uint64_t> late_us{0};    // sum of each arrival's delay above the least one
    std::atomic<std::uint64_t> cues{0};       // jumps of the relay's clock followed
};

struct LatestTimecode {
    // Current timecode word: the relay's clock at the last arrival, then the
    // ticker's extrapolated one.
    std::atomic<std::uint64_t> timecode_word{0};
    // The relay's clock at the last arrival, as microseconds since
    // 00:00:00:00: the least delayed arrivals' clock (RelayClockEstimator),
    // not the label that arrival carried, which may have come late.
    std::atomic<std::uint64_t> received_time_us{0};
    // process_micros() at that arrival; 0 = nothing arrived yet.
    std::atomic<std::uint64_t> arrival_us{0};
    // Integer frame rate of the received timecode; 0 = none yet.
    std::atomic<std::uint8_t> fps{0};
    // Relay connection status: a RelayStatus value.
    std::atomic<RelayStatus> status{RelayStatus::Idle};
    // How fast the relay's clock runs from received_time_us on: relay us
    // per process us, as the bits of a double.
    std::atomic<std::uint64_t> rate_bits{0x3FF0000000000000};  // 1.0
    // Odd while a writer stores received_time_us, arrival_us and rate_bits:
    // a reader that needs the three as one set loads them between two equal
    // even readings (load_relay_clock).
    std::atomic<std::uint32_t> clock_sequence{0};
    RelayArrivalCounters counters;

    // Records one decoded timecode message: the fps as received, the relay's
    // clock as the estimator has it after this arrival, and the word of that
    // clock. A late or reordered arrival never takes the clock (so the word)
    // back; only a jump of the relay's clock that later arrivals confirm
    // does. timecode_word is stored last.
    void record_received(std::uint8_t hour, std::uint8_t minute, std::uint8_t second,
                         std::uint8_t frame, double fps_value);
    // The same with the arrival's clock reading given (simulations).
    void record_received_at(std::uint8_t hour, std::uint8_t minute, std::uint8_t second,
                            std::uint8_t frame, double fps_value, std::uint64_t now_us);

    // Stores the relay's clock as one set (tests and the writer above).
    void publish_relay_clock(std::uint64_t arrival, std::uint64_t received_time, double rate);
    // The relay's clock as one set, in one attempt: false when a writer was
    // storing it (the caller keeps what it had). Lock-free and wait-free:
    // for the audio thread.
    bool load_relay_clock(RelayClockLine& out) const;

    // One extrapolation step: keeps the word running for FRESHNESS_WINDOW_US
    // after the last arrival, then holds the received time.
    void refresh_timecode_word();

    // The same step with an explicit clock reading.
    void refresh_timecode_word_at(std::uint64_t now_us);

    // Loads the extrapolation inputs as one set (retrying while a writer
    // stores them).
    ExtrapolationInputs load_extrapolation_inputs() const;

    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
    static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
    static_assert(std::atomic<RelayStatus>::is_always_lock_free);
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

private:
    // Writers are the relay link's connections, one at a time but possibly
    // two during a hand-over; never the audio thread or the ticker.
    std::mutex writer_;
    RelayClockEstimator estimator_;
    std::int64_t highest_label_ = -1;  // frames since midnight; -1: none yet
};

// The timecode word of time of day t (us since midnight, any value: taken
// modulo one day) at integer rate f.
std::uint64_t word_at_time(std::uint64_t t, std::uint64_t f);

// The word an extrapolation step at now_us stores for these inputs (of a
// cell that holds a timecode).
std::uint64_t extrapolated_word(const ExtrapolationInputs& inputs, std::uint64_t now_us);

// The running time an extrapolation step computes `age` us after the
// arrival: the received time plus age at the relay's rate, rounded down.
std::uint64_t extrapolated_time(const ExtrapolationInputs& inputs, std::uint64_t age);

// The earliest process_micros() reading after now_us at which
// refresh_timecode_word_at would store a different word than at now_us, if
// nothing new arrives: the next frame boundary (next second at a rate of 0) of
// the running time, or the end of the freshness window when the word then
// snaps back to the received time. None for an empty cell, a stale one, or
// when the word cannot change again. An arrival stamped after now_us (an
// arrival racing the clock reading) holds the received time until the clock
// reaches the stamp, and runs from there.
std::optional<std::uint64_t> next_word_change_us(const ExtrapolationInputs& inputs, std::uint64_t now_us);

// The frame rate a message's fps becomes: rounded half away from zero and
// clamped to 0..255; 0 when the message's rate is not positive (or NaN),
// meaning "keep the previous one".
std::uint8_t integer_frame_rate(double fps_value);

}  // namespace riduridiz
