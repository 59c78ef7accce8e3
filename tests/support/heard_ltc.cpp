/*
 * Measures how late each LTC frame of a recording was heard against a relay's clock, and condenses
 * the errors into a few figures. place_heard_frames() decodes and stamps the frames in process
 * time; summarize_heard() takes its window and disturbances on that same clock.
 * wall_minus_process_us() gives the offset with which a caller can turn process time into system
 * time.
 */
#include "heard_ltc.h"

#include <algorithm>
#include <cmath>

#include <chrono>

#include "ltc_decode.h"
#include "core/process_clock.h"
#include "timecode/time_of_day.h"

namespace riduridiz::test {

std::vector<HeardLtcFrame> place_heard_frames(std::span<const float> mono, double sample_rate, std::uint8_t fps,
                                              const std::function<double(double)>& heard_us_of,
                                              const std::function<double(double)>& relay_time_us) {
    const double bias = decoder_start_bias(sample_rate, fps);
    const double day = static_cast<double>(MICROS_PER_DAY);
    std::vector<HeardLtcFrame> out;
    for (const auto& f : decode_ltc(mono, sample_rate, fps)) {
        HeardLtcFrame h;
        h.label = f.timecode;
        h.heard_us = heard_us_of(static_cast<double>(f.start_sample) - bias);
        const double began = frame_start_micros(frames_since_midnight(f.timecode, fps), fps);
        // relay_time_us may count on past midnight; fmod brings it into one day before the
        // distance around the 24-hour circle is taken.
        h.error_us = circular_distance(began, std::fmod(relay_time_us(h.heard_us), day), day);
        out.push_back(h);
    }
    return out;
}

HeardSummary summarize_heard(const std::vector<HeardLtcFrame>& frames, std::uint8_t fps, double from_us,
                             double to_us, const std::vector<double>& disturbances_us, double skip_us) {
    HeardSummary s;
    std::vector<double> errors;
    double st = 0, se = 0, stt = 0, ste = 0;
    for (const auto& f : frames) {
        if (f.heard_us < from_us || f.heard_us >= to_us) continue;
        if (std::any_of(disturbances_us.begin(), disturbances_us.end(),
                        [&](double d) { return f.heard_us >= d && f.heard_us < d + skip_us; }))
            continue;
        errors.push_back(f.error_us);
        s.worst_us = std::max(s.worst_us, std::abs(f.error_us));
        // At 25 fps the limit is 20 000 us: from there on a neighbouring label fits at least as
        // well.
        if (std::abs(f.error_us) >= 1e6 / fps / 2) ++s.wrong;
        const double t = (f.heard_us - from_us) / 60e6;  // minutes
        st += t;
        se += f.error_us;
        stt += t * t;
        ste += t * f.error_us;
    }
    s.frames = errors.size();
    if (errors.empty()) return s;
    std::sort(errors.begin(), errors.end());
    // The rank is rounded down: with 11 sorted errors the median is index 5, p1 index 0 and p99
    // index 9.
    const auto at = [&](double p) { return errors[static_cast<std::size_t>(p * static_cast<double>(errors.size() - 1))]; };
    s.median_us = at(0.5);
    s.p1_us = at(0.01);
    s.p99_us = at(0.99);
    const double n = static_cast<double>(errors.size());
    // Least-squares slope of error over minutes. A single frame makes the denominator 0, and the
    // drift is then reported as 0.
    const double denominator = n * stt - st * st;
    s.drift_us_per_minute = denominator > 0 ? (n * ste - st * se) / denominator : 0.0;
    return s;
}

double wall_minus_process_us() {
    std::vector<double> d;
    for (int i = 0; i < 21; ++i) {
        const double before = static_cast<double>(process_micros());
        const auto wall = std::chrono::system_clock::now().time_since_epoch();
        const double after = static_cast<double>(process_micros());
        // The wall reading is paired with the midpoint of the two process readings around it: 100
        // and 104 place it at 102.
        d.push_back(std::chrono::duration<double, std::micro>(wall).count() - (before + after) / 2);
    }
    std::sort(d.begin(), d.end());
    return d[d.size() / 2];
}

}  // namespace riduridiz::test
