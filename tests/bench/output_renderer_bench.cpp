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
#include "timecode/process_clock.h"

namespace {

using riduridiz::LatestTimecode;
using riduridiz::LtcGenerator;
using riduridiz::OutputControls;
using riduridiz::OutputRenderer;
using riduridiz::Timecode;

constexpr double RATE = 48000;
constexpr std::uint8_t FPS = 25;
constexpr std::size_t FRAMES = 480;  // 10 ms
constexpr std::size_t SAMPLES_PER_LTC_FRAME = 1920;

std::uint64_t render_allocations = 0;

// One buffer per iteration; the timecode arrives in step with the audio,
// one frame every four buffers, as from a live relay.
void BM_Render(benchmark::State& state) {
    const auto channels = static_cast<std::size_t>(state.range(0));
    while (riduridiz::process_micros() < 1000) {
    }
    auto latest = std::make_shared<LatestTimecode>();
    const auto controls = OutputControls::create(false, 0.9f, 0b11);
    OutputRenderer renderer(latest, controls, RATE, channels);
    std::vector<float> out(FRAMES * channels);
    Timecode tc{10, 0, 0, 0};
    latest->record_received(tc.hours, tc.minutes, tc.seconds, tc.frames, FPS);
    renderer.render(out);  // creates the generator and the mono buffer
    std::size_t played = FRAMES;
    std::size_t fed = 0;
    const auto before = riduridiz::bench::allocation_count();
    for (auto _ : state) {
        if (played >= (fed + 1) * SAMPLES_PER_LTC_FRAME) {
            tc.advance(FPS);
            ++fed;
            latest->record_received(tc.hours, tc.minutes, tc.seconds, tc.frames, FPS);
        }
        renderer.render(out);
        benchmark::DoNotOptimize(out.data());
        played += FRAMES;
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
    std::vector<float> out(FRAMES * channels);
    Timecode tc{10, 0, 0, 0};
    latest->record_received(tc.hours, tc.minutes, tc.seconds, tc.frames, FPS);
    renderer.render(out);
    std::size_t played = FRAMES;
    std::size_t fed = 0;

    auto generator = LtcGenerator::create(RATE, FPS);
    generator->jam({10, 0, 0, 0});
    std::vector<float> mono(FRAMES);

    constexpr int BATCH = 64;
    std::vector<double> render_times, fill_times;
    for (int pair = 0; pair < 400; ++pair) {
        double start = thread_ns();
        for (int k = 0; k < BATCH; ++k) {
            if (played >= (fed + 1) * SAMPLES_PER_LTC_FRAME) {
                tc.advance(FPS);
                ++fed;
                latest->record_received(tc.hours, tc.minutes, tc.seconds, tc.frames, FPS);
            }
            renderer.render(out);
            benchmark::DoNotOptimize(out.data());
            played += FRAMES;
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
    while (riduridiz::process_micros() < 1000) {
    }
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
