#include "audio/pulse/pulse_host.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <string>

#include <pulse/channelmap.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>

#include "audio/device_clock.h"
#include "audio/freshest_reading.h"
#include "audio/pulse/last_cycle_timing.h"
#include "audio/pulse/pulse_connection.h"
#include "audio/pulse/pulse_sink_description.h"
#include "audio/pulse/realtime_thread.h"
#include "core/logging.h"
#include "core/process_clock.h"

namespace riduridiz::audio::pulse {

namespace {

// What the stream asks the server for: about 40 ms queued, refilled in
// 10 ms steps (shorter requests underflow on a busy machine).
constexpr pa_usec_t TARGET_LATENCY_US = 40'000;
constexpr pa_usec_t REFILL_US = 10'000;
// How often the stream asks the server where its playback stands. The
// server's own automatic updates come at uneven intervals.
constexpr pa_usec_t TIMING_INTERVAL_US = 20'000;

struct SinkFacts {
    std::string name;  // the server's sink name, used to connect streams
    SinkAttributes attributes;
    pa_sample_spec sample_spec{};
    pa_channel_map channel_map{};
};

std::map<std::string, std::string> property_map(const pa_proplist* list) {
    std::map<std::string, std::string> out;
    void* state = nullptr;
    while (const char* key = pa_proplist_iterate(list, &state)) {
        if (const char* value = pa_proplist_gets(list, key)) out.emplace(key, value);
    }
    return out;
}

class PulseStream final : public AudioStream {
public:
    PulseStream(std::unique_ptr<PulseConnection> connection, DataCallback data, ErrorCallback error,
                std::size_t frame_bytes, std::uint32_t rate)
        : connection_(std::move(connection)), data_(std::move(data)), error_(std::move(error)),
          frame_bytes_(frame_bytes), rate_(rate), clock_(rate) {}

