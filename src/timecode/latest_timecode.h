// The single cell through which the relay link hands the latest received
// timecode to the audio callback and the window. Every field is its own
// atomic: readers load what they need and never wait for a consistent set.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "timecode/relay_status.h"

namespace riduridiz {

// The fields an extrapolation step computes the word from, each loaded once.
struct ExtrapolationInputs {
    std::uint64_t arrival_us = 0;
    std::uint64_t received_time_us = 0;
    std::uint8_t fps = 0;
};

struct LatestTimecode {
    // Current timecode word: the received one right after an arrival, then
    // the ticker's extrapolated one.
    std::atomic<std::uint64_t> timecode_word{0};
    // Last received timecode as microseconds since 00:00:00:00.
    std::atomic<std::uint64_t> received_time_us{0};
    // process_micros() at that arrival; 0 = nothing arrived yet.
    std::atomic<std::uint64_t> arrival_us{0};
    // Integer frame rate of the received timecode; 0 = none yet.
    std::atomic<std::uint8_t> fps{0};
    // Relay connection status: a RelayStatus value.
    std::atomic<RelayStatus> status{RelayStatus::Idle};
    // The relay's clock minus the process clock at the last arrival
    // (received_time_us - arrival_us, in us): the relay's time of day at
    // process time t is t + relay_offset_us. One value, so that a reader can
    // never combine one arrival's time with another's stamp.
    std::atomic<std::int64_t> relay_offset_us{0};

    // Records one decoded timecode message. Fields are stored as received,
    // unvalidated; relay_offset_us before arrival_us, timecode_word last.
    void record_received(std::uint8_t hour, std::uint8_t minute, std::uint8_t second,
                         std::uint8_t frame, double fps_value);
    // The same with the arrival's clock reading given (simulations).
    void record_received_at(std::uint8_t hour, std::uint8_t minute, std::uint8_t second,
                            std::uint8_t frame, double fps_value, std::uint64_t now_us);

    // One extrapolation step: keeps the word running for FRESHNESS_WINDOW_US
    // after the last arrival, then holds the received time.
    void refresh_timecode_word();

    // The same step with an explicit clock reading.
    void refresh_timecode_word_at(std::uint64_t now_us);

    ExtrapolationInputs load_extrapolation_inputs() const;

    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
    static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
    static_assert(std::atomic<RelayStatus>::is_always_lock_free);
    static_assert(std::atomic<std::int64_t>::is_always_lock_free);
};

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
