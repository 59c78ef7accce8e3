/*
 * Runs the output renderer in virtual time against a simulated relay, network and audio server,
 * then judges what a listener would have heard. The simulation handles datagram arrivals, clock
 * readings and buffer refills in time order, with seeded random delays. The samples written are
 * replayed on the device's own clock, decoded back into labels and compared with the relay's
 * clock. The summary needs that result together with the same configuration, because it works out
 * again where cues and route changes excuse a deviation and counts the others separately.
 */
#include "playback_simulation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <queue>
#include <random>

#include "audio/device_clock.h"
#include "ltc_decode.h"
#include "output/output_controls.h"
#include "timecode/latest_timecode.h"
#include "timecode/time_of_day.h"

namespace riduridiz::test {

namespace {

// The renderer takes its clock as a plain function, so the time lives in a variable shared by the
// whole file. The event loop sets it before each event, and two simulations must not run at the
// same time.
std::uint64_t virtual_now_us = 0;
std::uint64_t virtual_now() { return virtual_now_us; }

constexpr double DAY_US = static_cast<double>(MICROS_PER_DAY);
constexpr double BUFFER_US = 40'000;  // what the server keeps queued
constexpr double REFILL_US = 10'000;  // it asks once this much is missing
constexpr double TIMING_INTERVAL_US = 20'000;

// Stall times are seconds after `begin`, and each stall covers its first instant but not its last.
// `end` is written only on a hit, so callers preset it. Where stalls overlap, the first in the
// list decides.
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

// The relay's label clock (label microseconds since midnight, unwrapped)
// from process time t0 on, until the next cue: l0 + (t - t0) x rate.
struct Segment {
    double t0;
    double l0;
};

// The rate travels with the index because the same frame index means another label at another
// rate.
struct Datagram {
    double arrival;
    double sent;
    std::int64_t index;
    std::uint8_t fps;
    // With std::greater this puts the earliest arrival on top of the queue, and the earlier sent
    // one first when two arrive together.
    bool operator>(const Datagram& o) const { return arrival != o.arrival ? arrival > o.arrival : sent > o.sent; }
};

}  // namespace

// The delay without jitter or spikes, which is the reference for every error computed later. Steps
// in force add up, and a step with for_s of zero or less lasts to the end: a base of 5000 us with
// a step of 3000 gives 8000. The sum is held at zero so that nothing arrives before it was sent.
double least_delay_us(const SimulationConfig& c, double t) {
    double delay = c.network_delay_us;
    for (const auto& r : c.network.route_changes) {
        const double a = SIMULATION_BEGIN_US + r.at_s * 1e6;
        if (t >= a && (r.for_s <= 0 || t < a + r.for_s * 1e6)) delay += r.step_us;
    }
    return std::max(0.0, delay);
}

SimulationResult simulate_playback(const SimulationConfig& c) {
    std::mt19937_64 rng(c.seed);
    auto uniform = [&rng](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    std::normal_distribution<double> noise(0.0, c.timing_noise_us);

    auto latest = std::make_shared<LatestTimecode>();
    const auto controls = OutputControls::create(false, 1.0f, 1);
    OutputRenderer renderer(latest, controls, c.sample_rate, c.channels);
    // Must come before the first render, or the renderer would not run on the simulated time.
    renderer.set_clock(&virtual_now);
    audio::DeviceClock device_clock(c.sample_rate);

    SimulationResult result;
    const double begin = SIMULATION_BEGIN_US;
    const double play = begin + 100'000;     // the device starts playing what was written
    const double end = begin + c.seconds * 1e6;
    // At 48000 Hz and a drift of 0.0001 the device plays 0.0480048 frames per microsecond.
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
    // A negative step moves the position back, and `position` keeps the result from falling below
    // zero.
    auto stepped_before = [&](double t) {
        double stepped = 0;
        for (const auto& s : c.position_steps)
            if (t >= begin + s.at_s * 1e6) stepped += s.seconds * 1e6;
        return stepped;
    };
    auto position = [&](double t) {
        return t < play ? 0.0 : std::max(0.0, (t - play - stalled_before(t) + stepped_before(t)) * device_rate);
    };

    // The relay's label clock: label microseconds since midnight at
    // process time t, piecewise between cues. A fractional source's labels
    // advance 1000/1001 as fast as its real frames.
    const double relay_start = static_cast<double>(micros_since_midnight(c.start, c.fps));
    // Label microseconds per process microsecond. For a fractional source without drift, one hour
    // of labels takes 3603.6 real seconds.
    const double rate = (1.0 + c.relay_drift) * (c.fractional ? 1000.0 / 1001.0 : 1.0);
    std::vector<Segment> segments{{begin, relay_start}};
    {
        auto cues = c.cues;
        // Each cue builds on the segment before it, and segment_at searches by start time, so the
        // order matters.
        std::sort(cues.begin(), cues.end(), [](const auto& a, const auto& b) { return a.at_s < b.at_s; });
        for (const auto& cue : cues) {
            const double t = begin + cue.at_s * 1e6;
            const Segment& s = segments.back();
            // The new segment starts at the label the old one had reached, moved by the cue. A cue
            // of -5 frames at 25 fps takes 200,000 us off.
            segments.push_back({t, s.l0 + (t - s.t0) * rate + cue.frames * 1e6 / c.fps + cue.seconds * 1e6});
        }
    }
    auto segment_at = [&](double t) -> const Segment& {
        // Finds the first segment that starts after t and steps back by one, so a time exactly at
        // a cue belongs to the new segment. Times before the first segment use the first.
        auto it = std::upper_bound(segments.begin(), segments.end(), t, [](double v, const Segment& s) { return v < s.t0; });
        return it == segments.begin() ? segments.front() : *(it - 1);
    };
    // 1e300 stands for "never" here and below, so the comparisons and minimums need no special
    // case.
    const double change_at = c.rate_change ? begin + c.rate_change->at_s * 1e6 : 1e300;
    auto fps_at = [&](double t) { return t >= change_at ? c.rate_change->fps : c.fps; };

    // The relay sends each label as its clock begins it; the network delays
    // (or loses) each datagram on its own, so they arrive in the order of
    // their arrival times, not of their sending.
    std::mt19937_64 net_rng(c.seed * 0x9E3779B97F4A7C15ULL + 1);
    // The network has its own generator, so changing loss or jitter leaves the device's random
    // timing as it was. An empty range returns its lower end without drawing.
    auto net_uniform = [&net_rng](double a, double b) {
        return a < b ? std::uniform_real_distribution<double>(a, b)(net_rng) : a;
    };
    std::normal_distribution<double> net_normal(0.0, 1.0);
    const auto& net = c.network;
    auto jitter = [&]() {
        switch (net.jitter) {
        case SimulationConfig::Network::Jitter::LogNormal:
            return net.median_us * std::exp(net.sigma * net_normal(net_rng));
        case SimulationConfig::Network::Jitter::Pareto:
            // Subtracting 1 makes the smallest jitter zero. With a scale of 1000 and alpha 2, a
            // draw of 0.75 gives 0.25 to the power -0.5, which is 2, and so 1000 us.
            return net.scale_us * (std::pow(1.0 - net_uniform(0, 1), -1.0 / net.alpha) - 1.0);
        case SimulationConfig::Network::Jitter::Uniform:
            break;
        }
        return net_uniform(0, c.network_jitter_us);
    };
    bool in_loss_burst = false;
    // Loss comes in bursts: the chance to stay in one sets its mean length, and the chance to
    // enter one is chosen so that the overall share equals `loss`. For a loss of 0.1 and bursts of
    // 3 they are 2/3 and about 0.037, and 0.037 / (0.037 + 0.333) is 0.1.
    auto lost = [&]() {
        if (net.loss <= 0) return false;
        const double burst = std::max(1.0, net.loss_burst);
        in_loss_burst = in_loss_burst ? net_uniform(0, 1) < 1.0 - 1.0 / burst
                                      : net_uniform(0, 1) < net.loss / (burst * (1.0 - net.loss));
        return in_loss_burst;
    };
    std::priority_queue<Datagram, std::vector<Datagram>, std::greater<>> in_flight;

    std::size_t send_segment = 0;
    std::uint8_t send_fps = c.fps;
    bool send_changed_rate = false;
    // Rounded up, so the first label sent is one that begins at or after the start, not one
    // already under way.
    auto next_index = static_cast<std::int64_t>(std::ceil(relay_start * send_fps / 1e6));
    // The process time at which the relay's clock begins the next label to
    // send, past any cue or rate change before it.
    auto next_send = [&]() {
        for (;;) {
            const Segment& s = segments[send_segment];
            // Turns the segment's formula round, from the label's start to the process time at
            // which the clock reaches it.
            const double at = s.t0 + (frame_start_micros(next_index, send_fps) - s.l0) / rate;
            const double cue = send_segment + 1 < segments.size() ? segments[send_segment + 1].t0 : 1e300;
            const double change = send_changed_rate ? 1e300 : change_at;
            const double boundary = std::min(cue, change);
            if (at < boundary) return at;
            // Both tests are made because a cue and a rate change may fall on the same instant.
            // Each pass crosses at least one boundary, so the loop ends.
            if (boundary == cue) ++send_segment;
            if (boundary == change) {
                send_fps = c.rate_change->fps;
                send_changed_rate = true;
            }
            const Segment& now = segments[send_segment];
            const double label = now.l0 + (boundary - now.t0) * rate;
            // The frame count starts afresh from the label in force at the boundary, again rounded
            // up to the next whole frame. The label that would have begun after the boundary is
            // never sent.
            next_index = static_cast<std::int64_t>(std::ceil(label * send_fps / 1e6));
        }
    };
    double next_send_at = next_send();
    double latest_sent_arrived = -1e300;
    // Sends every datagram that could arrive before the earliest in flight
    // (none arrives before it is sent); returns the next arrival.
    auto next_arrival_at = [&]() {
        while (next_send_at < end && (in_flight.empty() || next_send_at < in_flight.top().arrival)) {
            ++result.datagrams_sent;
            if (lost()) {
                ++result.datagrams_lost;
            } else {
                double delay = least_delay_us(c, next_send_at) + jitter();
                if (net.spike_share > 0 && net_uniform(0, 1) < net.spike_share)
                    delay += net_uniform(net.spike_min_us, net.spike_max_us);
                in_flight.push({next_send_at + delay, next_send_at, next_index, send_fps});
            }
            ++next_index;
            next_send_at = next_send();
        }
        return in_flight.empty() ? 1e300 : in_flight.top().arrival;
    };
    double next_arrival = next_arrival_at();
    double next_timing = play + TIMING_INTERVAL_US;
    // Refills start at once, 100 ms before the device plays, so the buffer is full by then. Clock
    // readings wait until playback has begun.
    double next_wake = begin;

    std::vector<float> stream;  // channel 0 of every frame written, by stream frame
    // Notes when the samples from stream frame `first` on were written. The replay needs this to
    // tell whether a frame was there in time.
    struct Chunk {
        std::int64_t first;
        double written_at;
    };
    std::vector<Chunk> chunks;
    std::vector<float> buffer;
    std::int64_t written = 0;

    for (;;) {
        // One event is handled per pass. Events at the same instant keep their own times and come
        // up again in the next passes, an arrival before a reading and a reading before a refill.
        const double t = std::min({next_arrival, next_timing, next_wake});
        if (t >= end) break;
        virtual_now_us = static_cast<std::uint64_t>(t);
        if (t == next_arrival) {
            const Datagram d = in_flight.top();
            in_flight.pop();
            if (d.sent < latest_sent_arrived) ++result.datagrams_reordered;
            latest_sent_arrived = std::max(latest_sent_arrived, d.sent);
            const Timecode tc = timecode_at_frame(d.index, d.fps);
            // The label still counts whole nominal frames and only the reported rate is
            // fractional: 30 becomes about 29.97.
            const double fps_value = c.fractional ? d.fps * 1000.0 / 1001.0 : d.fps;
            // Stamped with the arrival, so network delay and jitter reach the renderer in full.
            latest->record_received_at(tc.hours, tc.minutes, tc.seconds, tc.frames, fps_value, virtual_now_us);
            next_arrival = next_arrival_at();
        } else if (t == next_timing) {
            // The request is answered at some instant within its round trip;
            // it is placed at the midpoint. A stalled server answers late.
            double stall_end = 0;
            double round_trip = uniform(0, 1) < c.slow_request_share ? uniform(2'500, 8'000) : uniform(200, 800);
            if (within(c.server_stalls, t, begin, &stall_end)) round_trip += stall_end - t;
            const double instant = t + uniform(-round_trip / 4, round_trip / 4) + noise(rng);
            // A stalled client takes no reading. The random numbers were drawn before this test,
            // so a stall does not shift the later ones.
            if (!within(c.client_stalls, t, begin)) {
                const auto seen = device_clock.observe(t, position(instant), round_trip);
                if (seen == audio::DeviceClock::Observation::Broke) ++result.timeline_breaks;
            }
            next_timing = t + TIMING_INTERVAL_US;
        } else {
            const double nominal = c.sample_rate / 1e6;
            // Measured against the true position, not the estimated one. At 48000 Hz the target is
            // 1920 frames and a refill needs 480 missing. After an underrun the position is ahead
            // of what was written, so more than a full buffer is requested to catch up.
            const double missing = BUFFER_US * nominal - (static_cast<double>(written) - position(t));
            if (missing >= REFILL_US * nominal) {
                const auto n = static_cast<std::size_t>(missing);
                // Filled with NaN so that a sample the renderer leaves untouched cannot pass for
                // silence.
                buffer.assign(n * c.channels, std::nanf(""));
                // Asks for the timing of the first frame of this buffer, so `written` may only
                // advance after the render and after the chunk has been noted.
                audio::OutputTiming timing = device_clock.timing_of(static_cast<double>(written));
                timing.lead_us = c.sink_latency_us;
                renderer.render(buffer, timing);
                chunks.push_back({written, t});
                for (std::size_t i = 0; i < n; ++i) stream.push_back(buffer[i * c.channels]);
                written += static_cast<std::int64_t>(n);
            }
            next_wake = t + REFILL_US / 2 + uniform(0, c.wake_jitter_us);
            double stall_end = 0;
            // A wake-up that falls into a client stall moves to the stall's end, and the buffer
            // drains meanwhile.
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
        // A server stall is silence but no underrun, and a gap already being counted carries on
        // across it.
        if (within(c.server_stalls, t, begin)) continue;
        // The stream frame due at this tick. Position steps can skip or repeat frames, so the
        // chunk search below moves both ways from where it last stood.
        const auto k = static_cast<std::int64_t>(std::llround(position(t)));
        while (chunk > 0 && chunks[chunk].first > k) --chunk;  // the position stepped back
        while (chunk + 1 < chunks.size() && chunks[chunk + 1].first <= k) ++chunk;
        // A frame counts only if it was written at least the sink latency before it is played.
        const bool in_time = k < written && chunks[chunk].written_at <= t - c.sink_latency_us;
        if (in_time) heard[j] = stream[static_cast<std::size_t>(k)];
        // Counts gaps, not samples: 500 missing ticks in a row are one underrun.
        if (!in_time && !missing_run) ++result.underruns;
        missing_run = !in_time;
    }

    // These labels come from the samples as written, untouched by stalls or late frames, so they
    // show the renderer's output apart from its delivery.
    for (const auto& f : decode_ltc(stream, c.sample_rate, c.fps)) result.written_labels.push_back(f.timecode);

    result.decoder_bias_samples = decoder_start_bias(c.sample_rate * (1.0 + c.device_drift), c.fps);
    for (const auto& f : decode_ltc(heard, c.sample_rate, c.fps)) {
        HeardFrame h;
        h.label = f.timecode;
        // The decoder's own offset is taken off first, and the rest is converted from device ticks
        // to process time.
        h.heard_us = play + (static_cast<double>(f.start_sample) - result.decoder_bias_samples) / device_rate;
        // The relay's clock as the receiver has it at its least delay: the
        // label's moment on the clock (with the offset of the last cue the
        // receiver can have heard of), shifted by the least delay then.
        const double sent = h.heard_us - least_delay_us(c, h.heard_us);
        const Segment& s = segment_at(sent);
        h.fps = fps_at(sent);
        const double label_start = frame_start_micros(frames_since_midnight(f.timecode, h.fps), h.fps);
        const double clock = s.l0 + (h.heard_us - s.t0) * rate;
        // Both values lie within one day and the distance goes the short way round, so a label
        // just before midnight compares correctly with a clock just after it. Dividing by the rate
        // turns label time into process time.
        const double since = circular_distance(label_start, std::fmod(clock, DAY_US), DAY_US) / rate;
        h.reached_us = h.heard_us - since;
        // Positive means late. A label heard 45,000 us after its moment on the relay's clock, with
        // a least delay of 40,000 us, has an error of 5,000 us.
        h.error_us = since - least_delay_us(c, h.reached_us);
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

// Frames before `lock_s` are not judged. The slew allowance is how long after a route change the
// output may still be moving, while the cue settling time only keeps frames out of the error
// percentiles.
NetworkSummary summarize_network(const SimulationConfig& c, const SimulationResult& r, double lock_s,
                                 double slew_allowance_s, double cue_settle_s) {
    NetworkSummary s;
    s.min_stretch_ppm = r.min_stretch_ppm;
    s.max_stretch_ppm = r.max_stretch_ppm;
    const double lock = SIMULATION_BEGIN_US + lock_s * 1e6;
    const double slew = slew_allowance_s * 1e6;
    const auto& frames = r.frames;

    // Where the least delay steps, and by how much.
    struct Change {
        double at;
        double step;
    };
    std::vector<Change> changes;
    for (const auto& rc : c.network.route_changes) {
        const double a = SIMULATION_BEGIN_US + rc.at_s * 1e6;
        changes.push_back({a, rc.step_us});
        // A temporary route change counts as two changes. The step keeps its sign at the second
        // one, which is enough because only its size is used below.
        if (rc.for_s > 0) changes.push_back({a + rc.for_s * 1e6, rc.step_us});
    }
    // The least delays in force over the allowance before t: a program
    // still slewing may be aligned to any of them.
    auto delay_range = [&](double t, double& low, double& high) {
        // Starts from the delay at the beginning of the allowance and widens with each change
        // since. Low equals high when nothing changed, and the caller takes that as "not slewing".
        low = high = least_delay_us(c, t - slew);
        for (const auto& ch : changes) {
            if (ch.at <= t - slew || ch.at > t) continue;
            low = std::min(low, least_delay_us(c, ch.at));
            high = std::max(high, least_delay_us(c, ch.at));
        }
    };

    struct CueSeen {
        double received;  // the cue's first instant at the least delay
        bool backward;
        double follow = -1;
    };
    std::vector<CueSeen> cues;
    for (const auto& cue : c.cues) {
        const double at = SIMULATION_BEGIN_US + cue.at_s * 1e6;
        CueSeen seen{at + least_delay_us(c, at), cue.frames / c.fps + cue.seconds < 0};
        for (const auto& f : frames) {
            // A frame follows the cue once its error is below half a frame. Frames still carrying
            // the old labels are off by about the size of the cue.
            if (f.heard_us < seen.received || std::abs(f.error_us) >= 1e6 / f.fps / 2) continue;
            seen.follow = f.heard_us - seen.received;
            break;
        }
        cues.push_back(seen);
        s.cue_follow_us.push_back(seen.follow);
    }
    auto following = [&](double t) {  // a cue arrived whose labels are not heard yet
        return std::any_of(cues.begin(), cues.end(), [&](const CueSeen& q) {
            // A cue that was never followed keeps its -1 and counts as pending to the end, so it
            // shows in cue_follow_us and not among the wrong labels.
            return t >= q.received && (q.follow < 0 || t < q.received + q.follow);
        });
    };
    auto settling = [&](double t) {
        return std::any_of(cues.begin(), cues.end(),
                           [&](const CueSeen& q) { return t >= q.received && t < q.received + cue_settle_s * 1e6; });
    };

    std::vector<double> judged;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const HeardFrame& f = frames[i];
        if (f.heard_us < lock) continue;
        const double period = 1e6 / f.fps;
        const double delay = least_delay_us(c, f.reached_us);
        double low = 0, high = 0;
        delay_range(f.reached_us, low, high);
        // The error is relative to the present delay, so the allowed range is shifted by it.
        // Without a recent change this is plus or minus half a frame, 20,000 us at 25 fps. During
        // a slew it stretches to cover the old delay as well.
        if (!following(f.heard_us) && (f.error_us < low - delay - period / 2 || f.error_us >= high - delay + period / 2))
            ++s.wrong_labels;
        const bool slewing = high > low;
        if (!slewing && !settling(f.heard_us)) judged.push_back(f.error_us);
        // Looks at the five seconds after the allowance has run out, when the output should be
        // aligned to the new delay. Frames caught by a further change are left out.
        const bool slew_end = std::any_of(changes.begin(), changes.end(), [&](const Change& ch) {
            return f.reached_us >= ch.at + slew && f.reached_us < ch.at + slew + 5e6;
        });
        if (slew_end && !slewing) {
            ++s.slew_end_frames;
            s.slew_end_worst_us = std::max(s.slew_end_worst_us, std::abs(f.error_us));
        }

        if (i == 0) continue;
        // The neighbour may lie before the lock time, so the first judged frame is checked against
        // it too. A jump is a label that does not succeed this one, or a spacing more than 2 ms
        // off the period.
        const HeardFrame& before = frames[i - 1];
        Timecode next = before.label;
        next.advance(before.fps);
        const double spacing = f.heard_us - before.heard_us;
        const bool silence = spacing > 1.5 * period;
        s.silences += silence;
        // After a silence (the timecode went stale: an outage longer than
        // the freshness window) the output starts afresh: not a jump, as
        // long as it starts with the right label where it is heard.
        const bool jump = !silence && (next != f.label || std::abs(spacing - period) > 2'000);
        // Counting round the day makes the step over midnight a step of +1. A repeated label has
        // distance zero and counts as backward. Frames of different rates are not compared, since
        // their indices do not match.
        const std::int64_t day = frames_per_day(f.fps);
        const bool back = before.fps == f.fps && circular_distance(frames_since_midnight(before.label, f.fps),
                                                                   frames_since_midnight(f.label, f.fps), day) <= 0;
        bool at_cue = false, at_backward_cue = false;
        for (const auto& q : cues) {
            // The excuse runs from two frames before the cue is received until one second after
            // its labels are heard. An unfollowed cue's -1 is raised to zero first.
            if (f.heard_us < q.received - 2 * period || f.heard_us >= q.received + std::max(0.0, q.follow) + 1e6) continue;
            at_cue = true;
            at_backward_cue = at_backward_cue || q.backward;
        }
        const bool at_route_jump = std::any_of(changes.begin(), changes.end(), [&](const Change& ch) {
            // Only a step larger than one frame excuses a jump; a smaller one has to be absorbed
            // without breaking the label sequence.
            return std::abs(ch.step) > period && f.heard_us >= ch.at && f.heard_us < ch.at + slew;
        });
        if (jump) ++(at_cue || at_route_jump || before.fps != f.fps ? s.expected_jumps : s.jumps);
        // A backward step is excused by a backward cue alone, not by a route or rate change.
        if (back) ++(at_backward_cue ? s.expected_backward_steps : s.backward_steps);
    }
    s.frames = judged.size();
    // With no judged frame the percentiles keep their initial values, so `frames` has to be read
    // along with them.
    if (!judged.empty()) {
        std::sort(judged.begin(), judged.end());
        // Takes the sorted value at the index rounded down: with 1000 errors the median is entry
        // 499 and the outer two are 9 and 989.
        auto at = [&](double q) { return judged[static_cast<std::size_t>(q * static_cast<double>(judged.size() - 1))]; };
        s.median_us = at(0.5);
        s.p1_us = at(0.01);
        s.p99_us = at(0.99);
    }
    return s;
}

}  // namespace riduridiz::test