    ~PulseStream() override {
        if (ready_) {
            logging::main_logger().debug("audio thread real-time scheduling: {}", realtime_result_name(realtime()));
            logging::main_logger().debug("audio stream stalls: {}", stalls());
            logging::main_logger().debug("audio stream timeline breaks: {}", timeline_breaks());
            if (last_cycle_)
                logging::main_logger().debug("audio server processing cycle: {} frames", last_cycle_->cycle_frames());
        }
        if (stream_ != nullptr) {
            MainloopLock lock(connection_->mainloop());
            if (timing_timer_ != nullptr) pa_threaded_mainloop_get_api(connection_->mainloop())->time_free(timing_timer_);
            timing_timer_ = nullptr;
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_context_set_state_callback(connection_->context(), nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        connection_.reset();  // stops the main loop thread: no callback runs after this
    }

    // With the main loop locked.
    AudioResult<void> connect_locked(const SinkFacts& sink, const pa_sample_spec& spec,
                                             const pa_channel_map& map) {
        if (server_answers_from_last_cycle_locked()) last_cycle_.emplace(rate_, TIMING_INTERVAL_US);
        stream_ = pa_stream_new(connection_->context(), "LTC", &spec, &map);
        if (stream_ == nullptr)
            return failure("cannot create a stream on " + sink.name + ": " + connection_->last_error());
        pa_stream_set_state_callback(stream_, on_stream_state, this);
        pa_stream_set_write_callback(stream_, on_write, this);
        pa_stream_set_underflow_callback(stream_, on_underflow, this);
        pa_context_set_state_callback(connection_->context(), on_context_state, this);

        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(TARGET_LATENCY_US, &spec));
        // No pre-buffering: after an underrun the server keeps the timeline
        // (it plays silence and drops what comes too late) instead of
        // waiting for data and moving every later sample.
        attr.prebuf = 0;
        attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(REFILL_US, &spec));
        attr.fragsize = static_cast<std::uint32_t>(-1);
        // Never follow the server to another sink: a device that goes away
        // must surface as a stream error.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE |
                                                          PA_STREAM_ADJUST_LATENCY | PA_STREAM_NO_REMAP_CHANNELS |
                                                          PA_STREAM_NO_REMIX_CHANNELS);
        if (pa_stream_connect_playback(stream_, sink.name.c_str(), &attr, flags, nullptr, nullptr) < 0)
            return failure("cannot open a stream on " + sink.name + ": " + connection_->last_error());
        pa_stream* stream = stream_;
        const bool settled = connection_->wait_locked([stream] {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (!settled) return failure("the audio server did not open the stream on " + sink.name);
        if (pa_stream_get_state(stream_) != PA_STREAM_READY)
            return failure("cannot open a stream on " + sink.name + ": " + connection_->last_error());
        ready_ = true;
        timing_timer_ =
            pa_context_rttime_new(connection_->context(), pa_rtclock_now() + TIMING_INTERVAL_US, on_timing_timer, this);
        return {};
    }

    AudioResult<void> play() override {
        MainloopLock lock(connection_->mainloop());
        if (failed_.load()) return failure("the stream failed before it started");
        if (!connection_->wait_operation_locked(pa_stream_cork(stream_, 0, nullptr, nullptr)))
            return failure("cannot start the stream: " + connection_->last_error());
        if (pa_stream_get_state(stream_) != PA_STREAM_READY)
            return failure("cannot start the stream: " + connection_->last_error());
        return {};
    }

    std::uint64_t stalls() const override { return stalls_.load(std::memory_order_relaxed); }
    std::uint64_t timeline_breaks() const override { return timeline_breaks_.load(std::memory_order_relaxed); }
    RealtimeResult realtime() const { return realtime_.load(std::memory_order_relaxed); }

private:
    // Whether the server's timing answers describe its last processing
    // cycle (PipeWire's do).
    bool server_answers_from_last_cycle_locked() {
        std::string name;
        pa_operation* op = pa_context_get_server_info(
            connection_->context(),
            [](pa_context*, const pa_server_info* info, void* userdata) {
                if (info != nullptr && info->server_name != nullptr)
                    *static_cast<std::string*>(userdata) = info->server_name;
            },
            &name);
        if (!connection_->wait_operation_locked(op)) return false;
        const bool cycle = LastCycleTiming::answers_from_last_cycle(name);
        if (cycle) logging::main_logger().debug("audio server \"{}\" answers timing from its last cycle", name);
        return cycle;
    }

    static void on_write(pa_stream* stream, std::size_t nbytes, void* userdata) {
        auto* self = static_cast<PulseStream*>(userdata);
        // The main loop thread is this stream's audio thread: ask once for
        // real-time scheduling, so that a busy machine does not delay refills.
        if (!self->realtime_asked_) {
            self->realtime_asked_ = true;
            self->realtime_.store(make_this_thread_realtime(), std::memory_order_relaxed);
        }
        while (nbytes >= self->frame_bytes_) {
            void* data = nullptr;
            std::size_t size = nbytes;
            if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) return;
            size -= size % self->frame_bytes_;
            if (size == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            OutputTiming timing = self->clock_.timing_of(static_cast<double>(self->frames_written_));
            timing.lead_us = self->sink_latency_us_;
            self->data_(std::span<float>(static_cast<float*>(data), size / sizeof(float)), timing);
            if (pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            self->frames_written_ += static_cast<std::int64_t>(size / self->frame_bytes_);
            nbytes -= std::min(size, nbytes);
        }
        // A refill request follows the server's processing cycle: a server
        // that answers with the state of its last cycle, asked now, answers
        // with a fresh one.
        if (self->last_cycle_ && self->last_cycle_->refill_ask_due(process_micros())) {
            if (self->ask_timing(true)) self->last_cycle_->refill_asked(process_micros());
        }
    }

    // Asks the server where playback stands, stamped with the process clock
    // before and after; one request at a time. Whether it was sent.
    bool ask_timing(bool after_refill) {
        if (timing_in_flight_ || stream_ == nullptr) return false;
        timing_asked_us_ = process_micros();
        timing_after_refill_ = after_refill;
        pa_operation* op = pa_stream_update_timing_info(stream_, on_timing_update, this);
        if (op == nullptr) return false;
        timing_in_flight_ = true;
        pa_operation_unref(op);
        return true;
    }

    // For a server that answers from its last cycle, the timer's answers,
    // taken at moments unrelated to the cycle, only show the cycle's length;
    // there its intervals vary, so that they never keep one phase against it.
    static void on_timing_timer(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* userdata) {
        auto* self = static_cast<PulseStream*>(userdata);
        self->ask_timing(false);
        const pa_usec_t interval = self->last_cycle_ ? self->last_cycle_->timer_interval_us() : TIMING_INTERVAL_US;
        pa_context_rttime_restart(self->connection_->context(), event, pa_rtclock_now() + interval);
    }

    // The sample at the output when the server answered is the read index
    // less the sink's latency; the answer is placed at the request's
    // midpoint. The server's interpolated times are not used: around
    // underruns they are tens of milliseconds off.
    static void on_timing_update(pa_stream* stream, int success, void* userdata) {
        auto* self = static_cast<PulseStream*>(userdata);
        const std::uint64_t answered = process_micros();
        self->timing_in_flight_ = false;
        if (!success) return;
        const pa_timing_info* info = pa_stream_get_timing_info(stream);
        if (info == nullptr || info->read_index_corrupt || !info->playing) return;
        const std::int64_t read_frames = info->read_index / static_cast<std::int64_t>(self->frame_bytes_);
        double latency_us = static_cast<double>(info->sink_usec);
        if (self->last_cycle_) {
            const auto output_latency_us =
                self->last_cycle_->output_latency_us(read_frames, latency_us, self->timing_after_refill_);
            if (!output_latency_us) return;
            latency_us = *output_latency_us;
        }
        const double frame = static_cast<double>(read_frames) - latency_us * self->rate_ / 1e6;
        self->sink_latency_us_ = latency_us;
        const double asked = static_cast<double>(self->timing_asked_us_);
        FreshestReading::Reading reading{(asked + static_cast<double>(answered)) / 2.0, frame,
                                         static_cast<double>(answered) - asked};
        if (self->last_cycle_) {
            const double rate = self->clock_.known() ? self->clock_.rate_hz() : self->clock_.nominal_rate_hz();
            reading = self->last_cycle_->freshest(reading, rate / 1e6);
        }
        const auto seen = self->clock_.observe(reading.at_us, reading.frame, reading.round_trip_us);
        if (seen == DeviceClock::Observation::Broke) {
            if (self->last_cycle_) self->last_cycle_->timeline_broke();
            self->timeline_breaks_.fetch_add(1, std::memory_order_relaxed);
        }
    }

    static void on_underflow(pa_stream*, void* userdata) {
        auto* self = static_cast<PulseStream*>(userdata);
        self->stalls_.fetch_add(1, std::memory_order_relaxed);
    }

    static void on_stream_state(pa_stream* stream, void* userdata) {
        auto* self = static_cast<PulseStream*>(userdata);
        if (pa_stream_get_state(stream) == PA_STREAM_FAILED) self->report_failure();
        pa_threaded_mainloop_signal(self->connection_->mainloop(), 0);
    }

    static void on_context_state(pa_context* context, void* userdata) {
        auto* self = static_cast<PulseStream*>(userdata);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) self->report_failure();
        pa_threaded_mainloop_signal(self->connection_->mainloop(), 0);
    }

    // Once per stream, and only for a stream that was running: failures
    // while opening are returned to the caller instead.
    void report_failure() {
        if (failed_.exchange(true) || !ready_) return;
        const std::string message = connection_->last_error();
        if (error_) error_(message);
    }

    std::unique_ptr<PulseConnection> connection_;
    DataCallback data_;
    ErrorCallback error_;
    std::size_t frame_bytes_;
    std::uint32_t rate_;
    pa_stream* stream_ = nullptr;
    // Main loop thread only: the playback clock, the frames written so far
    // (the stream's own count: every write continues the last), and the
    // timing request in flight.
    DeviceClock clock_;
    std::int64_t frames_written_ = 0;
    pa_time_event* timing_timer_ = nullptr;
    std::uint64_t timing_asked_us_ = 0;
    bool timing_in_flight_ = false;
    double sink_latency_us_ = 0.0;  // the server's latency at the last timing answer
    // Set before the stream starts when the server answers timing requests
    // with the state of its last processing cycle (PipeWire's does): then
    // readings are taken after refill requests and the freshest of a few is
    // used.
    std::optional<LastCycleTiming> last_cycle_;
    bool timing_after_refill_ = false;  // the request in flight followed a refill
    std::atomic<std::uint64_t> timeline_breaks_{0};
    bool ready_ = false;  // main loop thread (or locked) only
    bool realtime_asked_ = false;  // main loop thread only
    std::atomic<RealtimeResult> realtime_{RealtimeResult::NotAsked};
    std::atomic<std::uint64_t> stalls_{0};
    std::atomic<bool> failed_{false};
};

class PulseDevice final : public AudioDevice {
public:
    explicit PulseDevice(SinkFacts facts) : facts_(std::move(facts)) {}

