#include "playback_simulation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "audio/device_clock.h"
#include "ltc_decode.h"
#include "output/output_controls.h"
#include "timecode/latest_timecode.h"
#include "timecode/time_of_day.h"

namespace riduridiz::test {

namespace {

std::uint64_t virtual_now_us = 0;
std::uint64_t virtual_now() { return virtual_now_us; }

constexpr double DAY_US = static_cast<double>(MICROS_PER_DAY);
constexpr double BUFFER_US = 40'000;  // what the server keeps queued
constexpr double REFILL_US = 10'000;  // it asks once this much is missing
constexpr double TIMING_INTERVAL_US = 20'000;

bool within(const std::vector<SimulationConfig::Stall>& stalls, double t, double begin, double* end = nullptr) {
    for (const auto& s : stalls) {
        const double a = begin + s.at_s * 1e6;
        const double b = a + s.seconds * 1e6;
        if (t >= a && t < b) {
            if (end) *end = b;
            return true;
        }
    }
    return false;
}

}  // namespace

SimulationResult simulate_playback(const SimulationConfig& c) {
    std::mt19937_64 rng(c.seed);
    auto uniform = [&rng](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    std::normal_distribution<double> noise(0.0, c.timing_noise_us);

    auto latest = std::make_shared<LatestTimecode>();
    const auto controls = OutputControls::create(false, 1.0f, 1);
    OutputRenderer renderer(latest, controls, c.sample_rate, c.channels);
    renderer.set_clock(&virtual_now);
    audio::DeviceClock device_clock(c.sample_rate);

    SimulationResult result;
    const double begin = 10'000'000;         // process time of the simulation's start
    const double play = begin + 100'000;     // the device starts playing what was written
    const double end = begin + c.seconds * 1e6;
    const double device_rate = c.sample_rate * (1.0 + c.device_drift) / 1e6;  // frames per us

    for (const auto& s : c.client_stalls) result.disturbances_us.push_back(begin + s.at_s * 1e6);
    for (const auto& s : c.server_stalls) result.disturbances_us.push_back(begin + s.at_s * 1e6);
    for (const auto& s : c.position_steps) result.disturbances_us.push_back(begin + s.at_s * 1e6);
    if (c.rate_change) result.disturbances_us.push_back(begin + c.rate_change->at_s * 1e6);

    // The device's position (stream frames played) at process time t: it
    // stands still while the server is stalled.
    auto stalled_before = [&](double t) {
        double stalled = 0;
        for (const auto& s : c.server_stalls) {
            const double a = begin + s.at_s * 1e6;
            if (t > a) stalled += std::min(t, a + s.seconds * 1e6) - a;
        }
        return stalled;
    };
    auto stepped_before = [&](double t) {
        double stepped = 0;
        for (const auto& s : c.position_steps)
            if (t >= begin + s.at_s * 1e6) stepped += s.seconds * 1e6;
        return stepped;
    };
    auto position = [&](double t) {
        return t < play ? 0.0 : std::max(0.0, (t - play - stalled_before(t) + stepped_before(t)) * device_rate);
    };

    // The relay's clock (us since midnight, not wrapped) at process time t.
    const double relay_start = static_cast<double>(micros_since_midnight(c.start, c.fps));
    auto relay_time = [&](double t) { return relay_start + (t - begin) * (1.0 + c.relay_drift); };
    auto process_time = [&](double r) { return begin + (r - relay_start) / (1.0 + c.relay_drift); };
    const double change_relay = c.rate_change ? relay_time(begin + c.rate_change->at_s * 1e6) : 1e300;
    auto fps_at_relay = [&](double r) { return r >= change_relay ? c.rate_change->fps : c.fps; };

    std::uint8_t send_fps = c.fps;
    auto next_index = static_cast<std::int64_t>(std::ceil(relay_start * send_fps / 1e6));
    auto arrival_of = [&](std::int64_t index, std::uint8_t f) {
        return process_time(frame_start_micros(index, f)) + c.network_delay_us + uniform(0, c.network_jitter_us);
    };
    double next_arrival = arrival_of(next_index, send_fps);
    double next_timing = play + TIMING_INTERVAL_US;
    double next_wake = begin;

    std::vector<float> stream;  // channel 0 of every frame written, by stream frame
    struct Chunk {
        std::int64_t first;
        double written_at;
    };
    std::vector<Chunk> chunks;
    std::vector<float> buffer;
    std::int64_t written = 0;

    for (;;) {
        const double t = std::min({next_arrival, next_timing, next_wake});
        if (t >= end) break;
        virtual_now_us = static_cast<std::uint64_t>(t);
        if (t == next_arrival) {
            const Timecode tc = timecode_at_frame(next_index, send_fps);
            latest->record_received_at(tc.hours, tc.minutes, tc.seconds, tc.frames, send_fps, virtual_now_us);
            ++next_index;
            const double r = frame_start_micros(next_index, send_fps);
            if (fps_at_relay(r) != send_fps) {
                send_fps = fps_at_relay(r);
                next_index = static_cast<std::int64_t>(std::ceil(change_relay * send_fps / 1e6));
            }
            next_arrival = arrival_of(next_index, send_fps);
        } else if (t == next_timing) {
            // The request is answered at some instant within its round trip;
            // it is placed at the midpoint. A stalled server answers late.
            double stall_end = 0;
            double round_trip = uniform(0, 1) < c.slow_request_share ? uniform(2'500, 8'000) : uniform(200, 800);
            if (within(c.server_stalls, t, begin, &stall_end)) round_trip += stall_end - t;
            const double instant = t + uniform(-round_trip / 4, round_trip / 4) + noise(rng);
            if (!within(c.client_stalls, t, begin)) {
                const auto seen = device_clock.observe(t, position(instant), round_trip);
                if (seen == audio::DeviceClock::Observation::Broke) ++result.timeline_breaks;
            }
            next_timing = t + TIMING_INTERVAL_US;
        } else {
            const double nominal = c.sample_rate / 1e6;
            const double missing = BUFFER_US * nominal - (static_cast<double>(written) - position(t));
            if (missing >= REFILL_US * nominal) {
                const auto n = static_cast<std::size_t>(missing);
                buffer.assign(n * c.channels, std::nanf(""));
                audio::OutputTiming timing = device_clock.timing_of(static_cast<double>(written));
                timing.lead_us = c.sink_latency_us;
                renderer.render(buffer, timing);
                chunks.push_back({written, t});
                for (std::size_t i = 0; i < n; ++i) stream.push_back(buffer[i * c.channels]);
                written += static_cast<std::int64_t>(n);
            }
            next_wake = t + REFILL_US / 2 + uniform(0, c.wake_jitter_us);
            double stall_end = 0;
            if (within(c.client_stalls, next_wake, begin, &stall_end)) next_wake = stall_end;
        }
    }

    // What the device played, tick by tick of its own clock: silence while
    // the server stalls, and for frames that came too late to be played.
    const auto ticks = static_cast<std::size_t>((end - play) * device_rate);
    std::vector<float> heard(ticks, 0.0f);
    std::size_t chunk = 0;
    bool missing_run = false;
    for (std::size_t j = 0; j < ticks; ++j) {
        const double t = play + static_cast<double>(j) / device_rate;
        if (within(c.server_stalls, t, begin)) continue;
        const auto k = static_cast<std::int64_t>(std::llround(position(t)));
        while (chunk > 0 && chunks[chunk].first > k) --chunk;  // the position stepped back
        while (chunk + 1 < chunks.size() && chunks[chunk + 1].first <= k) ++chunk;
        const bool in_time = k < written && chunks[chunk].written_at <= t - c.sink_latency_us;
        if (in_time) heard[j] = stream[static_cast<std::size_t>(k)];
        if (!in_time && !missing_run) ++result.underruns;
        missing_run = !in_time;
    }

    for (const auto& f : decode_ltc(stream, c.sample_rate, c.fps)) result.written_labels.push_back(f.timecode);

    result.decoder_bias_samples = decoder_start_bias(c.sample_rate * (1.0 + c.device_drift), c.fps);
    for (const auto& f : decode_ltc(heard, c.sample_rate, c.fps)) {
        HeardFrame h;
        h.label = f.timecode;
        h.heard_us = play + (static_cast<double>(f.start_sample) - result.decoder_bias_samples) / device_rate;
        // The relay's clock as the receiver has it: the received time at its
        // (least delayed) arrival, running on.
        const double r = relay_time(h.heard_us - c.network_delay_us);
        h.fps = fps_at_relay(r);
        const double label_start = frame_start_micros(frames_since_midnight(f.timecode, h.fps), h.fps);
        h.error_us = circular_distance(label_start, std::fmod(r, DAY_US), DAY_US) / (1.0 + c.relay_drift);
        result.frames.push_back(h);
    }

    const auto& counters = renderer.counters();
    result.frames_begun = counters.frames.load();
    result.acquisitions = counters.acquisitions.load();
    result.jumps = counters.jumps.load();
    result.damaged = counters.damaged.load();
    result.min_stretch_ppm = counters.min_stretch_ppm.load();
    result.max_stretch_ppm = counters.max_stretch_ppm.load();
    return result;
}

}  // namespace riduridiz::test
