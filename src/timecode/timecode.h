// The in-process timecode value and its packed 64-bit "word" form.
#pragma once

#include <cstdint>

namespace riduridiz {

// Hours, minutes, seconds and frames. No frame rate and no drop-frame
// information: the rate always travels beside it.
struct Timecode {
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t frames = 0;

    // One frame forward at an integer rate (>= 1); every frame number from 0
    // to rate - 1 occurs in every second, hours wrap at 24.
    void advance(std::uint8_t rate);

    // Four 16-bit lanes, hours in the top lane; each value in the low byte.
    std::uint64_t to_word() const;
    // Reads only the low byte of each lane.
    static Timecode from_word(std::uint64_t word);

    friend bool operator==(const Timecode&, const Timecode&) = default;
};

}  // namespace riduridiz
