/*
 * Joins a pipe sink, an output stream and a renderer into one running chain, then turns the
 * device's recording into heard frames timed on the process clock. start() opens the device first
 * so that the sink can be found in the device list, plays the stream, and starts the device once
 * the FIFO is full. The stream's callback shares the renderer and the freeze state with the
 * object. finish() ends the stream and then the device before it reads the recording; it leaves no
 * stream behind, so it may be called once per playback.
 */
#include "pipe_playback.h"

#include <chrono>
#include <thread>

#include "audio/device_catalogue.h"
#include "output/output_controls.h"
#include "pulse_server.h"
#include "core/process_clock.h"

namespace riduridiz::test {

namespace {

constexpr std::uint32_t RATE = 48000;

double process_us(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::micro>(t - process_clock_start()).count();
}

}  // namespace

std::unique_ptr<PipePlayback> PipePlayback::start(const PulseServer& server, const std::string& description,
                                                  std::shared_ptr<const LatestTimecode> latest, double epsilon,
                                                  std::string* error) {
    std::unique_ptr<PipePlayback> playback(new PipePlayback);
    const PipeSink sink{"pipe48", RATE, 2, "front-left,front-right", "device.description=\"" + description + "\""};
    playback->device_ = PipeDevice::open(server, sink, error);
    if (!playback->device_) return nullptr;
    std::string listed;
    for (const auto& name : audio::list_output_devices())
        if (name.starts_with(description)) listed = name;
    auto target = audio::find_output_device(listed);
    if (!target) {
        *error = "the pipe sink is not listed";
        return nullptr;
    }

    const auto controls = OutputControls::create(false, 1.0f, 0b01);
    playback->renderer_ = std::make_unique<OutputRenderer>(std::move(latest), controls, RATE, 2);
    // The callback keeps this raw pointer, which stays valid when the unique_ptr is moved to the
    // caller. It needs the stream to go before the members it uses, as the destructor sees to.
    PipePlayback* self = playback.get();
    auto built = target->backend().build_output_stream(
        {2, RATE, audio::SampleFormat::F32},
        [self](std::span<float> out, const audio::OutputTiming& timing) {
            const std::uint64_t at = self->freeze_at_us_.load();
            // Zero means no freeze. With at = 2000000, a callback at 1995000 renders at once, the
            // next at 2005000 sleeps first, and later ones pass because frozen_ is set.
            if (at != 0 && !self->frozen_ && process_micros() >= at) {
                self->frozen_ = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            self->renderer_->render(out, timing);
        },
        [](std::string_view) {});
    if (!built) {
        *error = built.error().message;
        return nullptr;
    }
    playback->stream_ = std::move(*built);
    if (auto played = playback->stream_->play(); !played) {
        *error = played.error().message;
        return nullptr;
    }
    if (!playback->device_->wait_for_fifo(std::chrono::milliseconds(3000)) ||
        !playback->device_->start({epsilon, DEVICE_STEP}, error)) {
        // A reason given by the device's start() is kept; a timeout of the wait leaves the text
        // empty and gets this one.
        if (error->empty()) *error = "the pipe sink did not fill the device";
        return nullptr;
    }
    return playback;
}

// The stream goes before the device: a sink with nobody reading stalls.
PipePlayback::~PipePlayback() { stream_.reset(); }

void PipePlayback::freeze_writer_at(std::uint64_t at_us) { freeze_at_us_ = at_us; }

PipePlaybackResult PipePlayback::finish(const std::function<double(double)>& relay_time_us, std::uint8_t fps) {
    PipePlaybackResult result;
    // Both counts belong to the stream, so they are taken before the reset destroys it.
    result.stalls = stream_->stalls();
    result.breaks = stream_->timeline_breaks();
    stream_.reset();
    device_->stop();

    if (freeze_at_us_ != 0) result.disturbances_us.push_back(static_cast<double>(freeze_at_us_.load()));
    for (const auto& spell : device_->underruns()) {
        // On Linux steady_clock counts CLOCK_MONOTONIC, so the device's nanoseconds can be wrapped
        // as a time point directly.
        const auto found = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(spell.at_ns));
        result.disturbances_us.push_back(process_us(found) -
                                         1e6 * static_cast<double>(spell.frames) / device_->frames_per_second());
    }
    result.dry_spells = device_->underruns().size();
    const auto mono = channel_of(device_->samples(), 2, 0);
    const PipeDevice& device = *device_;
    // The device is stopped but still alive here, so its frame times can be asked for.
    result.frames = place_heard_frames(
        mono, RATE, fps, [&device](double k) { return process_us(device.time_of_frame(k)); }, relay_time_us);
    const auto& counters = renderer_->counters();
    result.jumps = counters.jumps.load();
    result.acquisitions = counters.acquisitions.load();
    result.damaged = counters.damaged.load();
    result.min_stretch_ppm = counters.min_stretch_ppm.load();
    result.max_stretch_ppm = counters.max_stretch_ppm.load();
    return result;
}

}  // namespace riduridiz::test
