// What the timecode ticker costs by itself: the real ticker task on a task
// runtime of one thread, with a timecode arriving every 40 ms as from a relay
// at 25 fps, then with no relay at all; and, for comparison, a bare thread
// that sleeps to every 4 ms step, the cost of a ticker that wakes at every
// step. On a virtual machine most of the cost is the wake-up itself; the
// figures are the floor the ticker sets for the program's CPU use.
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "timecode/latest_timecode.h"
#include "timecode/timecode_ticker.h"

namespace {

double thread_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long thread_wakeups() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

double seconds_from_environment() {
    const char* text = std::getenv("RIDURIDIZ_BENCH_SECONDS");
    const double value = text != nullptr ? std::atof(text) : 0.0;
    return value > 0.0 ? value : 10.0;
}

void report(const char* what, double cpu_s, long wakeups, double wall_s) {
    std::printf("  %s: %.2f %% of one core, %.0f wake-ups/s, %.1f us per wake-up\n", what, 100.0 * cpu_s / wall_s,
                wakeups / wall_s, wakeups > 0 ? 1e6 * cpu_s / static_cast<double>(wakeups) : 0.0);
}

// The ticker alone on a runtime thread for the given time; with a relay, a
// timecode is stored every 40 ms from another thread, as the relay link does.
void run_ticker(const char* what, std::chrono::steady_clock::duration length, double seconds, bool relay) {
    using namespace std::chrono;
    auto cell = std::make_shared<riduridiz::LatestTimecode>();
    asio::io_context io(1);
    auto ticker = std::make_shared<riduridiz::TimecodeTicker>(cell);
    asio::co_spawn(io, riduridiz::run_timecode_ticker(ticker), asio::detached);
    std::atomic<double> cpu{0.0};
    std::atomic<long> wakeups{0};
    asio::steady_timer stop(io, length);
    stop.async_wait([&](std::error_code) {
        cpu = thread_cpu_seconds();
        wakeups = thread_wakeups();
        io.stop();
    });
    double cpu0 = 0.0;
    long wakeups0 = 0;
    std::thread worker([&] {
        cpu0 = thread_cpu_seconds();
        wakeups0 = thread_wakeups();
        io.run();
    });
    const auto start = steady_clock::now();
    for (int frame = 0; relay && steady_clock::now() - start < length; ++frame) {
        cell->record_received(1, 0, static_cast<std::uint8_t>(frame / 25 % 60), static_cast<std::uint8_t>(frame % 25),
                              25);
        ticker->arrival_recorded();
        std::this_thread::sleep_until(start + milliseconds(40) * (frame + 1));
    }
    worker.join();
    report(what, cpu.load() - cpu0, wakeups.load() - wakeups0, seconds);
}

}  // namespace

int main() {
    using namespace std::chrono;
    const double seconds = seconds_from_environment();
    const auto length = duration_cast<steady_clock::duration>(duration<double>(seconds));

    std::printf("CPU time and wake-ups of the thread that runs each, over %.0f s (a step every 4 ms is 250/s):\n",
                seconds);
    run_ticker("timecode ticker, a timecode every 40 ms at 25 fps", length, seconds, true);
    run_ticker("timecode ticker, nothing received", length, seconds, false);

    // A bare 4 ms sleep loop: the cost of the wake-ups alone.
    {
        const double cpu0 = thread_cpu_seconds();
        const long wakeups0 = thread_wakeups();
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        const long steps = static_cast<long>(seconds * 250.0);
        for (long i = 0; i < steps; ++i) {
            next.tv_nsec += 4'000'000;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        report("bare thread sleeping to every 4 ms step", thread_cpu_seconds() - cpu0, thread_wakeups() - wakeups0,
               seconds);
    }
    return 0;
}
