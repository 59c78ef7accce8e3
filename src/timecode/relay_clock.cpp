#include "timecode/relay_clock.h"

#include <algorithm>
#include <cmath>

#include "timecode/time_of_day.h"

namespace riduridiz {

namespace {

constexpr double DAY_US = static_cast<double>(MICROS_PER_DAY);

std::int64_t wrap_day(std::int64_t us) {
    const std::int64_t r = us % MICROS_PER_DAY;
    return r < 0 ? r + MICROS_PER_DAY : r;
}

}  // namespace

double RelayClockLine::relay_time_at(double t_us) const {
    const double t =
        std::fmod(static_cast<double>(relay_at_anchor_us) + (t_us - static_cast<double>(anchor_us)) * rate, DAY_US);
    return t < 0 ? t + DAY_US : t;
}

RelayClockEstimator::Update RelayClockEstimator::observe(std::uint64_t arrival_us, std::uint64_t relay_time_us) {
    const double now = std::max(static_cast<double>(arrival_us), known_ ? last_arrival_ : 0.0);
    const std::int64_t offset =
        wrap_day(static_cast<std::int64_t>(relay_time_us % MICROS_PER_DAY) - static_cast<std::int64_t>(arrival_us));
    if (!known_) {
        start(now, offset, 0.0);
        return {Verdict::Started, 0.0};
    }
    const auto relative = static_cast<double>(circular_distance(base_, offset, MICROS_PER_DAY));
    const double clock = published_offset(now);
    const double off = relative - clock;  // above 0: the arrival says the relay is ahead
    last_arrival_ = now;
    if (std::abs(off) > CUE_US) {
        const int side = off > 0 ? 1 : -1;
        if (candidate_count_ == 0 || side != candidate_side_) {
            candidate_count_ = 0;
            candidate_side_ = side;
            candidate_first_ = now;
        }
        if (candidate_count_ < CANDIDATES) candidates_[candidate_count_] = {now, relative};
        ++candidate_count_;
        if (candidate_count_ >= CUE_SAMPLES && now - candidate_first_ >= CUE_PERSIST_US) {
            // Every arrival since the first agrees: the relay's clock moved.
            // Start again from them, keeping the frequency.
            const std::size_t n = std::min(candidate_count_, CANDIDATES);
            const double base_offset = std::round(candidates_[0].offset_us);
            start(candidates_[0].arrival_us, wrap_day(base_ + static_cast<std::int64_t>(base_offset)),
                  candidates_[0].offset_us - base_offset);
            for (std::size_t i = 1; i < n; ++i) add_sample(candidates_[i].arrival_us, candidates_[i].offset_us - base_offset);
            last_arrival_ = now;
            started_at_ = now - ACQUIRE_US;  // the envelope is slewed from here on
            last_near_ = now;
            publish(now, envelope(now), frequency_);
            ++cues_;
            return {Verdict::Cue, 0.0};
        }
        // The clock runs on as it was, anchored at this arrival, unless it
        // went stale meanwhile.
        if (now - last_near_ <= HOLD_US) publish(now, clock, rate_ - 1.0);
        return {Verdict::Candidate, std::max(0.0, -off)};
    }
    candidate_count_ = 0;
    last_near_ = now;

    add_sample(now, relative);
    const double target = envelope(now);
    if (now - started_at_ < ACQUIRE_US) {
        publish(now, target, frequency_);
    } else {
        const double slew = std::clamp((target - clock) / SLEW_TIME_US, -MAX_SLEW, MAX_SLEW);
        publish(now, clock, frequency_ + slew);
    }
    return {Verdict::Used, std::max(0.0, clock - relative)};
}

void RelayClockEstimator::start(double now, std::int64_t offset, double at_offset_us) {
    known_ = true;
    base_ = offset;
    last_arrival_ = now;
    last_near_ = now;
    started_at_ = now;
    segment_start_ = now;
    sample_head_ = sample_count_ = 0;
    bin_head_ = bin_count_ = 0;
    bin_start_ = now;
    current_arrivals_ = 0;
    fit_span_us_ = 0;
    shift_run_ = 0;
    shift_sum_ = 0;
    candidate_count_ = 0;
    add_sample(now, at_offset_us);
    publish(now, at_offset_us, frequency_);
}

void RelayClockEstimator::add_sample(double now, double offset) {
    if (now - bin_start_ >= BIN_US) {
        close_bin();
        bin_start_ += std::floor((now - bin_start_) / BIN_US) * BIN_US;
    }
    if (current_arrivals_ == 0 || offset > current_.offset_us) current_ = {now, offset};
    ++current_arrivals_;

    if (sample_count_ == SAMPLES) {
        sample_head_ = (sample_head_ + 1) % SAMPLES;
        --sample_count_;
    }
    samples_[(sample_head_ + sample_count_) % SAMPLES] = {now, offset};
    ++sample_count_;
    // Only the envelope's reach is kept.
    while (sample_count_ > 1 && now - samples_[sample_head_].arrival_us > ENVELOPE_US) {
        sample_head_ = (sample_head_ + 1) % SAMPLES;
        --sample_count_;
    }
}

void RelayClockEstimator::close_bin() {
    const int arrivals = current_arrivals_;
    current_arrivals_ = 0;
    if (arrivals < MIN_BIN_ARRIVALS) return;
    const Bin bin = current_;
    if (fit_span_us_ <= 0) {
        push_bin(bin);
        fit_frequency();
        return;
    }
    // A second off the fit: the path's delay may have changed. It is held
    // out of the fit until that is decided: several in a row the same way
    // move everything before them by as much, so that neither the fit nor
    // the envelope takes the step for drift; one alone joins the fit as it
    // is (and the fit's second pass leaves it out when it lies far below).
    const double residual = bin.offset_us - (fit_intercept_ + frequency_ * (bin.arrival_us - fit_at_));
    const int side = residual > SHIFT_US ? 1 : residual < -SHIFT_US ? -1 : 0;
    if (side == 0 || shift_run_ * side < 0) release_held();
    if (side == 0) {
        push_bin(bin);
        fit_frequency();
        return;
    }
    if (shift_run_ == 0) shift_start_ = bin_start_;
    held_[static_cast<std::size_t>(std::abs(shift_run_))] = bin;
    shift_run_ += side;
    shift_sum_ += residual;
    if (std::abs(shift_run_) < SHIFT_BINS) return;

    const double delta = shift_sum_ / std::abs(shift_run_);
    for (std::size_t i = 0; i < bin_count_; ++i) bins_[(bin_head_ + i) % BINS].offset_us += delta;
    for (std::size_t i = 0; i < sample_count_; ++i) {
        Sample& s = samples_[(sample_head_ + i) % SAMPLES];
        if (s.arrival_us < shift_start_) s.offset_us += delta;
    }
    release_held();
    fit_frequency();
}

void RelayClockEstimator::release_held() {
    for (int i = 0; i < std::abs(shift_run_); ++i) push_bin(held_[static_cast<std::size_t>(i)]);
    shift_run_ = 0;
    shift_sum_ = 0;
}

void RelayClockEstimator::push_bin(const Bin& bin) {
    if (bin_count_ == BINS) {
        bin_head_ = (bin_head_ + 1) % BINS;
        --bin_count_;
    }
    bins_[(bin_head_ + bin_count_) % BINS] = bin;
    ++bin_count_;
}

void RelayClockEstimator::fit_frequency() {
    // Least squares over the seconds' least delays; then once more without
    // the seconds far below the line (all of their arrivals were late).
    constexpr std::size_t MIN_BINS = 4;
    constexpr double MIN_SPAN_US = 3'000'000;
    if (bin_count_ < MIN_BINS) return;
    const Bin& oldest = bins_[bin_head_];
    const Bin& newest = bins_[(bin_head_ + bin_count_ - 1) % BINS];
    const double span = newest.arrival_us - oldest.arrival_us;
    if (span < MIN_SPAN_US) return;

    double slope = 0, mean_t = 0, mean_v = 0;
    double floor = -1e300;
    for (int pass = 0; pass < 2; ++pass) {
        double n = 0, st = 0, sv = 0;
        for (std::size_t i = 0; i < bin_count_; ++i) {
            const Bin& b = bins_[(bin_head_ + i) % BINS];
            const double t = b.arrival_us - newest.arrival_us;
            if (pass == 1 && b.offset_us - (mean_v + slope * (t - mean_t)) < floor) continue;
            n += 1;
            st += t;
            sv += b.offset_us;
        }
        if (n < MIN_BINS) return;
        mean_t = st / n;
        mean_v = sv / n;
        double stt = 0, stv = 0;
        for (std::size_t i = 0; i < bin_count_; ++i) {
            const Bin& b = bins_[(bin_head_ + i) % BINS];
            const double t = b.arrival_us - newest.arrival_us;
            if (pass == 1 && b.offset_us - (mean_v + slope * (t - mean_t)) < floor) continue;
            stt += (t - mean_t) * (t - mean_t);
            stv += (t - mean_t) * (b.offset_us - mean_v);
        }
        if (!(stt > 0)) return;
        const double pass_slope = stv / stt;
        if (pass == 0) {
            // The residuals' spread sets what counts as far below.
            double spread = 0;
            for (std::size_t i = 0; i < bin_count_; ++i) {
                const Bin& b = bins_[(bin_head_ + i) % BINS];
                const double t = b.arrival_us - newest.arrival_us;
                spread += std::abs(b.offset_us - (mean_v + pass_slope * (t - mean_t)));
            }
            spread /= static_cast<double>(bin_count_);
            floor = -std::max(2'000.0, 3.0 * spread);
            slope = pass_slope;
            continue;
        }
        slope = pass_slope;
    }
    const double step = MAX_FREQUENCY_STEP * std::max(1.0, (newest.arrival_us - fit_newest_us_) / BIN_US);
    frequency_ = std::clamp(std::clamp(slope, frequency_ - step, frequency_ + step), -MAX_FREQUENCY, MAX_FREQUENCY);
    fit_newest_us_ = newest.arrival_us;
    fit_at_ = newest.arrival_us + mean_t;
    fit_intercept_ = mean_v;
    fit_span_us_ = span;
}

double RelayClockEstimator::envelope(double now) const {
    // Arrivals are carried along the frequency only as far as it is known:
    // a quarter of the time the fit covers, at least a second.
    const double reach = std::clamp(fit_span_us_ / 4, 1'000'000.0, ENVELOPE_US);
    double best = -1e300;
    for (std::size_t k = sample_count_; k-- > 0;) {
        const Sample& s = samples_[(sample_head_ + k) % SAMPLES];
        if (now - s.arrival_us > reach && best > -1e300) break;
        if (s.arrival_us < segment_start_ && best > -1e300) break;
        best = std::max(best, s.offset_us + frequency_ * (now - s.arrival_us));
    }
    return best;
}

void RelayClockEstimator::publish(double now, double offset, double slope) {
    // Whole microseconds at the anchor, as the cell carries them; the
    // internal line is the published one, so rounding never adds up.
    const double rounded = std::round(offset);
    anchor_ = now;
    anchor_offset_ = rounded;
    rate_ = 1.0 + slope;
    line_.anchor_us = static_cast<std::uint64_t>(now);
    line_.relay_at_anchor_us = static_cast<std::uint64_t>(
        wrap_day(base_ + static_cast<std::int64_t>(rounded) + static_cast<std::int64_t>(line_.anchor_us)));
    line_.rate = rate_;
}

}  // namespace riduridiz
