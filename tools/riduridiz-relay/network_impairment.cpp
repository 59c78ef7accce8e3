#include "network_impairment.h"

#include <algorithm>
#include <cmath>

namespace riduridiz::relay_server {

namespace {

using Nanos = NetworkImpairment::Nanos;

Nanos from_ms(double ms) { return Nanos(static_cast<std::int64_t>(std::llround(ms * 1e6))); }
Nanos from_s(double s) { return Nanos(static_cast<std::int64_t>(std::llround(s * 1e9))); }

std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// What each datagram draws, each from a stream of its own, so that turning
// one impairment on does not change the draws of another.
enum Stream : std::uint64_t { NORMAL_A, NORMAL_B, SPIKE, SPIKE_SIZE, LOSS, REORDER, STREAMS };

}  // namespace

bool ImpairmentSettings::moves_datagrams() const {
    return delay_ms != 0 || jitter != Jitter::None || loss > 0 || spike_share > 0 || reorder_share > 0 ||
           delay_step.has_value();
}

NetworkImpairment::NetworkImpairment(const ImpairmentSettings& settings, double fps) : s_(settings) {
    if (s_.cue) {
        const double rate = std::max(1.0, static_cast<double>(std::lround(fps)));
        cue_shift_ = s_.cue->frames ? from_s(static_cast<double>(s_.cue->shift) / rate)
                                    : from_ms(static_cast<double>(s_.cue->shift));
    }
}

// Drawn from the seed and the datagram's index alone (not from a generator's
// state): a datagram's fate does not depend on how many were asked before.
double NetworkImpairment::uniform(std::uint64_t index, std::uint64_t stream) const {
    const std::uint64_t bits = splitmix64(splitmix64(s_.seed) ^ (index * STREAMS + stream));
    return static_cast<double>(bits >> 11) * 0x1.0p-53;  // [0, 1)
}

Nanos NetworkImpairment::relay_elapsed(Nanos real) const {
    const double scaled = static_cast<double>(real.count()) * (1.0 + s_.clock_ppm * 1e-6);
    Nanos relay(static_cast<std::int64_t>(std::llround(scaled)));
    if (s_.cue && real >= from_s(s_.cue->at_s)) relay += cue_shift_;
    return relay;
}

std::optional<Nanos> NetworkImpairment::cue_at() const {
    if (!s_.cue) return std::nullopt;
    return from_s(s_.cue->at_s);
}

Nanos NetworkImpairment::real_elapsed_at(Nanos relay, Nanos real_now) const {
    const double rate = 1.0 + s_.clock_ppm * 1e-6;
    auto before_shift = [&](Nanos shift) {
        return Nanos(static_cast<std::int64_t>(std::ceil(static_cast<double>((relay - shift).count()) / rate)));
    };
    Nanos t = before_shift(Nanos(0));
    if (s_.cue) {
        const Nanos cue_at = from_s(s_.cue->at_s);
        if (real_now >= cue_at || t >= cue_at) t = std::max(before_shift(cue_shift_), cue_at);
    }
    t = std::max(t, real_now);
    // Rounding may leave the clock a nanosecond short.
    for (int i = 0; i < 4 && relay_elapsed(t) < relay; ++i) ++t;
    return t;
}

Nanos NetworkImpairment::base_delay(Nanos sent) const {
    double ms = s_.delay_ms;
    if (s_.delay_step) {
        const auto& step = *s_.delay_step;
        const Nanos from = from_s(step.at_s);
        if (sent >= from && (step.for_s < 0 || sent < from + from_s(step.for_s))) ms += step.delta_ms;
    }
    return from_ms(std::max(0.0, ms));
}

void NetworkImpairment::depart(std::uint64_t index, Nanos sent, std::vector<Departure>& out) {
    double extra_ms = 0;
    switch (s_.jitter) {
        case ImpairmentSettings::Jitter::None:
            break;
        case ImpairmentSettings::Jitter::LogNormal: {
            // Box-Muller: one standard normal from two uniforms.
            const double u1 = 1.0 - uniform(index, NORMAL_A);  // (0, 1]
            const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * uniform(index, NORMAL_B));
            extra_ms = s_.jitter_ms * std::exp(s_.jitter_shape * z);
            break;
        }
        case ImpairmentSettings::Jitter::Pareto:
            // Pareto shifted to start at 0 (Lomax): the tail of a Pareto,
            // nothing added to the least delay.
            extra_ms = s_.jitter_ms * (std::pow(1.0 - uniform(index, NORMAL_A), -1.0 / s_.jitter_shape) - 1.0);
            break;
    }
    if (s_.spike_share > 0 && uniform(index, SPIKE) < s_.spike_share)
        extra_ms += s_.spike_min_ms + (s_.spike_max_ms - s_.spike_min_ms) * uniform(index, SPIKE_SIZE);
    const Nanos extra = std::min(from_ms(extra_ms), MAX_EXTRA);
    const Nanos at = sent + base_delay(sent) + extra;

    bool lost = false;
    if (s_.loss > 0) {
        const double u = uniform(index, LOSS);
        if (s_.loss_burst > 0) {
            // Two states: in a run of losses each datagram ends the run with
            // probability 1/burst, so runs are burst long on average; outside
            // one a run starts with the probability that makes the long-run
            // share `loss`.
            const double end_run = 1.0 / s_.loss_burst;
            const double start_run = s_.loss * end_run / (1.0 - s_.loss);
            lost = in_loss_run_ ? u >= end_run : u < start_run;
            in_loss_run_ = lost;
        } else {
            lost = u < s_.loss;
        }
    }
    // One held back leaves 1 ms after this one would have, lost or not.
    if (held_) {
        out.push_back({held_->index, std::max(held_->at, at) + std::chrono::milliseconds(1)});
        held_.reset();
    }
    if (lost) return;
    if (s_.reorder_share > 0 && uniform(index, REORDER) < s_.reorder_share) {
        held_ = Departure{index, at};
        return;
    }
    out.push_back({index, at});
}

}  // namespace riduridiz::relay_server
