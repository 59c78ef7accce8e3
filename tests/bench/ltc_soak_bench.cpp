// A soak of the LTC output against the relay's clock: the local relay sends
// wall-clock (UTC) timecode at 25 fps over QUIC, the real relay link, ticker,
// output stream and renderer play it into a null sink of a private
// PulseAudio server, and the sink's monitor is recorded and decoded. Each
// decoded frame's label is compared with the wall-clock time at which it was
// recorded.
//
// Prints the device's stalls, the renderer's skips, decoded frames, label
// jumps, and the offset's median, 1st and 99th percentile and its change
// between the first and the second half.
//
//   RIDURIDIZ_SOAK_MINUTES  how long (default 2; fractions allowed)
//   RIDURIDIZ_SOAK_BUSY     1: two `nice -n 19` busy loops beside it
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/device_catalogue.h"
#include "core/task_runtime.h"
#include "ltc_decode.h"
#include "output/output_stream.h"
#include "pulse_server.h"
#include "relay/relay_connection.h"
#include "relay_test_env.h"
#include "timecode/timecode_ticker.h"

extern char** environ;

namespace riduridiz {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t FPS = 25;
const test::NullSink SINK{"soak", 48000, 2, "front-left,front-right", "device.description=\"Soak Output\""};

double wall_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(std::clamp(p, 0.0, 1.0) * static_cast<double>(v.size() - 1));
    return v[i];
}

// Busy loops at the lowest priority, as other work on a user's machine.
struct BusyLoops {
    std::vector<pid_t> pids;
    explicit BusyLoops(int count) {
        for (int i = 0; i < count; ++i) {
            const char* argv[] = {"/usr/bin/nice", "-n", "19", "/bin/sh", "-c", "while :; do :; done", nullptr};
            pid_t pid = -1;
            if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) == 0)
                pids.push_back(pid);
        }
    }
    ~BusyLoops() {
        for (pid_t pid : pids) kill(pid, SIGKILL);
        for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    }
};

int run() {
    const char* minutes_text = std::getenv("RIDURIDIZ_SOAK_MINUTES");
    const double minutes = minutes_text != nullptr ? std::atof(minutes_text) : 2.0;
    const char* busy_text = std::getenv("RIDURIDIZ_SOAK_BUSY");
    const bool busy = busy_text != nullptr && std::string(busy_text) == "1";
    if (!test::private_hosts_active()) {
        std::printf("soak: no private hosts file: %s\n", test::private_hosts_problem().c_str());
        return 1;
    }

    std::string error;
    auto server = test::PulseServer::start({SINK}, &error);
    if (!server) {
        std::printf("soak: no audio server: %s\n", error.c_str());
        return 1;
    }
    server->use_in_this_process();

    auto relay_options = test::relay_options();
    relay_options.fps = FPS;
    relay_options.start.reset();  // wall clock
    test::RelayUnderTest relay(relay_options);

    auto latest = std::make_shared<LatestTimecode>();
    TaskRuntime runtime;
    auto ticker = std::make_shared<TimecodeTicker>(latest);
    runtime.spawn(run_timecode_ticker(ticker));
    runtime.spawn(run_relay_connection("bench", latest, test::test_config("bench", relay.port()), ticker));

    auto recorder = test::MonitorRecorder::start(*server, SINK, &error);
    if (!recorder) {
        std::printf("soak: no recorder: %s\n", error.c_str());
        return 1;
    }
    const auto controls = OutputControls::create(false, 1.0f, 0b01);
    auto device = find_output_device("Soak Output via Virtual");
    if (!device) {
        std::printf("soak: the sink is not listed\n");
        return 1;
    }
    auto opened = open_output_stream(*device, latest, controls);
    if (!opened) {
        std::printf("soak: cannot open the stream: %s\n", opened.error().message.c_str());
        return 1;
    }

    std::printf("soak: %.1f min, 25 fps wall-clock timecode, 48 kHz stereo null sink%s\n", minutes,
                busy ? ", two nice 19 busy loops" : "");
    std::fflush(stdout);
    // Where the recording stands against the wall clock: pairs of (frames
    // recorded, wall time) taken all along; their median maps positions.
    std::vector<double> recording_start;
    {
        BusyLoops loops(busy ? 2 : 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(minutes * 60.0);
        while (std::chrono::steady_clock::now() < end) {
            const double wall = wall_seconds();
            const auto frames = static_cast<double>(recorder->frames_so_far());
            if (frames > 0) recording_start.push_back(wall - frames / SINK.rate);
            std::this_thread::sleep_for(200ms);
        }
    }
    const std::uint64_t stalls = opened->stream.stalls();
    const std::uint64_t skips = opened->stream.realignments();
    const bool connected = latest->status.load() == RelayStatus::Connected;
    opened->stream = OutputStream(nullptr, nullptr);
    const auto samples = recorder->stop();
    const auto mono = test::channel_of(samples, 2, 0);
    const auto decoded = test::decode_ltc(mono, SINK.rate, FPS);
    const double start = percentile(recording_start, 0.5);

    std::vector<double> offsets_ms;
    for (const auto& f : decoded) {
        const Timecode& tc = f.timecode;
        const double label = (tc.hours * 3600.0 + tc.minutes * 60.0 + tc.seconds) + tc.frames / double{FPS};
        const double recorded = std::fmod(start + static_cast<double>(f.start_sample) / SINK.rate, 86'400.0);
        double offset = recorded - label;  // positive: the LTC is late
        if (offset > 43'200) offset -= 86'400;
        if (offset < -43'200) offset += 86'400;
        offsets_ms.push_back(offset * 1000.0);
    }
    const std::size_t half = offsets_ms.size() / 2;
    const std::vector<double> first(offsets_ms.begin(), offsets_ms.begin() + static_cast<std::ptrdiff_t>(half));
    const std::vector<double> second(offsets_ms.begin() + static_cast<std::ptrdiff_t>(half), offsets_ms.end());
    const double expected = static_cast<double>(mono.size()) / SINK.rate * FPS;

    std::printf("connected:            %s\n", connected ? "yes" : "no");
    std::printf("stalls:               %llu\n", static_cast<unsigned long long>(stalls));
    std::printf("skips forward:        %llu\n", static_cast<unsigned long long>(skips));
    std::printf("decoded frames:       %zu of %.0f recorded\n", decoded.size(), expected);
    std::printf("label jumps:          %zu\n", test::count_discontinuities(decoded, FPS));
    std::printf("offset (LTC late by): median %.1f ms, p1 %.1f ms, p99 %.1f ms\n", percentile(offsets_ms, 0.5),
                percentile(offsets_ms, 0.01), percentile(offsets_ms, 0.99));
    std::printf("offset change, second half against first: %+.1f ms (frame: %.1f ms)\n",
                percentile(second, 0.5) - percentile(first, 0.5), 1000.0 / FPS);
    return 0;
}

}  // namespace
}  // namespace riduridiz

int main() { return riduridiz::run(); }