    AudioResult<DeviceDescription> description() const override { return describe_sink(facts_.attributes); }

    // The server converts for us, so every sink plays 32-bit float at its
    // own rate and channel count.
    AudioResult<StreamConfig> default_output_config() const override {
        return StreamConfig{facts_.sample_spec.channels, facts_.sample_spec.rate, SampleFormat::F32};
    }

    AudioResult<std::unique_ptr<AudioStream>> build_output_stream(const StreamConfig& config, DataCallback data,
                                                            ErrorCallback error) override {
        if (config.sample_format != SampleFormat::F32)
            return failure("unsupported sample format " + std::string(sample_format_name(config.sample_format)));
        pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
        if (config.channels == 0 || config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
            return failure("invalid stream configuration: " + std::to_string(config.channels) + " channels at " +
                           std::to_string(config.sample_rate) + " Hz");
        // The sink's own channel map, so that channel j of ours is channel j
        // of the device; a numbered map when the sink's does not fit.
        pa_channel_map map = facts_.channel_map;
        if (!pa_channel_map_valid(&map) || map.channels != spec.channels)
            pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_AUX);

        auto connection = PulseConnection::connect("Orvane Riduridiz LTC output");
        if (!connection) return Failure(connection.error());
        pa_threaded_mainloop* mainloop = (*connection)->mainloop();
        auto stream = std::make_unique<PulseStream>(std::move(*connection), std::move(data), std::move(error),
                                                    pa_frame_size(&spec), spec.rate);
        {
            MainloopLock lock(mainloop);
            if (auto connected = stream->connect_locked(facts_, spec, map); !connected) return Failure(connected.error());
        }
        return std::unique_ptr<AudioStream>(std::move(stream));
    }

private:
    SinkFacts facts_;
};

struct SinkListing {
    std::vector<SinkFacts> sinks;
};

void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    if (eol != 0 || info == nullptr) return;
    auto* listing = static_cast<SinkListing*>(userdata);
    SinkFacts facts;
    facts.name = info->name != nullptr ? info->name : "";
    facts.attributes.description = info->description != nullptr ? info->description : "";
    if (info->proplist != nullptr) facts.attributes.properties = property_map(info->proplist);
    if (info->active_port != nullptr) facts.attributes.active_port_type = info->active_port->type;
    facts.sample_spec = info->sample_spec;
    facts.channel_map = info->channel_map;
    listing->sinks.push_back(std::move(facts));
}

}  // namespace

AudioResult<std::vector<std::unique_ptr<AudioDevice>>> PulseHost::output_devices() {
    auto connection = PulseConnection::connect("Orvane Riduridiz device list");
    if (!connection) return Failure(connection.error());
    SinkListing listing;
    {
        MainloopLock lock((*connection)->mainloop());
        pa_operation* op = pa_context_get_sink_info_list((*connection)->context(), on_sink_info, &listing);
        if (!(*connection)->wait_operation_locked(op))
            return failure("cannot list the audio server's sinks: " + (*connection)->last_error());
    }
    std::vector<std::unique_ptr<AudioDevice>> devices;
    for (auto& sink : listing.sinks) devices.push_back(std::make_unique<PulseDevice>(std::move(sink)));
    return devices;
}

}  // namespace riduridiz::audio::pulse

namespace riduridiz::audio {

AudioHost& default_host() {
    static pulse::PulseHost host;
    return host;
}

}  // namespace riduridiz::audio
