// OutputRenderer::render for a 10 ms buffer at 48 kHz (2 and 8 channels) in
// steady state, against LtcGenerator::fill alone for the same samples, and
// the heap allocations render makes in steady state. The ratio comes from
// render and fill timed in alternating batches (thread CPU time), which
// holds steady on a busy machine where separate runs do not.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "alloc_counter.h"
#include "output/output_renderer.h"

namespace {

using riduridiz::LatestTimecode;
using riduridiz::LtcGenerator;
using riduridiz::OutputControls;
using riduridiz::OutputRenderer;
using riduridiz::Timecode;

constexpr double RATE = 48000;
constexpr std::uint8_t FPS = 25;
constexpr std::size_t FRAMES = 480;  // 10 ms

std::uint64_t render_allocations = 0;

std::uint64_t virtual_now_us = 0;
std::uint64_t virtual_clock() { return virtual_now_us; }

// A device that plays each buffer 20 ms after it is asked for, and a relay
// whose clock is the process clock plus 10 h, sending each frame as its
// clock begins it: one arrival every four buffers, on a virtual clock.
struct Feed {
    std::shared_ptr<LatestTimecode> latest;
    std::size_t played = 0;  // frames of audio so far
    Timecode tc{10, 0, 0, 0};
    std::uint64_t next_label_us = 1'000'000;
    riduridiz::audio::OutputTiming timing{true, 0.0, RATE / 1e6, 1, 0.0};

    explicit Feed(std::shared_ptr<LatestTimecode> cell) : latest(std::move(cell)) {}
    // Before each buffer: the clock, the arrivals due and the buffer's timing.
    const riduridiz::audio::OutputTiming& next() {
        virtual_now_us = 1'000'000 + static_cast<std::uint64_t>(static_cast<double>(played) / (RATE / 1e6));
        while (next_label_us <= virtual_now_us) {
            latest->record_received_at(tc.hours, tc.minutes, tc.seconds, tc.frames, FPS, next_label_us);
            tc.advance(FPS);
            next_label_us += 40'000;
        }
        timing.first_frame_us = static_cast<double>(virtual_now_us) + 20'000;
        played += FRAMES;
        return timing;
    }
};

// One buffer per iteration; the timecode arrives in step with the audio,
// one frame every four buffers, as from a live relay.
void BM_Render(benchmark::State& state) {
    const auto channels = static_cast<std::size_t>(state.range(0));
    auto latest = std::make_shared<LatestTimecode>();
    const auto controls = OutputControls::create(false, 0.9f, 0b11);
    OutputRenderer renderer(latest, controls, RATE, channels);
    renderer.set_clock(&virtual_clock);
    std::vector<float> out(FRAMES * channels);
    Feed feed(latest);
    // The generator, the mono buffer and the first frames.
    for (int i = 0; i < 10; ++i) renderer.render(out, feed.next());
    const auto before = riduridiz::bench::allocation_count();
    for (auto _ : state) {
        renderer.render(out, feed.next());
        benchmark::DoNotOptimize(out.data());
    }
    render_allocations += riduridiz::bench::allocation_count() - before;
}
BENCHMARK(BM_Render)->Arg(2)->Arg(8)->Unit(benchmark::kNanosecond);

// The generator's fill alone for the same 480 mono samples per buffer.
void BM_Fill(benchmark::State& state) {
    auto generator = LtcGenerator::create(RATE, FPS);
    generator->jam({10, 0, 0, 0});
    std::vector<float> mono(FRAMES);
    for (auto _ : state) {
        generator->fill(mono);
        benchmark::DoNotOptimize(mono.data());
    }
}
BENCHMARK(BM_Fill)->Unit(benchmark::kNanosecond);

// Thread CPU time in nanoseconds: preemption by other work on a shared
// machine does not count.
double thread_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

struct Paired {
    double render_ns;
    double fill_ns;
};

// Render and fill measured in alternating batches of 64 buffers, so that
// both see the same machine; medians of 400 batch pairs.
Paired paired_measurement(std::size_t channels) {
    auto latest = std::make_shared<LatestTimecode>();
    const auto controls = OutputControls::create(false, 0.9f, 0b11);
    OutputRenderer renderer(latest, controls, RATE, channels);
    renderer.set_clock(&virtual_clock);
    std::vector<float> out(FRAMES * channels);
    Feed feed(latest);
    for (int i = 0; i < 10; ++i) renderer.render(out, feed.next());

    auto generator = LtcGenerator::create(RATE, FPS);
    generator->jam({10, 0, 0, 0});
    std::vector<float> mono(FRAMES);

    constexpr int BATCH = 64;
    std::vector<double> render_times, fill_times;
    for (int pair = 0; pair < 400; ++pair) {
        double start = thread_ns();
        for (int k = 0; k < BATCH; ++k) {
            renderer.render(out, feed.next());
            benchmark::DoNotOptimize(out.data());
        }
        render_times.push_back((thread_ns() - start) / BATCH);
        start = thread_ns();
        for (int k = 0; k < BATCH; ++k) {
            generator->fill(mono);
            benchmark::DoNotOptimize(mono.data());
        }
        fill_times.push_back((thread_ns() - start) / BATCH);
    }
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    return {median(render_times), median(fill_times)};
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const std::size_t channels : {std::size_t{2}, std::size_t{8}}) {
        const auto [render, fill] = paired_measurement(channels);
        std::printf("render, %zu channels: %.0f ns per 10 ms buffer at 48 kHz; fill alone: %.0f ns; ratio %.2f "
                    "(target <= 1.5)\n",
                    channels, render, fill, render / fill);
    }
    std::printf("heap allocations in steady-state render: %llu (target 0)\n",
                static_cast<unsigned long long>(render_allocations));
    benchmark::Shutdown();
    return 0;
}
