// The test-support pipe device against a real private PulseAudio server:
// a sample counter played into the pipe sink with libpulse comes out of the
// FIFO in order, consumed at rate × (1 + ε) of CLOCK_MONOTONIC, and the
// device counts the times the sink lets it run dry.
#include <gtest/gtest.h>

#include <pulse/error.h>
#include <pulse/simple.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pipe_device.h"
#include "pulse_server.h"
#include "pulse_suite.h"

namespace riduridiz {
namespace {

using namespace std::chrono_literals;

const test::PipeSink SINK{"pipe48", 48000, 2, "front-left,front-right", "device.description=\"Pipe Device\""};
constexpr double COUNTER_SCALE = 16777216.0;  // 2^24: k / 2^24 is exact in a float

std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// Plays a sample counter into the sink with libpulse-simple from
// construction until stop() disconnects: frame k (from 1) is k / 2^24 on the
// left and -k / 2^24 on the right. Stop it before the device: a device that
// reads no more stalls the sink, and the writer with it.
class CounterWriter {
public:
    CounterWriter(const test::PulseServer& server, const test::PipeSink& sink) : sink_(sink) {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, sink.rate, static_cast<std::uint8_t>(sink.channels)};
        pa_channel_map map{};
        pa_channel_map_parse(&map, sink.channel_map.c_str());
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(40'000, &spec));
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        int error = 0;
        stream_ = pa_simple_new(server.server_address().c_str(), "pipe-device-test", PA_STREAM_PLAYBACK,
                                sink.name.c_str(), "counter", &spec, &map, &attr, &error);
        if (stream_ == nullptr) {
            error_ = pa_strerror(error);
            return;
        }
        thread_ = std::thread([this] { run(); });
    }
    ~CounterWriter() { stop(); }
    // Disconnects (no drain): the stream goes, the sink falls idle.
    void stop() {
        running_.store(false);
        if (thread_.joinable()) thread_.join();
        if (stream_ != nullptr) pa_simple_free(stream_);
        stream_ = nullptr;
    }
    const std::string& error() const { return error_; }
    bool failed() const { return stream_ == nullptr || failed_.load(); }
    std::uint64_t written() const { return written_.load(); }
    // The stream's latency now (the sink's as the stream's timing has it
    // plus what waits in the stream), in us; -1 when unknown. libpulse-simple
    // locks its main loop for this, so it may be called beside a write.
    std::int64_t latency_us() const {
        if (stream_ == nullptr) return -1;
        int error = 0;
        const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
        return latency == static_cast<pa_usec_t>(-1) ? -1 : static_cast<std::int64_t>(latency);
    }

private:
    void run() {
        const std::size_t channels = sink_.channels;
        const std::size_t chunk = sink_.rate / 100;  // 10 ms
        std::vector<float> buffer(chunk * channels);
        std::uint64_t k = 0;
        int error = 0;
        while (running_.load()) {
            for (std::size_t i = 0; i < chunk; ++i) {
                ++k;
                buffer[i * channels] = static_cast<float>(static_cast<double>(k) / COUNTER_SCALE);
                if (channels > 1) buffer[i * channels + 1] = -buffer[i * channels];
            }
            if (pa_simple_write(stream_, buffer.data(), buffer.size() * sizeof(float), &error) < 0) {
                failed_.store(true);
                break;
            }
            written_.store(k);
        }
    }

