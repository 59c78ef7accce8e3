// Where the LTC is heard against the relay's clock, end to end: the local
// relay sends wall-clock (UTC) timecode at 25 fps over QUIC, each label as
// its clock begins it; the real relay link, ticker, output stream and
// renderer play it into a pipe sink of a private PulseAudio server, read by
// a device whose clock runs -200, 0 or +200 ppm off the system clock, so
// the moment every sample was heard is known. In each run the program's
// writing thread freezes once for 300 ms and the audio server once for
// 100 ms.
//
// Prints, per device clock and load: the offset of each frame's start where
// it is heard against the relay's clock (median, 1st and 99th percentile,
// drift per minute, frames left out around the freezes and dry spells),
// jumps, wrongly labelled frames (heard half a frame or more from their
// label's time), underruns (the stream's, the device's dry spells, breaks
// of the timeline) and the range of frame stretching used.
//
// Then the same link plays into a null sink, once on PulseAudio and on
// PipeWire's PulseAudio server at each cycle length asked for: there no
// device clock is set by the test, so each sample's moment is taken from
// the sink's own timeline, found from when the pieces of its monitor arrive
// (tests/support/timed_monitor.h). The same method on both servers puts
// their offsets side by side. Each run freezes the audio server once for
// 100 ms.
//
//   RIDURIDIZ_TIMING_SECONDS  length of each run (default 60)
//   RIDURIDIZ_TIMING_PPM      device clocks, comma-separated (default -200,0,200)
//   RIDURIDIZ_TIMING_LOADS    idle, busy or both (default both): busy runs
//                             two `nice -n 19` busy loops beside it
//   RIDURIDIZ_TIMING_SERVERS  pipe, null or both (default both): the pipe
//                             device runs, the null-sink runs
//   RIDURIDIZ_TIMING_QUANTA   PipeWire's processing cycles in frames for the
//                             null-sink runs, comma-separated, 0 for the one
//                             its clients ask for (default 0,256,1024)
//   RIDURIDIZ_TIMING_NETWORK  the network between relay and program,
//                             comma-separated (default clean): clean runs all
//                             of the above; the others run the pipe device
//                             through the relay's emulated network, a relay
//                             of their own each:
//                               moderate  20 ms, log-normal jitter (median
//                                         3 ms), 1 % lost
//                               heavy     40 ms, Pareto jitter, 3 % lost in
//                                         runs of 2, 1 % of spikes 100-300 ms
//                               route     20 ms, +6 ms for 30 s from 10 s
//                               route30   20 ms, +30 ms for 30 s from 10 s
//                             (in runs under 50 s the step comes at a quarter
//                             of the run and lasts half of it). Their offsets
//                             are taken against the least delay: the heard
//                             offset less the base delay.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/device_catalogue.h"
#include "core/task_runtime.h"
#include "heard_ltc.h"
#include "output/output_controls.h"
#include "output/output_stream.h"
#include "pipe_playback.h"
#include "pulse_server.h"
#include "relay/relay_connection.h"
#include "relay_options.h"
#include "relay_test_env.h"
#include "timed_monitor.h"
#include "core/process_clock.h"
#include "timecode/timecode_ticker.h"

extern char** environ;

