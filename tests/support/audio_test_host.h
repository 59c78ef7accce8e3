// An audio host made of scripted devices, for unit tests of the stream and
// catalogue logic. Streams do not run by themselves: the test pulls buffers
// through the data callback and raises errors by hand.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_host.h"

namespace riduridiz::audio::testing {

// What one built stream saw; shared between the test and the stream.
struct TestStreamState {
    StreamConfig config;
    DataCallback data;
    ErrorCallback error;
    bool playing = false;
    bool dropped = false;

    // Runs the data callback on `samples` samples (garbage-filled first),
    // as a device that plays them from 20 ms on at its nominal rate.
    std::vector<float> pull(std::size_t samples);
    // The same with the timing given.
    std::vector<float> pull(std::size_t samples, const OutputTiming& timing);
    void raise_error(std::string_view message) { if (error) error(message); }
};

struct TestDeviceSpec {
    // nullopt: the device cannot be described.
    std::optional<DeviceDescription> description;
    AudioResult<StreamConfig> config = StreamConfig{2, 48000, SampleFormat::F32};
    std::optional<std::string> build_error;
    std::optional<std::string> play_error;
};

class TestHost final : public AudioHost {
public:
    std::vector<TestDeviceSpec> devices;
    std::optional<std::string> enumeration_error;
    // Every stream built, in order.
    std::vector<std::shared_ptr<TestStreamState>> streams;

    AudioResult<std::vector<std::unique_ptr<AudioDevice>>> output_devices() override;
};

}  // namespace riduridiz::audio::testing
