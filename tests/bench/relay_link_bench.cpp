// The relay link under load: the client's CPU share while the local relay
// sends timecode envelopes (relay in a separate process), and the time from
// a datagram landing in the client's socket to LatestTimecode::record_received
// (relay in-process: on loopback, a datagram is in the receiving socket's
// queue when the relay's send returns, and the relay stamps that moment).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/task_runtime.h"
#include "relay/relay_connection.h"
#include "relay_test_env.h"
#include "timecode/process_clock.h"
#include "timecode/timecode.h"

extern char** environ;

namespace riduridiz {
namespace {

using namespace std::chrono_literals;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// riduridiz-relay as a child process; its port from its first line.
struct RelayProcess {
    pid_t pid = -1;
    unsigned short port = 0;

    std::string output_file;

    explicit RelayProcess(double rate) {
        const auto& pki = test::test_pki();
        // Its lines go to a file: a pipe nobody reads would stall it.
        output_file = pki.dir + "/relay-" + std::to_string(static_cast<long>(rate)) + ".out";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string rate_text = std::to_string(rate);
        std::vector<std::string> args{RIDURIDIZ_RELAY_PATH, "--cert", pki.server_cert, "--key", pki.server_key,
                                      "--port", "0", "--rate", rate_text, "--start", "01:00:00:00", "--exit-after",
                                      "60"};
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
    ~RelayProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

void BM_ClientCpuShare(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    for (auto _ : state) {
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
        const double cpu0 = cpu_seconds();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(10s);
        const double cpu = cpu_seconds() - cpu0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.SetIterationTime(wall);
        state.counters["cpu_share_pct"] = 100.0 * cpu / wall;
        state.counters["connected"] = latest->status.load() == 2 ? 1 : 0;
    }
}
BENCHMARK(BM_ClientCpuShare)->Arg(25)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_ArrivalToRecord(benchmark::State& state) {
    constexpr double RATE = 1000;
    constexpr std::size_t COUNT = 10'000;  // 10 s
    for (auto _ : state) {
        std::vector<std::uint64_t> sent_us(COUNT + 100, 0);
        std::vector<std::int64_t> latency_us;
        latency_us.reserve(COUNT);
        auto options = test::relay_options();
        options.rate = RATE;
        options.fps = 250;
        options.step_per_datagram = true;  // envelope n carries start + n frames
        options.start = Timecode{0, 0, 0, 0};
        test::RelayUnderTest relay(options, [&](std::uint64_t n) {
            if (n < sent_us.size()) sent_us[n] = process_micros();
        });

        auto latest = std::make_shared<LatestTimecode>();
        TaskRuntime runtime;
        runtime.spawn(run_relay_connection("bench", latest, test::test_config("bench", relay.port())));
        // Every record_received stamps arrival_us itself; polling only picks
        // them up (a missed one is a missed sample, not a wrong one).
        std::uint64_t last_arrival = 0;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (latency_us.size() < COUNT && std::chrono::steady_clock::now() < deadline) {
            const std::uint64_t word = latest->timecode_word.load(std::memory_order_acquire);
            const std::uint64_t arrival = latest->arrival_us.load(std::memory_order_relaxed);
            if (arrival != last_arrival && arrival != 0) {
                last_arrival = arrival;
                const Timecode tc = Timecode::from_word(word);
                const std::uint64_t n = (tc.hours * 3600ULL + tc.minutes * 60ULL + tc.seconds) * 250 + tc.frames;
                if (n < sent_us.size() && sent_us[n] != 0 && n > 100)  // after the start-up
                    latency_us.push_back(static_cast<std::int64_t>(arrival) - static_cast<std::int64_t>(sent_us[n]));
                if (n >= COUNT + 99) break;
            }
            std::this_thread::sleep_for(100us);
        }
        std::sort(latency_us.begin(), latency_us.end());
        if (latency_us.empty()) {
            state.SkipWithError("no samples");
            return;
        }
        state.counters["samples"] = static_cast<double>(latency_us.size());
        state.counters["median_us"] = static_cast<double>(latency_us[latency_us.size() / 2]);
        state.counters["p99_us"] = static_cast<double>(latency_us[latency_us.size() * 99 / 100]);
        state.counters["max_us"] = static_cast<double>(latency_us.back());
    }
}
BENCHMARK(BM_ArrivalToRecord)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace riduridiz

BENCHMARK_MAIN();
