/*
 * Converts between timecodes, frame numbers and microseconds of a day. Turning a frame number into
 * a timecode goes through wrap_frames_into_day, which takes the day's length from frames_per_day;
 * the opposite direction does no wrapping. The functions share no state, and a zero rate or period
 * is handled before it could become a divisor.
 */
#include "timecode/time_of_day.h"

#include <cmath>

namespace riduridiz {

std::int64_t frames_per_day(std::uint8_t fps) { return 86'400LL * fps; }

std::int64_t frames_since_midnight(const Timecode& tc, std::uint8_t fps) {
    return (std::int64_t{tc.hours} * 3600 + std::int64_t{tc.minutes} * 60 + tc.seconds) * fps + tc.frames;
}

std::int64_t wrap_frames_into_day(std::int64_t index, std::uint8_t fps) {
    const std::int64_t day = frames_per_day(fps);
    if (day == 0) return 0;
    // A C++ remainder keeps the dividend's sign: at 25 fps a day has 2,160,000 frames, and index
    // -1 leaves -1, which is moved up to 2,159,999.
    index %= day;
    return index < 0 ? index + day : index;
}

Timecode timecode_at_frame(std::int64_t index, std::uint8_t fps) {
    const std::uint8_t f = fps == 0 ? 1 : fps;
    const std::int64_t i = wrap_frames_into_day(index, f);
    const std::int64_t seconds = i / f;
    return Timecode{static_cast<std::uint8_t>(seconds / 3600), static_cast<std::uint8_t>((seconds / 60) % 60),
                    static_cast<std::uint8_t>(seconds % 60), static_cast<std::uint8_t>(i % f)};
}

std::int64_t circular_distance(std::int64_t from, std::int64_t to, std::int64_t period) {
    if (period <= 0) return to - from;
    std::int64_t d = (to - from) % period;
    if (d < 0) d += period;
    // Past half the circle the shorter way is backwards: with period 100, from 3 to 98 gives 95,
    // then -5. Exactly half stays positive.
    if (d > period / 2) d -= period;
    return d;
}

double circular_distance(double from, double to, double period) {
    // Written as a negation so that a NaN period takes this branch too.
    if (!(period > 0)) return to - from;
    double d = std::fmod(to - from, period);
    if (d < 0) d += period;
    if (d > period / 2) d -= period;
    return d;
}

std::uint64_t micros_since_midnight(const Timecode& tc, std::uint8_t fps) {
    std::uint64_t t = (std::uint64_t{tc.hours} * 3600 + std::uint64_t{tc.minutes} * 60 + tc.seconds) * 1'000'000ULL;
    // The product fits 32 bits even for frame 255 (255,000,000); frame 1 at 30 fps adds 33,333.
    if (fps != 0) t += std::uint32_t(std::uint32_t(tc.frames) * 1'000'000U) / std::uint32_t(fps);
    return t;
}

double frame_start_micros(std::int64_t index, std::uint8_t fps) {
    if (fps == 0) return 0.0;
    // Whole seconds and the frame within the second apart, so that the
    // start of every second is exact.
    const std::int64_t seconds = index / fps;
    const std::int64_t frame = index % fps;
    return static_cast<double>(seconds) * 1e6 + static_cast<double>(frame) * 1e6 / fps;
}

}  // namespace riduridiz
