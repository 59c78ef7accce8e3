// The relay link under load, every figure from one run against one relay
// (riduridiz-relay as a separate process, so that its work is not counted):
// - the client's share of a core: the process's CPU time minus that of the
//   main thread (which only samples the cell), over 10 s, and the context
//   switches per received datagram;
// - arrival -> cell: from the relay's stamp right before the packet holding
//   an envelope goes to its socket (on the monotonic clock, which both
//   processes share) to the arrival_us that LatestTimecode::record_received
//   stamps. The stamp is taken before the send, so a latency is never
//   negative, however the two processes are scheduled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/task_runtime.h"
#include "relay/relay_connection.h"
#include "relay_test_env.h"
#include "core/process_clock.h"
#include "timecode/timecode.h"

extern char** environ;

namespace riduridiz {
namespace {

using namespace std::chrono_literals;

constexpr unsigned FPS = 250;  // with one frame per envelope: the frame count numbers the envelopes

struct Usage {
    double cpu_s = 0;
    long switches = 0;
};

Usage usage(int who) {
    rusage u{};
    getrusage(who, &u);
    return {u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6,
            u.ru_nvcsw + u.ru_nivcsw};
}

double load_average() {
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

std::int64_t monotonic_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// riduridiz-relay as a child process; its port from its first line, its
// send times from the file it writes when it ends.
struct RelayProcess {
    pid_t pid = -1;
    unsigned short port = 0;
    std::string output_file;
    std::string times_file;

    explicit RelayProcess(double rate) {
        const auto& pki = test::test_certificates();
        const std::string stem = pki.dir + "/relay-" + std::to_string(static_cast<long>(rate));
        // Its lines go to a file: a pipe nobody reads would stall it.
        output_file = stem + ".out";
        times_file = stem + ".times";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> args{RIDURIDIZ_RELAY_PATH, "--cert", pki.server_cert, "--key", pki.server_key,
                                      "--port", "0", "--rate", std::to_string(rate), "--fps", std::to_string(FPS),
                                      "--step-per-datagram", "--start", "00:00:00:00", "--send-times", times_file,
                                      "--exit-after", "60"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        test::eventually(
            [&] {
                std::ifstream in(output_file);
                std::string line;
                if (!std::getline(in, line) || line.rfind("listening on ", 0) != 0) return false;
                port = static_cast<unsigned short>(std::stoul(line.substr(line.rfind(':') + 1)));
                return true;
            },
            3s);
    }
    // Stops the relay and reads its send times: envelope number -> micros.
    std::unordered_map<std::uint64_t, std::int64_t> stop() {
        std::unordered_map<std::uint64_t, std::int64_t> times;
        if (pid <= 0) return times;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
        std::ifstream in(times_file);
        std::uint64_t n = 0;
        std::int64_t micros = 0;
        while (in >> n >> micros) times.emplace(n, micros);
        return times;
    }
    ~RelayProcess() { stop(); }
};

void BM_RelayLink(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    for (auto _ : state) {
        const double load = load_average();
        RelayProcess relay(rate);
        if (relay.port == 0) {
            state.SkipWithError("relay did not start");
            return;
        }
        auto latest = std::make_shared<LatestTimecode>();
        TaskRuntime runtime;
        runtime.spawn(run_relay_connection("bench", latest, test::test_config("bench", relay.port)));
        test::eventually([&] { return latest->arrival_us.load() != 0; }, 3s);
        std::this_thread::sleep_for(500ms);  // past the handshake and start-up

        // process_micros() -> the monotonic clock the relay stamps with.
        const std::int64_t offset_us = monotonic_us() - static_cast<std::int64_t>(process_micros());

        // Every record_received stamps arrival_us itself; sampling only picks
        // the stamps up (a missed one is a missed sample, not a wrong one).
        std::vector<std::pair<std::uint64_t, std::uint64_t>> arrivals;  // envelope, arrival_us
        arrivals.reserve(static_cast<std::size_t>(rate * 12) + 16);
        const Usage process0 = usage(RUSAGE_SELF), main0 = usage(RUSAGE_THREAD);
        const auto wall0 = std::chrono::steady_clock::now();
        const auto end = wall0 + 10s;
        std::uint64_t last_arrival = 0;
        while (std::chrono::steady_clock::now() < end) {
            const std::uint64_t word = latest->timecode_word.load(std::memory_order_acquire);
            const std::uint64_t arrival = latest->arrival_us.load(std::memory_order_relaxed);
            // The writer stores the stamp just before the word: a word that
            // reads the same again makes a later envelope's stamp unlikely.
            if (arrival != last_arrival && latest->timecode_word.load(std::memory_order_acquire) == word) {
                last_arrival = arrival;
                const Timecode tc = Timecode::from_word(word);
                arrivals.emplace_back((tc.hours * 3600ULL + tc.minutes * 60ULL + tc.seconds) * FPS + tc.frames,
                                      arrival);
            }
            std::this_thread::sleep_for(100us);
        }
        const Usage process1 = usage(RUSAGE_SELF), main1 = usage(RUSAGE_THREAD);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        const bool connected = latest->status.load() == RelayStatus::Connected;
        const auto sent = relay.stop();

        std::vector<std::int64_t> latency_us;
        for (const auto& [n, arrival] : arrivals) {
            const auto it = sent.find(n);
            if (it != sent.end()) latency_us.push_back(static_cast<std::int64_t>(arrival) + offset_us - it->second);
        }
        std::sort(latency_us.begin(), latency_us.end());
        const double datagrams =
            arrivals.size() < 2 ? 0.0 : static_cast<double>(arrivals.back().first - arrivals.front().first);
        const double client_cpu = (process1.cpu_s - process0.cpu_s) - (main1.cpu_s - main0.cpu_s);
        const long client_switches = (process1.switches - process0.switches) - (main1.switches - main0.switches);

        state.SetIterationTime(wall);
        state.counters["cpu_share_pct"] = 100.0 * client_cpu / wall;
        state.counters["switches_per_datagram"] = datagrams > 0 ? client_switches / datagrams : 0.0;
        state.counters["connected"] = connected ? 1 : 0;
        state.counters["load_1min"] = load;
        state.counters["samples"] = static_cast<double>(latency_us.size());
        if (latency_us.empty()) {
            state.SkipWithError("no latency samples");
            return;
        }
        state.counters["median_us"] = static_cast<double>(latency_us[latency_us.size() / 2]);
        state.counters["p99_us"] = static_cast<double>(latency_us[latency_us.size() * 99 / 100]);
        state.counters["max_us"] = static_cast<double>(latency_us.back());
        state.counters["min_us"] = static_cast<double>(latency_us.front());
    }
}
BENCHMARK(BM_RelayLink)->Arg(25)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace riduridiz

BENCHMARK_MAIN();
