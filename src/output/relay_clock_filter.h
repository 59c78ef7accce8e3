// The relay's clock as the audio callback follows it: each arrival gives
// the relay's time of day minus the process clock (the relay offset); a
// timecode that arrived late says the relay's clock is earlier than it is,
// never later. So over the last second of arrivals the largest offset (the
// least delayed arrival) is taken. A change beyond JUMP_US is the relay's
// clock itself jumping (a cue): the filter starts over from it.
//
// Audio thread only: a fixed ring, no allocation, no lock.
#pragma once

#include <array>
#include <cstdint>

namespace riduridiz {

class RelayClockFilter {
public:
    static constexpr std::int64_t WINDOW_US = 1'000'000;
    static constexpr std::int64_t JUMP_US = 100'000;

    // One reading of the cell: the last arrival's stamp and relay offset.
    // Repeated readings of the same arrival change nothing.
    void observe(std::uint64_t arrival_us, std::int64_t relay_offset_us);
    void reset() { count_ = 0; last_arrival_ = 0; }

    bool known() const { return count_ > 0; }
    // The relay's time of day minus the process clock, in us, wrapped into
    // 0 .. one day.
    std::int64_t offset_us() const;
    // The relay's time of day (us since midnight) at process time t_us.
    double relay_time_at(double t_us) const;

private:
    struct Entry {
        std::uint64_t arrival_us;
        std::int64_t relative_us;  // offset - base_
    };
    static constexpr std::size_t CAPACITY = 64;

    std::array<Entry, CAPACITY> ring_{};
    std::size_t head_ = 0;  // oldest entry
    std::size_t count_ = 0;
    std::int64_t base_ = 0;
    std::int64_t best_ = 0;  // the largest relative offset in the window
    std::uint64_t last_arrival_ = 0;
};

}  // namespace riduridiz
