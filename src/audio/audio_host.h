// The audio layer as the rest of the program sees it: a host that
// enumerates output devices, devices that describe themselves and report
// their default output configuration, and 32-bit float output streams with
// a data callback and an error callback. One backend per platform is chosen
// at build time (PulseAudio on Linux, WASAPI on Windows); tests may build
// their own host.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_error.h"
#include "audio/device_description.h"
#include "audio/output_timing.h"

namespace riduridiz::audio {

enum class SampleFormat {
    I8, I16, I24, I32, I64,
    U8, U16, U24, U32, U64,
    F32, F64,
    DsdU8, DsdU16, DsdU32,
};

// "I8", "F32", "DsdU16", ...
std::string_view sample_format_name(SampleFormat format);

struct StreamConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    SampleFormat sample_format = SampleFormat::F32;
};

// Called on the backend's audio thread with the interleaved samples it wants
// filled and when their first frame will be heard. Must not block.
using DataCallback = std::function<void(std::span<float>, const OutputTiming&)>;
// Called on the backend's thread when the running stream fails (device gone,
// server lost, ...), with a description of the failure.
using ErrorCallback = std::function<void(std::string_view)>;

// A built output stream. Destroying it stops the stream: once the destructor
// returns, neither callback runs any more.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    // Starts playback; an error when the backend refuses.
    virtual AudioResult<void> play() = 0;
    // How often the device ran out of data since the stream started (it
    // played silence because a refill came late). Any thread.
    virtual std::uint64_t stalls() const { return 0; }
    // How often the playback timeline broke (the server or the device
    // stalled, so later samples play later than measured before). Any thread.
    virtual std::uint64_t timeline_breaks() const { return 0; }
};

// One output-capable endpoint of a host.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual AudioResult<DeviceDescription> description() const = 0;
    virtual AudioResult<StreamConfig> default_output_config() const = 0;
    // Builds (but does not start) a 32-bit float stream with the given
    // channel count and rate, in the device's own channel order.
    virtual AudioResult<std::unique_ptr<AudioStream>> build_output_stream(const StreamConfig& config,
                                                                    DataCallback data,
                                                                    ErrorCallback error) = 0;
};

class AudioHost {
public:
    virtual ~AudioHost() = default;
    // The output devices in the host's enumeration order.
    virtual AudioResult<std::vector<std::unique_ptr<AudioDevice>>> output_devices() = 0;
};

// The platform's default host (chosen at build time). Lives for the process.
AudioHost& default_host();

}  // namespace riduridiz::audio
