/*
 * Stands in for real audio hardware by acting out device scripts and handing the test control of
 * the callbacks. The host turns its specs into devices, a device builds a stream, and the state
 * behind that stream is shared with the host's list. A test then pulls samples or raises errors
 * through that state, which stays readable after the stream is gone.
 */
#include "audio_test_host.h"

#include <limits>

#include "core/process_clock.h"

namespace riduridiz::audio::testing {

namespace {

class TestStream final : public AudioStream {
public:
    TestStream(std::shared_ptr<TestStreamState> state, std::optional<std::string> play_error)
        : state_(std::move(state)), play_error_(std::move(play_error)) {}
    // Clearing the callbacks releases whatever they captured and makes later pulls and raised
    // errors do nothing. The state itself lives on in TestHost::streams, where a test can check
    // dropped.
    ~TestStream() override {
        state_->playing = false;
        state_->dropped = true;
        state_->data = nullptr;
        state_->error = nullptr;
    }
    AudioResult<void> play() override {
        if (play_error_) return failure(*play_error_);
        state_->playing = true;
        return {};
    }

private:
    std::shared_ptr<TestStreamState> state_;
    std::optional<std::string> play_error_;
};

class TestDevice final : public AudioDevice {
public:
    // The device keeps its own copy of the spec, so later changes to TestHost::devices affect only
    // devices listed afterwards. The host is held by reference and must outlive the device.
    TestDevice(TestDeviceSpec spec, TestHost& host) : spec_(std::move(spec)), host_(host) {}

    AudioResult<DeviceDescription> description() const override {
        if (!spec_.description) return failure("the device cannot be described");
        return *spec_.description;
    }
    AudioResult<StreamConfig> default_output_config() const override { return spec_.config; }
    AudioResult<std::unique_ptr<AudioStream>> build_output_stream(const StreamConfig& config, DataCallback data,
                                                            ErrorCallback error) override {
        // A scripted build failure returns before anything is recorded, so streams holds
        // successful builds only. A play error, in contrast, shows up later, on a stream that is
        // already listed.
        if (spec_.build_error) return failure(*spec_.build_error);
        auto state = std::make_shared<TestStreamState>();
        state->config = config;
        state->data = std::move(data);
        state->error = std::move(error);
        host_.streams.push_back(state);
        return std::unique_ptr<AudioStream>(std::make_unique<TestStream>(state, spec_.play_error));
    }

private:
    TestDeviceSpec spec_;
    TestHost& host_;
};

}  // namespace

std::vector<float> TestStreamState::pull(std::size_t samples) {
    OutputTiming timing;
    timing.known = true;
    timing.first_frame_us = static_cast<double>(process_micros()) + 20'000;
    // Frames per microsecond: a rate of 48000 gives 0.048.
    timing.frames_per_us = config.sample_rate / 1e6;
    timing.epoch = 1;
    return pull(samples, timing);
}

std::vector<float> TestStreamState::pull(std::size_t samples, const OutputTiming& timing) {
    // NaN marks samples that the callback did not write. After the stream is destroyed there is no
    // callback, and the whole buffer stays NaN.
    std::vector<float> out(samples, std::numeric_limits<float>::quiet_NaN());
    if (data) data(out, timing);
    return out;
}

AudioResult<std::vector<std::unique_ptr<AudioDevice>>> TestHost::output_devices() {
    if (enumeration_error) return failure(*enumeration_error);
    std::vector<std::unique_ptr<AudioDevice>> out;
    for (const auto& spec : devices) out.push_back(std::make_unique<TestDevice>(spec, *this));
    return out;
}

}  // namespace riduridiz::audio::testing
