/*
 * Checks the device's default configuration, builds a renderer for it and starts a stream whose
 * data callback feeds that renderer. Errors found while opening are returned to the caller. One
 * that strikes the running stream goes through the error callback into the StreamFailure, then to
 * the log, then to on_failure.
 */
#include "output/output_stream.h"

#include <string>

#include "core/logging.h"

namespace riduridiz {

audio::AudioResult<OpenedOutputStream> open_output_stream(const audio::OutputDevice& device,
                                                     std::shared_ptr<const LatestTimecode> latest,
                                                     const OutputControls& controls, std::uint64_t freewheel_us,
                                                     std::function<void()> on_failure) {
    auto& backend = device.backend();
    auto config = backend.default_output_config();
    if (!config) return Failure(config.error());
    if (config->sample_format != audio::SampleFormat::F32)
        return audio::failure("unsupported sample format " +
                              std::string(audio::sample_format_name(config->sample_format)));
    if (config->channels == 0) return audio::failure("the device has no output channels");

    const audio::StreamConfig stream_config{config->channels, config->sample_rate, audio::SampleFormat::F32};
    auto renderer = std::make_unique<OutputRenderer>(std::move(latest), controls,
                                                     static_cast<double>(config->sample_rate), config->channels,
                                                     freewheel_us);
    // The callbacks keep raw pointers to heap objects, so moving the owning unique_ptrs into the
    // OutputStream leaves those pointers valid. On an early return the stream, declared last, is
    // destroyed before the renderer and the failure it uses.
    OutputRenderer* callback_state = renderer.get();
    auto failure = std::make_unique<StreamFailure>();
    StreamFailure* failure_state = failure.get();
    auto stream = backend.build_output_stream(
        stream_config, [callback_state](std::span<float> out, const audio::OutputTiming& timing) {
            callback_state->render(out, timing);
        },
        [failure_state, on_failure = std::move(on_failure)](std::string_view error) {
            failure_state->report(error);  // first: the value is there by the time the line is
            on_stream_error(error);
            if (on_failure) on_failure();
        });
    if (!stream) return Failure(stream.error());
    if (auto played = (*stream)->play(); !played) return Failure(played.error());  // the built stream is dropped here
    return OpenedOutputStream{OutputStream(std::move(renderer), std::move(*stream), std::move(failure)),
                              config->channels};
}

void on_stream_error(std::string_view error) { logging::main_logger().error("audio stream error: {}", error); }

std::uint64_t restrict_channel_mask(std::uint64_t mask, std::size_t channel_count) {
    // A shift by 64 would be undefined, hence the separate case. With 2 channels low is 0b11: mask
    // 0b0110 keeps 0b10, while 0b1100 keeps nothing and falls back to channel 0.
    const std::uint64_t low = channel_count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << channel_count) - 1;
    const std::uint64_t kept = mask & low;
    return kept != 0 ? kept : (low & 1);
}

}  // namespace riduridiz
