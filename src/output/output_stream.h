// Opening the LTC output stream on a device of the catalogue, and the
// stream's error callback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio/audio_host.h"
#include "audio/device_catalogue.h"
#include "output/output_controls.h"
#include "output/output_renderer.h"
#include "output/stream_failure.h"
#include "timecode/latest_timecode.h"

namespace riduridiz {

// A running output stream. Owns its renderer and the failure its error
// callback writes; dropping it stops the stream, releases the device and
// destroys the renderer with its generator.
class OutputStream {
public:
    OutputStream(std::unique_ptr<OutputRenderer> renderer, std::unique_ptr<audio::AudioStream> stream,
                 std::unique_ptr<StreamFailure> failure = nullptr)
        : renderer_(std::move(renderer)), failure_(std::move(failure)), stream_(std::move(stream)) {}
    OutputStream(OutputStream&&) noexcept = default;
    OutputStream& operator=(OutputStream&& other) noexcept {
        stream_ = std::move(other.stream_);  // stop ours before what its callbacks use goes
        renderer_ = std::move(other.renderer_);
        failure_ = std::move(other.failure_);
        return *this;
    }
    ~OutputStream() { stream_.reset(); }

    // Device stalls and breaks of the playback timeline since the stream started.
    std::uint64_t stalls() const { return stream_ ? stream_->stalls() : 0; }
    std::uint64_t timeline_breaks() const { return stream_ ? stream_->timeline_breaks() : 0; }
    // What the renderer did (frames, jumps, stretching); none without one.
    const OutputRenderer::Counters* counters() const { return renderer_ ? &renderer_->counters() : nullptr; }
    // Why the stream failed while it ran, as the backend said it ("Entity
    // killed"); nothing while it plays. A failed stream stays failed (and
    // silent) until it is dropped.
    std::optional<std::string> failure() const { return failure_ ? failure_->text() : std::nullopt; }

private:
    // Declared before the stream, destroyed after it: the stream stops
    // before the renderer and the failure its callbacks write go.
    std::unique_ptr<OutputRenderer> renderer_;
    std::unique_ptr<StreamFailure> failure_;
    std::unique_ptr<audio::AudioStream> stream_;
};

struct OpenedOutputStream {
    OutputStream stream;
    std::uint16_t channels = 0;
};

// Opens and starts a stream at the device's own rate, channel count and
// channel order, rendering LTC from latest under controls. An error when the
// device has no usable default configuration, reports a format that is not
// 32-bit float ("unsupported sample format {}"), has no channels, or when
// the backend cannot build or start the stream. freewheel_us: how long
// after the last arrival the LTC runs on (OutputRenderer). on_failure:
// called on the backend's thread after the running stream failed (failure()
// then holds the reason), so that its owner need not poll; must not block.
audio::AudioResult<OpenedOutputStream> open_output_stream(const audio::OutputDevice& device,
                                                     std::shared_ptr<const LatestTimecode> latest,
                                                     const OutputControls& controls,
                                                     std::uint64_t freewheel_us = FRESHNESS_WINDOW_US,
                                                     std::function<void()> on_failure = {});

// What the stream's error callback does besides keeping the failure in the
// OutputStream: logs "audio stream error: {}" at ERROR level.
void on_stream_error(std::string_view error);

// mask limited to the device's channels; channel 0 alone when nothing of the
// mask remains (0 for a device without channels).
std::uint64_t restrict_channel_mask(std::uint64_t mask, std::size_t channel_count);

}  // namespace riduridiz