    test::PipeSink sink_;
    pa_simple* stream_ = nullptr;
    std::string error_;
    std::thread thread_;
    std::atomic<bool> running_{true};
    std::atomic<bool> failed_{false};
    std::atomic<std::uint64_t> written_{0};
};

// The sink's latency as `pactl list sinks` reports it, in us; -1 if not found.
std::int64_t pactl_sink_latency_us(const test::PulseServer& server, const std::string& name) {
    std::string out;
    if (server.pactl({"list", "sinks"}, &out) != 0) return -1;
    const auto at = out.find("Name: " + name);
    if (at == std::string::npos) return -1;
    const auto latency = out.find("Latency: ", at);
    if (latency == std::string::npos) return -1;
    return std::stoll(out.substr(latency + 9));
}

// The counter value of a frame (0 for silence).
std::int64_t counter_of(const std::vector<float>& samples, std::size_t channels, std::size_t frame) {
    return std::llround(static_cast<double>(samples[frame * channels]) * COUNTER_SCALE);
}

// Runs of consecutive counter values in the recording.
struct CounterRuns {
    std::size_t data_frames = 0;       // frames carrying a counter value
    std::size_t breaks = 0;            // places where the next data frame is not k + 1
    std::size_t backwards = 0;         // places where it is not even larger
    std::size_t channel_mismatches = 0;
    std::size_t first_data_frame = 0;
    std::size_t last_data_frame = 0;
    std::int64_t last_value = 0;
    std::size_t silent_inside = 0;  // silent frames between the first and the last data frame
};

CounterRuns counter_runs(const std::vector<float>& samples, std::size_t channels, std::size_t from_frame = 0) {
    CounterRuns runs;
    std::int64_t previous = 0;
    const std::size_t frames = samples.size() / channels;
    for (std::size_t j = from_frame; j < frames; ++j) {
        const std::int64_t k = counter_of(samples, channels, j);
        if (k == 0) continue;
        if (samples[j * channels + 1] != -samples[j * channels]) ++runs.channel_mismatches;
        if (previous != 0 && k != previous + 1) ++runs.breaks;
        if (previous != 0 && k <= previous) ++runs.backwards;
        if (previous == 0) runs.first_data_frame = j;
        previous = k;
        ++runs.data_frames;
        runs.last_data_frame = j;
        runs.last_value = k;
    }
    if (runs.data_frames > 0) runs.silent_inside = runs.last_data_frame + 1 - runs.first_data_frame - runs.data_frames;
    return runs;
}

class PipeDeviceTest : public test::PulseSuite<> {
protected:
    // Opens the device, starts the counter and waits until the sink has
    // filled the FIFO.
    void open_and_fill() {
        std::string error;
        device_ = test::PipeDevice::open(*server_, SINK, &error);
        ASSERT_NE(device_, nullptr) << error;
        writer_ = std::make_unique<CounterWriter>(*server_, SINK);
        ASSERT_FALSE(writer_->failed()) << writer_->error();
        ASSERT_TRUE(device_->wait_for_fifo(5s)) << "the sink did not fill the FIFO: " << device_->fifo_bytes();
    }
    void TearDown() override {
        if (writer_) writer_->stop();
        device_.reset();
    }

