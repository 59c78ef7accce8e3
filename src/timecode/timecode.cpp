/*
 * Steps a timecode forward with carries, and packs it into one 64-bit word and back. from_word
 * undoes to_word exactly, because each field fits the low byte of its lane.
 */
#include "timecode/timecode.h"

namespace riduridiz {

void Timecode::advance(std::uint8_t rate) {
    // Widen before adding so that a field of 255 cannot wrap to 0.
    if (unsigned(frames) + 1 < unsigned(rate)) {
        ++frames;
        return;
    }
    // An out-of-range field carries as well: frame 200 at 25 fps becomes 0 and adds a second.
    frames = 0;
    if (unsigned(seconds) + 1 < 60) {
        ++seconds;
        return;
    }
    seconds = 0;
    if (unsigned(minutes) + 1 < 60) {
        ++minutes;
        return;
    }
    minutes = 0;
    hours = static_cast<std::uint8_t>((unsigned(hours) + 1) % 24);
}

std::uint64_t Timecode::to_word() const {
    // 01:02:03:04 becomes 0x0001000200030004.
    return (std::uint64_t(hours) << 48) | (std::uint64_t(minutes) << 32) |
           (std::uint64_t(seconds) << 16) | std::uint64_t(frames);
}

Timecode Timecode::from_word(std::uint64_t word) {
    return Timecode{static_cast<std::uint8_t>(word >> 48), static_cast<std::uint8_t>(word >> 32),
                    static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word)};
}

}  // namespace riduridiz
