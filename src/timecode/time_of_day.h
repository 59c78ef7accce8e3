// Time-of-day arithmetic at an integer frame rate: frames since midnight,
// the timecode of a frame, distances that wrap around midnight, and
// microseconds since midnight. The one place where a day has 24 hours.
#pragma once

#include <cstdint>

#include "timecode/timecode.h"

namespace riduridiz {

inline constexpr std::int64_t MICROS_PER_DAY = 86'400LL * 1'000'000;

// Frames in one day at `fps` (0 for a rate of 0).
std::int64_t frames_per_day(std::uint8_t fps);

// Frames from 00:00:00:00 to tc at `fps`; fields are taken as they are, so
// an hour of 25 or a frame beyond the rate count on past a day. Wrap with
// wrap_frames_into_day when a position within the day is wanted.
std::int64_t frames_since_midnight(const Timecode& tc, std::uint8_t fps);

// The timecode of frame `index` (any integer: taken modulo one day) at
// `fps` (at least 1).
Timecode timecode_at_frame(std::int64_t index, std::uint8_t fps);

// index modulo one day of frames, into 0 .. day - 1.
std::int64_t wrap_frames_into_day(std::int64_t index, std::uint8_t fps);

// How far `to` lies after `from` on a 24-hour circle of `period` units,
// taken into -period/2 .. +period/2 so that both sides of midnight are
// neighbours (23:59:59:24 is one frame before 00:00:00:00).
std::int64_t circular_distance(std::int64_t from, std::int64_t to, std::int64_t period);
double circular_distance(double from, double to, double period);

// Microseconds since midnight of tc at `fps`: whole seconds exactly, plus
// the frame's start truncated to a microsecond (frame x 1 000 000 / fps in
// 32-bit unsigned arithmetic); no frame part at a rate of 0. Not wrapped.
std::uint64_t micros_since_midnight(const Timecode& tc, std::uint8_t fps);

// The exact start of frame `index` since midnight, in microseconds.
double frame_start_micros(std::int64_t index, std::uint8_t fps);

}  // namespace riduridiz