    std::unique_ptr<test::PipeDevice> device_;
    std::unique_ptr<CounterWriter> writer_;
};

class PipeDeviceRate : public PipeDeviceTest, public ::testing::WithParamInterface<double> {};

TEST_P(PipeDeviceRate, ConsumesRateTimesOnePlusEpsilonAndKeepsTheCounterInOrder) {
    const double epsilon = GetParam();
    ASSERT_NO_FATAL_FAILURE(open_and_fill());
    EXPECT_EQ(device_->fifo_capacity(), 65536u);
    // With the FIFO full and nothing read, the sink's latency is the FIFO.
    std::this_thread::sleep_for(50ms);
    const std::int64_t full_latency = pactl_sink_latency_us(*server_, SINK.name);
    const std::size_t full_bytes = device_->fifo_bytes();
    const std::int64_t stream_latency = writer_->latency_us();

    std::string error;
    ASSERT_TRUE(device_->start(test::PipeDeviceOptions{epsilon}, &error)) << error;
    // Its reads as the test sees them, every 10 ms for 3 s.
    std::vector<test::DeviceRead> reads;
    std::vector<std::int64_t> running_latency, running_stream_latency;
    struct LatencyProbe {
        std::uint64_t written;  // the last counter value written
        std::int64_t at_ns;     // a moment after the write returned
        std::int64_t latency_us;
    };
    std::vector<LatencyProbe> latency_probes;
    const std::int64_t end = monotonic_ns() + 3'000'000'000;
    while (monotonic_ns() < end) {
        std::this_thread::sleep_for(10ms);
        const test::DeviceRead r = device_->last_read();
        EXPECT_LE(r.at_ns, monotonic_ns());
        if (reads.empty() || r.at_ns != reads.back().at_ns) reads.push_back(r);
        if (reads.size() % 50 == 0) {
            running_latency.push_back(pactl_sink_latency_us(*server_, SINK.name));
            running_stream_latency.push_back(writer_->latency_us());
        }
        // The stream's latency against when the last frame written is heard.
        const std::uint64_t written = writer_->written();
        const std::int64_t latency = writer_->latency_us();
        latency_probes.push_back({written, monotonic_ns(), latency});
    }
    writer_->stop();  // first: with the device stopped the sink stalls, and so would the writer
    device_->stop();

    // Each read took exactly what was due by its time.
    const double fps = SINK.rate * (1 + epsilon);
    EXPECT_DOUBLE_EQ(device_->frames_per_second(), fps);
    for (const auto& r : reads) {
        const auto due = static_cast<std::uint64_t>(
            std::floor(static_cast<long double>(r.at_ns - device_->t0_ns()) * fps / 1e9L));
        EXPECT_EQ(r.frames, due);
    }
    // The rate of consumption against CLOCK_MONOTONIC: a least-squares slope
    // (one frame of rounding at the ends of 3 s would be 7 ppm). The test
    // samples every 10 ms; a busy machine may give it fewer turns.
    ASSERT_GE(reads.size(), 100u);
    long double st = 0, sf = 0, stt = 0, stf = 0;
    const long double n = static_cast<long double>(reads.size());
    for (const auto& r : reads) {
        const long double t = (r.at_ns - device_->t0_ns()) / 1e9L;
        const long double f = r.frames;
        st += t, sf += f, stt += t * t, stf += t * f;
    }
    const double slope = static_cast<double>((n * stf - st * sf) / (n * stt - st * st));
    const double ppm_off = (slope / fps - 1) * 1e6;
    EXPECT_NEAR(ppm_off, 0, 5.0) << "consumed " << slope << " frames/s";

    // The sink kept up: never dry, and the counter came through whole and
    // in order.
    EXPECT_TRUE(device_->underruns().empty()) << device_->underruns().size() << " dry spells, first at frame "
                                              << device_->underruns().front().frame;
    const auto samples = device_->samples();
    ASSERT_EQ(samples.size(), device_->frames() * SINK.channels);
    const auto runs = counter_runs(samples, SINK.channels);
    EXPECT_EQ(runs.backwards, 0u);
    EXPECT_EQ(runs.channel_mismatches, 0u);
    // Every frame of the counter, in order, from the FIFO's first one (it
    // was filled with silence while the stream waited for its prebuffer).
    // A stream that underflows (the writer is an ordinary thread) gets
    // silence inserted; that is the stream's doing, not the device's.
    EXPECT_EQ(runs.breaks, 0u);
    EXPECT_LT(runs.silent_inside, SINK.rate / 2);
    // After the writer stopped, the device read on until it was stopped
    // too: silence for as long as the test took between the two (up to
    // 200 ms on a busy machine).
    EXPECT_GE(runs.last_data_frame + 1 + SINK.rate / 5, device_->frames());
    std::printf("figure: eps %+.0f ppm: consumed %.3f frames/s (%+.3f ppm off rate(1+eps)), %zu frames, "
                "%zu counter frames after %zu silent ones, %zu silent between, %zu dry spells, reader %s\n",
                epsilon * 1e6, slope, ppm_off, static_cast<std::size_t>(device_->frames()), runs.data_frames,
                runs.first_data_frame, runs.silent_inside, device_->underruns().size(),
                device_->realtime() ? "SCHED_FIFO" : "not real-time");
    // Where each probe's last frame landed: heard at time_of_frame(j). From
    // 0.5 s on: before, the stream waited behind the FIFO's silence and its
    // latency read 0.
    std::vector<std::size_t> frame_of_value(static_cast<std::size_t>(runs.last_value) + 1, 0);
    for (std::size_t j = runs.first_data_frame; j <= runs.last_data_frame; ++j) {
        const std::int64_t k = counter_of(samples, SINK.channels, j);
        if (k > 0 && k <= runs.last_value) frame_of_value[static_cast<std::size_t>(k)] = j;
    }
    std::vector<double> errors_ms;
    for (const auto& p : latency_probes) {
        if (p.latency_us < 0 || p.written == 0 || p.at_ns < device_->t0_ns() + 500'000'000) continue;
        if (p.written >= frame_of_value.size() || frame_of_value[p.written] == 0) continue;
        const std::size_t j = frame_of_value[p.written];
        const double heard_after_ms = (device_->time_of_frame_ns(static_cast<double>(j)) - p.at_ns) / 1e6;
        errors_ms.push_back(heard_after_ms - p.latency_us / 1e3);
    }
    // The sink reports the FIFO as latency, so the stream's latency tells
    // when a frame written now is heard, to within the reader's 1 ms steps.
    ASSERT_GE(errors_ms.size(), 50u);
    std::sort(errors_ms.begin(), errors_ms.end());
    EXPECT_NEAR(errors_ms[errors_ms.size() / 2], 0, 5);
    {
        std::printf("figure: eps %+.0f ppm: the last frame written heard after (written at + stream latency) by "
                    "median %.1f ms, p5 %.1f, p95 %.1f (%zu probes)\n",
                    epsilon * 1e6, errors_ms[errors_ms.size() / 2], errors_ms[errors_ms.size() / 20],
                    errors_ms[errors_ms.size() * 19 / 20], errors_ms.size());
    }
    std::printf("figure: FIFO full (%zu bytes = %.1f ms): pactl sink latency %lld us, "
                "stream latency (not started) %lld us; "
                "while playing: pactl sink latency",
                full_bytes, full_bytes / (SINK.rate * 8.0) * 1000, static_cast<long long>(full_latency),
                static_cast<long long>(stream_latency));
    for (const auto l : running_latency) std::printf(" %lld", static_cast<long long>(l));
    std::printf(" us, stream latency");
    for (const auto l : running_stream_latency) std::printf(" %lld", static_cast<long long>(l));
    std::printf(" us\n");
}

INSTANTIATE_TEST_SUITE_P(Epsilons, PipeDeviceRate, ::testing::Values(-200e-6, 0.0, 200e-6),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return info.param < 0 ? std::string("Slow") : info.param > 0 ? "Fast" : "Exact";
                         });

// The stream goes: the sink falls idle and writes nothing more, and once
// the FIFO is empty the device runs dry, recording zeros from the frame
// after the last one played.
TEST_F(PipeDeviceTest, RunsDryWhenTheStreamStops) {
    ASSERT_NO_FATAL_FAILURE(open_and_fill());
    ASSERT_TRUE(device_->start({}));
    std::this_thread::sleep_for(1s);
    writer_->stop();
    const std::int64_t stopped_ns = monotonic_ns();
    std::this_thread::sleep_for(1s);
    device_->stop();

    const auto underruns = device_->underruns();
    ASSERT_EQ(underruns.size(), 1u);
    const auto& dry = underruns.front();
    const auto samples = device_->samples();
    const auto runs = counter_runs(samples, SINK.channels);
    EXPECT_EQ(runs.backwards, 0u);
    EXPECT_GT(dry.frame, runs.last_data_frame) << "dry after the last frame played";
    EXPECT_EQ(dry.frame + dry.frames, device_->frames()) << "dry to the end";
    EXPECT_EQ(device_->dry_frames(), dry.frames);
    for (std::size_t j = dry.frame; j < device_->frames(); ++j) ASSERT_EQ(samples[j * SINK.channels], 0.0f) << j;
    // Dry once what was in the FIFO when the stream went had been played.
    const double dry_after_ms = (dry.at_ns - stopped_ns) / 1e6;
    EXPECT_GT(dry_after_ms, 50);
    EXPECT_LT(dry_after_ms, 400);
    std::printf("figure: stream gone: dry %.1f ms later at frame %llu (last counter frame %zu), %llu frames dry\n",
                dry_after_ms, static_cast<unsigned long long>(dry.frame), runs.last_data_frame,
                static_cast<unsigned long long>(dry.frames));
}

// A stalled server: the FIFO (170 ms) carries the device through part of
// the stall, then it runs dry until the server writes again; the counter
// goes on in order after the gap and the timeline stays exact.
TEST_F(PipeDeviceTest, RunsDryWhileTheServerIsStopped) {
    ASSERT_NO_FATAL_FAILURE(open_and_fill());
    ASSERT_TRUE(device_->start({}));
    std::this_thread::sleep_for(1s);
    const std::int64_t paused_ns = monotonic_ns();
    test::pause_server(*server_, 400ms);
    std::this_thread::sleep_for(1s);
    writer_->stop();  // first: with the device stopped the sink stalls, and so would the writer
    device_->stop();

    const auto underruns = device_->underruns();
    ASSERT_EQ(underruns.size(), 1u);
    const auto& dry = underruns.front();
    const double fifo_ms = 65536.0 / (SINK.rate * 8.0) * 1000;
    const double dry_ms = dry.frames * 1000.0 / SINK.rate;
    EXPECT_GT(dry_ms, 400 - fifo_ms - 30);
    EXPECT_LT(dry_ms, 400 - fifo_ms + 60);
    const auto samples = device_->samples();
    const auto before = counter_runs(std::vector<float>(samples.begin(), samples.begin() + dry.frame * SINK.channels),
                                     SINK.channels);
    const auto after = counter_runs(samples, SINK.channels, dry.frame + dry.frames);
    EXPECT_EQ(after.backwards, 0u);
    EXPECT_GT(after.data_frames, SINK.rate / 2);
    const std::int64_t first_after = counter_of(samples, SINK.channels, dry.frame + dry.frames);
    EXPECT_GT(first_after, before.last_value) << "the counter goes on after the gap";
    std::printf("figure: server stopped 400 ms: dry %.1f ms later for %.1f ms (FIFO %.1f ms), counter %lld -> %lld\n",
                (dry.at_ns - paused_ns) / 1e6, dry_ms, fifo_ms, static_cast<long long>(before.last_value),
                static_cast<long long>(first_after));
}

}  // namespace
}  // namespace riduridiz
