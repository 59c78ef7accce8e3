// The relay's clock as this process keeps it, from the timecode datagrams
// that cross the internet.
//
// Each arrival says: the relay's clock read its label when the datagram
// left, some delay before it arrived. A datagram can come late (a queue, a
// spike, a retransmitting link), be lost, or overtake another, but never
// arrive before it left: the least delayed arrivals mark the relay's clock.
// So the estimate is the upper envelope of (label time - arrival time) over
// several seconds, carried along an estimate of the relay's frequency
// against the process clock (fitted to the least delay of each second), and
// the published clock is steered towards it by slewing its rate, never by
// stepping. A late datagram, a spike or a reordered one therefore never moves
// it; a small change of the path's delay is slewed at MAX_SLEW. Only a
// change beyond CUE_US that every later datagram agrees on (CUE_SAMPLES of
// them over CUE_PERSIST_US, none in between saying otherwise) is taken as
// the relay's clock jumping (a source restarted or relocated, or a large
// route change) and stepped to at once, in either direction.
//
// One writer at a time; no allocation after construction.
#pragma once

#include <array>
#include <cstdint>

namespace riduridiz {

// A straight piece of the relay's clock: at process time t its time of day
// is relay_at_anchor_us + (t - anchor_us) x rate, wrapped into a day.
struct RelayClockLine {
    std::uint64_t anchor_us = 0;           // a process_micros() reading
    std::uint64_t relay_at_anchor_us = 0;  // us since midnight, below one day
    double rate = 1.0;                     // relay us per process us

    // The relay's time of day at process time t_us, in 0 .. one day.
    double relay_time_at(double t_us) const;
};

class RelayClockEstimator {
public:
    // The fastest the published clock is steered away from its frequency.
    static constexpr double MAX_SLEW = 1'000e-6;
    // No relay's clock runs further off than this against ours (a 29.97 or
    // 23.976 source read at 30 or 24 labels a second runs 1000 ppm slow).
    static constexpr double MAX_FREQUENCY = 2'000e-6;
    // A disagreement beyond this is a jump of the relay's clock once
    // confirmed; within it, a change of the path, slewed.
    static constexpr double CUE_US = 40'000;
    static constexpr int CUE_SAMPLES = 5;
    static constexpr double CUE_PERSIST_US = 150'000;
    // Arrivals far off the clock keep it running (anchored at them) while
    // the last one near it is at most this old, so that the LTC plays on
    // while a jump is being confirmed. After an outage they do not: then
    // nothing plays until they are confirmed (another source, or the same
    // one moved meanwhile) or an arrival near the clock comes.
    static constexpr double HOLD_US = 200'000;
    // The fit's frequency moves at most this much a second, so that a few
    // seconds of fit cannot throw the clock's rate about.
    static constexpr double MAX_FREQUENCY_STEP = 300e-6;
    // A second with fewer arrivals than this (most of it lost) does not
    // enter the fit: its least delay says little.
    static constexpr int MIN_BIN_ARRIVALS = 3;
    // After a start the clock follows the envelope directly for this long:
    // the first arrivals are rarely the least delayed.
    static constexpr double ACQUIRE_US = 1'000'000;
    // The envelope's reach, once the frequency is known well enough to
    // carry arrivals that old along it.
    static constexpr double ENVELOPE_US = 8'000'000;
    // Time constant of the steering towards the envelope.
    static constexpr double SLEW_TIME_US = 4'000'000;
    // The frequency is fitted to the least delay of each BIN_US.
    static constexpr double BIN_US = 1'000'000;
    static constexpr std::size_t BINS = 64;
    // SHIFT_BINS seconds in a row off the fit by SHIFT_US the same way: the
    // path's delay changed. Earlier seconds are moved by as much, so the fit
    // keeps its slope.
    static constexpr double SHIFT_US = 3'000;
    static constexpr int SHIFT_BINS = 3;

    enum class Verdict : std::uint8_t {
        Started,    // the first arrival of a run: the clock starts here
        Used,       // taken into the envelope
        Candidate,  // far off the clock: held until it is confirmed or refuted
        Cue,        // confirmed a jump of the relay's clock: stepped to it
    };

    struct Update {
        Verdict verdict = Verdict::Used;
        // How much later than the clock says this arrival came (its delay
        // above the least one), in us; 0 for a start or a cue.
        double late_us = 0;
    };

    // One arrival at process time arrival_us of the label whose time of day
    // is relay_time_us (us since midnight, taken modulo one day). Arrivals
    // are given in the order they came; an arrival stamped before the
    // previous one counts as at the same instant.
    Update observe(std::uint64_t arrival_us, std::uint64_t relay_time_us);

    bool known() const { return known_; }
    // The clock after the last observe(); meaningful once known().
    const RelayClockLine& line() const { return line_; }
    // The relay's frequency against the process clock, minus 1.
    double frequency() const { return frequency_; }
    std::uint64_t cues() const { return cues_; }

private:
    struct Sample {
        double arrival_us;
        double offset_us;  // relay time - arrival, relative to base_
    };
    struct Bin {
        double arrival_us;  // of its least delayed arrival
        double offset_us;   // the largest offset in it
    };

    void start(double now, std::int64_t offset, double at_offset_us);
    void add_sample(double now, double offset);
    void close_bin();
    void push_bin(const Bin& bin);
    void release_held();
    void fit_frequency();
    double envelope(double now) const;
    double published_offset(double t) const { return anchor_offset_ + (rate_ - 1.0) * (t - anchor_); }
    void publish(double now, double offset, double slope);

    bool known_ = false;
    double last_near_ = 0;  // the last arrival near the clock
    std::int64_t base_ = 0;  // offsets are kept relative to this, against midnight wrap
    double last_arrival_ = 0;
    double started_at_ = 0;
    double segment_start_ = 0;  // arrivals before it are from another clock or path
    double frequency_ = 0;
    std::uint64_t cues_ = 0;

    // The published clock, relative: offset at anchor, and its rate.
    double anchor_ = 0;
    double anchor_offset_ = 0;
    double rate_ = 1.0;
    RelayClockLine line_;

    static constexpr std::size_t SAMPLES = 1024;
    std::array<Sample, SAMPLES> samples_{};
    std::size_t sample_head_ = 0;  // oldest
    std::size_t sample_count_ = 0;

    std::array<Bin, BINS> bins_{};
    std::size_t bin_head_ = 0;
    std::size_t bin_count_ = 0;
    double bin_start_ = 0;
    Bin current_{};
    int current_arrivals_ = 0;
    double fit_span_us_ = 0;  // time the frequency fit covers; 0 = no fit
    double fit_intercept_ = 0;  // the fit's offset at fit_at_
    double fit_at_ = 0;
    double fit_newest_us_ = 0;  // the newest second of the last fit
    int shift_run_ = 0;        // bins in a row off the fit the same way (signed)
    double shift_sum_ = 0;     // their residuals
    double shift_start_ = 0;   // where the first of them began
    std::array<Bin, SHIFT_BINS> held_{};  // those bins, out of the fit until decided

    // Arrivals far off the clock, all on one side, waiting for confirmation.
    static constexpr std::size_t CANDIDATES = 32;
    std::array<Sample, CANDIDATES> candidates_{};  // offsets relative to base_
    std::size_t candidate_count_ = 0;
    int candidate_side_ = 0;
    double candidate_first_ = 0;
};

}  // namespace riduridiz