namespace riduridiz {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t FPS = 25;
constexpr double SETTLE_US = 5'000'000;
constexpr double DISTURBED_US = 500'000;

// The comma-separated numbers in environment variable `name`, else in `fallback`.
std::vector<double> numbers_from_env(const char* name, const char* fallback) {
    const char* text = std::getenv(name);
    std::vector<double> out;
    std::stringstream in(text != nullptr ? text : fallback);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(std::atof(item.c_str()));
    return out;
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


std::int64_t frame_of_day(const Timecode& tc) {
    return ((std::int64_t{tc.hours} * 60 + tc.minutes) * 60 + tc.seconds) * FPS + tc.frames;
}

struct RunResult {
    bool ok = false;
    std::string error;
    test::HeardSummary settled;
    std::size_t wrong_anywhere = 0;
    std::uint64_t jumps = 0, damaged = 0, stalls = 0, breaks = 0, dry_spells = 0;
    std::size_t backward = 0;  // heard labels earlier than the one heard before
    std::int32_t min_stretch_ppm = 0, max_stretch_ppm = 0;
    bool connected = false;
};

// The relay link and the ticker, as the program runs them, feeding `latest`.
struct RelayFeed {
    std::shared_ptr<LatestTimecode> latest = std::make_shared<LatestTimecode>();
    TaskRuntime runtime;
    explicit RelayFeed(unsigned short relay_port) {
        auto ticker = std::make_shared<TimecodeTicker>(latest);
        runtime.spawn(run_timecode_ticker(ticker));
        runtime.spawn(run_relay_connection("bench", latest, test::test_config("bench", relay_port), ticker));
    }
};

// A run's time: from `begin` for `seconds`, beside two busy loops when
// `busy`, with the audio server frozen once for 100 ms at `freeze_at` (a
// fraction of the run). The wall clock's offset is read every 200 ms.
struct RunWindow {
    double end_us = 0;           // when the run ended, less 300 ms for what was still queued
    double wall_offset_us = 0;   // median of CLOCK_REALTIME minus the process clock
    std::vector<double> server_freezes;
};

RunWindow play_for(const test::PulseServer& server, double begin, double seconds, bool busy, double freeze_at) {
    RunWindow window;
    std::vector<double> wall_offsets;
    {
        BusyLoops loops(busy ? 2 : 0);
        const double server_freeze = begin + freeze_at * seconds * 1e6;
        const double end = begin + seconds * 1e6;
        while (static_cast<double>(process_micros()) < end) {
            wall_offsets.push_back(test::wall_minus_process_us());
            if (window.server_freezes.empty() && static_cast<double>(process_micros()) >= server_freeze) {
                window.server_freezes.push_back(static_cast<double>(process_micros()));
                test::pause_server(server, 100ms);
            }
            std::this_thread::sleep_for(200ms);
        }
    }
    window.end_us = static_cast<double>(process_micros()) - 300'000;
    std::sort(wall_offsets.begin(), wall_offsets.end());
    window.wall_offset_us = wall_offsets[wall_offsets.size() / 2];
    return window;
}

// least_delay_us: the network's least one-way delay, left out of the offsets.
RunResult run_once(const test::PulseServer& server, unsigned short relay_port, double ppm, double seconds, bool busy,
                   double least_delay_us = 0) {
    RunResult result;
    RelayFeed feed(relay_port);
    const auto& latest = feed.latest;
    auto playback = test::PipePlayback::start(server, "Bench Output", latest, ppm * 1e-6, &result.error);
    if (!playback) return result;

    const double begin = static_cast<double>(process_micros());
    playback->freeze_writer_at(static_cast<std::uint64_t>(begin + 0.4 * seconds * 1e6));
    const RunWindow window = play_for(server, begin, seconds, busy, 0.7);
    const double end = window.end_us;
    result.connected = latest->status.load() == RelayStatus::Connected;
    const double wall_offset = window.wall_offset_us - least_delay_us;
    // The relay's clock is UTC's time of day.
    const auto played =
        playback->finish([wall_offset](double t) { return std::fmod(t + wall_offset, 86'400e6); }, FPS);
    for (std::size_t i = 1; i < played.frames.size(); ++i)
        if (frame_of_day(played.frames[i].label) < frame_of_day(played.frames[i - 1].label))
            ++result.backward;
    std::vector<double> disturbances = played.disturbances_us;
    disturbances.insert(disturbances.end(), window.server_freezes.begin(), window.server_freezes.end());
    result.settled = test::summarize_heard(played.frames, FPS, begin + SETTLE_US, end, disturbances, DISTURBED_US);
    result.wrong_anywhere = test::summarize_heard(played.frames, FPS, begin + SETTLE_US, end).wrong;
    result.jumps = played.jumps;
    result.damaged = played.damaged;
    result.stalls = played.stalls;
    result.breaks = played.breaks;
    result.dry_spells = played.dry_spells;
    result.min_stretch_ppm = played.min_stretch_ppm;
    result.max_stretch_ppm = played.max_stretch_ppm;
    result.ok = true;
    return result;
}

struct NullSinkResult {
    bool ok = false;
    std::string error;
    test::HeardSummary settled;
    std::size_t wrong_anywhere = 0;  // also around the freeze
    std::uint64_t jumps = 0, stalls = 0, breaks = 0;
    std::size_t pieces = 0, sink_moves = 0;
    bool connected = false;
};

const test::NullSink BENCH_SINK{"benchnull", 48000, 2, "front-left,front-right",
                                "device.description=\"Bench Null Output\""};

// The relay link and the program's output stream playing into a null sink;
// its monitor, timed, says when each frame was heard.
NullSinkResult run_null_sink_once(const test::PulseServer& server, unsigned short relay_port, double seconds,
                                  bool busy) {
    NullSinkResult result;
    RelayFeed feed(relay_port);
    const auto& latest = feed.latest;
    auto monitor = test::TimedMonitor::start(server, BENCH_SINK, &result.error);
    if (!monitor) return result;
    auto device = audio::find_output_device("Bench Null Output via Virtual");
    if (!device) {
        result.error = "no device \"Bench Null Output via Virtual\"";
        return result;
    }
    auto opened = open_output_stream(*device, latest, OutputControls::create(false, 1.0f, 0b01));
    if (!opened) {
        result.error = opened.error().message;
        return result;
    }
    const double begin = static_cast<double>(process_micros());
    const RunWindow window = play_for(server, begin, seconds, busy, 0.6);
    const double end = window.end_us;
    result.connected = latest->status.load() == RelayStatus::Connected;
    result.stalls = opened->stream.stalls();
    result.breaks = opened->stream.timeline_breaks();
    if (const auto* counters = opened->stream.counters()) result.jumps = counters->jumps.load();
    opened->stream = OutputStream(nullptr, nullptr);
    const auto recording = monitor->stop();
    result.pieces = recording.marks.size();
    result.sink_moves = recording.timeline_moves();
    const double wall_offset = window.wall_offset_us;
    const double rate = BENCH_SINK.rate;
    const auto frames = test::place_heard_frames(
        test::channel_of(recording.samples, BENCH_SINK.channels, 0), rate, FPS,
        [&](double k) { return recording.heard_us(k); },
        [wall_offset](double t) { return std::fmod(t + wall_offset, 86'400e6); });
    result.settled =
        test::summarize_heard(frames, FPS, begin + SETTLE_US, end, window.server_freezes, DISTURBED_US);
    result.wrong_anywhere = test::summarize_heard(frames, FPS, begin + SETTLE_US, end).wrong;
    result.ok = true;
    return result;
}

// Null-sink runs on each server: offsets against the sink's timeline.
int run_null_sinks(unsigned short relay_port, double seconds, const std::string& loads) {
    std::printf("\nltc timing on a null sink: %.0f s per run, the same link into a 48 kHz stereo null sink; when each "
                "sample was heard from the sink's own timeline (the earliest arrivals of its monitor's pieces "
                "near it); one 100 ms freeze of the audio server at 60 %%; offsets in us (above 0: heard late), "
                "judged from %.0f s on, leaving out %.0f ms after the freeze\n",
                seconds, SETTLE_US / 1e6, DISTURBED_US / 1e3);
    std::printf("%-10s %-5s %-5s %7s %8s %8s %8s %9s %5s %6s %6s %8s %6s %5s %7s\n", "server", "cycle", "load",
                "frames", "median", "p1", "p99", "drift/min", "jumps", "wrong", "wrong*", "underrun", "breaks", "moved",
                "pieces");
    std::fflush(stdout);
    int status = 0;
    std::vector<std::pair<test::AudioServerKind, unsigned>> servers{{test::AudioServerKind::PulseAudio, 0}};
    for (const double quantum : numbers_from_env("RIDURIDIZ_TIMING_QUANTA", "0,256,1024"))
        servers.emplace_back(test::AudioServerKind::PipeWire, static_cast<unsigned>(quantum));
    for (const auto& [kind, quantum] : servers) {
        std::string error;
        auto server = test::PulseServer::start(kind, {BENCH_SINK}, &error, quantum);
        const std::string cycle = quantum == 0 ? "own" : std::to_string(quantum);
        if (!server) {
            std::printf("%-10s %-5s no audio server: %s\n", test::audio_server_name(kind), cycle.c_str(),
                        error.c_str());
            status = 1;
            continue;
        }
        server->use_in_this_process();
        for (const bool busy : {false, true}) {
            if ((busy && loads == "idle") || (!busy && loads == "busy")) continue;
            const NullSinkResult r = run_null_sink_once(*server, relay_port, seconds, busy);
            if (!r.ok) {
                std::printf("%-10s %-5s %-5s run failed: %s\n", test::audio_server_name(kind), cycle.c_str(),
                            busy ? "busy" : "idle", r.error.c_str());
                status = 1;
                continue;
            }
            const auto& s = r.settled;
            std::printf("%-10s %-5s %-5s %7zu %8.0f %8.0f %8.0f %9.1f %5llu %6zu %6zu %8llu %6llu %5zu %7zu%s\n",
                        test::audio_server_name(kind), cycle.c_str(), busy ? "busy" : "idle", s.frames, s.median_us,
                        s.p1_us, s.p99_us, s.drift_us_per_minute, static_cast<unsigned long long>(r.jumps), s.wrong,
                        r.wrong_anywhere, static_cast<unsigned long long>(r.stalls),
                        static_cast<unsigned long long>(r.breaks), r.sink_moves, r.pieces,
                        r.connected ? "" : " (relay not connected)");
            std::fflush(stdout);
        }
    }
    std::printf("cycle: PipeWire's processing cycle in frames, fixed by its configuration (own: as its clients ask)\n"
                "wrong*: wrong frames also in the %.0f ms after the server's freeze\n"
                "moved: times the sink's own timeline moved by more than 1 ms (a stall of the server)\n"
                "pieces: monitor pieces whose arrival timed the sink\n",
                DISTURBED_US / 1e3);
    return status;
}


int run_pipe_device(unsigned short relay_port, double seconds, const std::string& loads);
int run_null_sinks(unsigned short relay_port, double seconds, const std::string& loads);

// "AT:MS:FOR" for --delay-step.
std::string fmt_step(double at_s, const char* ms, double for_s) {
    char text[64];
    std::snprintf(text, sizeof text, "%g:%s:%g", at_s, ms, for_s);
    return text;
}

// A network between relay and program, as the relay's options give it.
struct NetworkProfile {
    std::string name;
    std::vector<std::string> relay_args;
    double least_delay_ms = 0;
};

std::optional<NetworkProfile> network_profile(const std::string& name, double seconds) {
    // A route's change comes at 10 s for 30 s, in a short run at a quarter
    // of it for half of it, so that it ends in the run.
    const double step_at = seconds >= 50 ? 10 : seconds / 4, step_for = seconds >= 50 ? 30 : seconds / 2;
    auto step = [&](const char* ms) { return fmt_step(step_at, ms, step_for); };
    if (name == "moderate")
        return NetworkProfile{name, {"--delay", "20", "--jitter", "lognormal:3:0.6", "--loss", "0.01"}, 20};
    if (name == "heavy")
        return NetworkProfile{name,
                              {"--delay", "40", "--jitter", "pareto:2:1.5", "--loss", "0.03", "--loss-burst", "2",
                               "--spikes", "0.01:100:300"},
                              40};
    if (name == "route") return NetworkProfile{name, {"--delay", "20", "--delay-step", step("+6")}, 20};
    if (name == "route30") return NetworkProfile{name, {"--delay", "20", "--delay-step", step("+30")}, 20};
    return std::nullopt;
}

int run_network_profiles(const std::vector<NetworkProfile>& profiles, double seconds, const std::string& loads);

int run() {
    const char* seconds_text = std::getenv("RIDURIDIZ_TIMING_SECONDS");
    const double seconds = seconds_text != nullptr ? std::atof(seconds_text) : 60.0;
    const char* loads_text = std::getenv("RIDURIDIZ_TIMING_LOADS");
    const std::string loads = loads_text != nullptr ? loads_text : "both";
    if (!test::private_hosts_active()) {
        std::printf("ltc timing: no private hosts file: %s\n", test::private_hosts_problem().c_str());
        return 1;
    }
    const char* servers_text = std::getenv("RIDURIDIZ_TIMING_SERVERS");
    const std::string servers = servers_text != nullptr ? servers_text : "both";
    const char* network_text = std::getenv("RIDURIDIZ_TIMING_NETWORK");
    bool clean = false;
    std::vector<NetworkProfile> profiles;
    std::stringstream names(network_text != nullptr ? network_text : "clean");
    for (std::string name; std::getline(names, name, ',');) {
        if (name == "clean") {
            clean = true;
        } else if (auto profile = network_profile(name, seconds)) {
            profiles.push_back(*profile);
        } else {
            std::printf("ltc timing: unknown network %s (clean, moderate, heavy, route, route30)\n", name.c_str());
            return 1;
        }
    }
    int status = 0;
    if (clean) {
        auto relay_options = test::relay_options();
        relay_options.fps = FPS;
        relay_options.start.reset();  // wall clock
        test::RelayUnderTest relay(relay_options);
        if (servers != "null") status = run_pipe_device(relay.port(), seconds, loads);
        if (servers != "pipe" && run_null_sinks(relay.port(), seconds, loads) != 0) status = 1;
    }
    if (!profiles.empty() && run_network_profiles(profiles, seconds, loads) != 0) status = 1;
    return status;
}

// A private PulseAudio server for this process's streams; none (and the
// reason printed) when it cannot start.
std::unique_ptr<test::PulseServer> start_pulse_audio() {
    std::string error;
    auto server = test::PulseServer::start(test::AudioServerKind::PulseAudio, {}, &error);
    if (!server) {
        std::printf("ltc timing: no audio server: %s\n", error.c_str());
        return nullptr;
    }
    server->use_in_this_process();
    return server;
}

// Pipe-device runs through the relay's emulated network, a relay for each
// network, its offsets against the least delay.
int run_network_profiles(const std::vector<NetworkProfile>& profiles, double seconds, const std::string& loads) {
    auto server = start_pulse_audio();
    if (!server) return 1;
    std::printf("\nltc timing through an emulated network: %.0f s per run, the pipe device as above (the same "
                "freezes); offsets in us against the least delay (the heard offset less the network's base delay), "
                "judged from %.0f s on, leaving out %.0f ms after each freeze or dry spell\n",
                seconds, SETTLE_US / 1e6, DISTURBED_US / 1e3);
    for (const auto& p : profiles) {
        std::string args;
        for (const auto& a : p.relay_args) args += " " + a;
        std::printf("  %-8s riduridiz-relay%s\n", p.name.c_str(), args.c_str());
    }
    std::printf("%-8s %-6s %-5s %7s %8s %8s %8s %5s %5s %6s %6s %7s %6s %13s\n", "network", "device", "load", "frames",
                "median", "p1", "p99", "jumps", "back", "wrong", "wrong*", "dry", "cut", "stretch ppm");
    std::fflush(stdout);
    int status = 0;
    for (const auto& p : profiles) {
        auto relay_options = test::relay_options();
        std::vector<std::string_view> args{"--cert", relay_options.cert_file, "--key", relay_options.key_file};
        args.insert(args.end(), p.relay_args.begin(), p.relay_args.end());
        std::string parse_error;
        const auto parsed = relay_server::parse_relay_options(args, parse_error);
        if (!parsed) {
            std::printf("%-8s bad relay options: %s\n", p.name.c_str(), parse_error.c_str());
            status = 1;
            continue;
        }
        relay_options.impairment = parsed->impairment;
        relay_options.fps = FPS;
        relay_options.start.reset();  // wall clock
        test::RelayUnderTest relay(relay_options);
        for (const bool busy : {false, true}) {
            if ((busy && loads == "idle") || (!busy && loads == "busy")) continue;
            for (const double ppm : numbers_from_env("RIDURIDIZ_TIMING_PPM", "-200,0,200")) {
                const RunResult r = run_once(*server, relay.port(), ppm, seconds, busy, p.least_delay_ms * 1e3);
                if (!r.ok) {
                    std::printf("%-8s %+6.0f %-5s run failed: %s\n", p.name.c_str(), ppm, busy ? "busy" : "idle",
                                r.error.c_str());
                    status = 1;
                    continue;
                }
                const auto& s = r.settled;
                std::printf("%-8s %+6.0f %-5s %7zu %8.0f %8.0f %8.0f %5llu %5zu %6zu %6zu %7llu %6llu %6d..%d%s\n",
                            p.name.c_str(), ppm, busy ? "busy" : "idle", s.frames, s.median_us, s.p1_us, s.p99_us,
                            static_cast<unsigned long long>(r.jumps), r.backward, s.wrong, r.wrong_anywhere,
                            static_cast<unsigned long long>(r.dry_spells), static_cast<unsigned long long>(r.damaged),
                            r.min_stretch_ppm, r.max_stretch_ppm, r.connected ? "" : " (relay not connected)");
                std::fflush(stdout);
            }
        }
    }
    std::printf("back: heard labels earlier than the one heard before; wrong: frames judged heard half a frame or "
                "more off the least delay; dry: the device's dry spells; cut: frames silenced because part of them "
                "came too late\n");
    return status;
}

// Pipe-device runs on PulseAudio: the device's clock is the test's.
int run_pipe_device(unsigned short relay_port, double seconds, const std::string& loads) {
    auto server = start_pulse_audio();
    if (!server) return 1;

    std::printf("ltc timing: %.0f s per run, 25 fps wall-clock timecode from the local relay, 48 kHz stereo pipe "
                "device; one 300 ms freeze of the writing thread at 40 %%, one 100 ms freeze of the audio server at "
                "70 %%; offsets in us (above 0: heard late), judged from %.0f s on, leaving out %.0f ms after each "
                "freeze or dry spell\n",
                seconds, SETTLE_US / 1e6, DISTURBED_US / 1e3);
    std::printf("%-6s %-5s %7s %8s %8s %8s %9s %5s %6s %6s %8s %6s %7s %6s %13s\n", "device", "load", "frames",
                "median", "p1", "p99", "drift/min", "jumps", "wrong", "wrong*", "underrun", "breaks", "dry", "cut",
                "stretch ppm");
    std::fflush(stdout);
    int status = 0;
    for (const bool busy : {false, true}) {
        if ((busy && loads == "idle") || (!busy && loads == "busy")) continue;
        for (const double ppm : numbers_from_env("RIDURIDIZ_TIMING_PPM", "-200,0,200")) {
            const RunResult r = run_once(*server, relay_port, ppm, seconds, busy);
            if (!r.ok) {
                std::printf("%+6.0f %-5s run failed: %s\n", ppm, busy ? "busy" : "idle", r.error.c_str());
                status = 1;
                continue;
            }
            const auto& s = r.settled;
            std::printf("%+6.0f %-5s %7zu %8.0f %8.0f %8.0f %9.1f %5llu %6zu %6zu %8llu %6llu %7llu %6llu %6d..%d%s\n",
                        ppm, busy ? "busy" : "idle", s.frames, s.median_us, s.p1_us, s.p99_us, s.drift_us_per_minute,
                        static_cast<unsigned long long>(r.jumps), s.wrong, r.wrong_anywhere,
                        static_cast<unsigned long long>(r.stalls), static_cast<unsigned long long>(r.breaks),
                        static_cast<unsigned long long>(r.dry_spells), static_cast<unsigned long long>(r.damaged),
                        r.min_stretch_ppm, r.max_stretch_ppm, r.connected ? "" : " (relay not connected)");
            std::fflush(stdout);
        }
    }
    std::printf("wrong: frames judged heard half a frame or more off; wrong*: the same over the whole run, the "
                "freezes included; cut: frames silenced because part of them came too late\n");
    return status;
}

}  // namespace
}  // namespace riduridiz

int main() { return riduridiz::run(); }
