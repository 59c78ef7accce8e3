// Test-only: the real output stream and renderer playing LTC into a pipe
// device (tests/support/pipe_device.h) whose clock runs epsilon off the
// system clock, with the writing thread frozen once on request, and what
// the device heard placed against a relay's clock. Shared by the timing
// suite and the timing benchmark.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_host.h"
#include "heard_ltc.h"
#include "output/output_renderer.h"
#include "pipe_device.h"

namespace riduridiz::test {

struct PipePlaybackResult {
    std::vector<HeardLtcFrame> frames;
    // Process times of the freeze and of the device's dry spells.
    std::vector<double> disturbances_us;
    std::uint64_t jumps = 0, acquisitions = 0, damaged = 0;
    std::int32_t min_stretch_ppm = 0, max_stretch_ppm = 0;
    std::uint64_t stalls = 0, breaks = 0, dry_spells = 0;
};

class PipePlayback {
public:
    // The device takes what is due in steps this short: the audio server
    // sees its buffer drain by them, so a frame leaves about half a step
    // after the moment it counts as heard.
    static constexpr std::chrono::microseconds DEVICE_STEP{200};

    // Loads a 48 kHz stereo pipe sink described as `description`, plays LTC
    // from `latest` on its first channel and starts the device once the
    // sink has filled it. Nothing (and the reason in *error) on failure.
    static std::unique_ptr<PipePlayback> start(const PulseServer& server, const std::string& description,
                                               std::shared_ptr<const LatestTimecode> latest, double epsilon,
                                               std::string* error);
    ~PipePlayback();

    // The writing thread sleeps 300 ms in its first callback at or after
    // process time `at_us`.
    void freeze_writer_at(std::uint64_t at_us);
    // Stops the stream, then the device, and places every decoded frame of
    // the first channel against `relay_time_us(process time)`.
    PipePlaybackResult finish(const std::function<double(double)>& relay_time_us, std::uint8_t fps);

private:
    PipePlayback() = default;

    std::unique_ptr<PipeDevice> device_;
    std::unique_ptr<OutputRenderer> renderer_;
    std::unique_ptr<audio::AudioStream> stream_;
    std::atomic<std::uint64_t> freeze_at_us_{0};
    std::atomic<bool> frozen_{false};
};

}  // namespace riduridiz::test
