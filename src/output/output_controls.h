// Mute, gain and channel selection: written by the window, read by the
// audio callback of whichever stream is running. Three independent atomics,
// each shared by reference counting; a new stream captures the same three.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>

namespace riduridiz {

struct OutputControls {
    // true: every channel gets silence.
    std::shared_ptr<std::atomic<bool>> muted = std::make_shared<std::atomic<bool>>(false);
    // Linear gain as the bit pattern of a 32-bit float; clamped to 0..1 when applied.
    std::shared_ptr<std::atomic<std::uint32_t>> gain =
        std::make_shared<std::atomic<std::uint32_t>>(std::bit_cast<std::uint32_t>(1.0f));
    // Bit j set: output channel j carries the LTC (channels 64 and above never do).
    std::shared_ptr<std::atomic<std::uint64_t>> channel_mask = std::make_shared<std::atomic<std::uint64_t>>(1);

    static OutputControls create(bool muted_value, float gain_value, std::uint64_t mask) {
        OutputControls controls;
        controls.muted->store(muted_value);
        controls.store_gain(gain_value);
        controls.channel_mask->store(mask);
        return controls;
    }

    float load_gain() const { return std::bit_cast<float>(gain->load()); }
    void store_gain(float value) const { gain->store(std::bit_cast<std::uint32_t>(value)); }
    // The mute toggle: stores the new state, returns the previous one.
    bool swap_muted(bool value) const { return muted->exchange(value); }

    static_assert(std::atomic<bool>::is_always_lock_free);
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
};

}  // namespace riduridiz
