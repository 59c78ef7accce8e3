// OutputRenderer::render for a 10 ms buffer at 48 kHz (2 and 8 channels) in
// steady state, against LtcGenerator::fill alone for the same samples, and
// the heap allocations render makes in steady state.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "audio/output_renderer.h"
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
// Medians of several runs: the machine may be busy with other work.
BENCHMARK(BM_Render)->Arg(2)->Arg(8)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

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
BENCHMARK(BM_Fill)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
            std::string name = run.run_name.str();
            name = name.substr(0, name.find("/repeats:"));
            times[name] = run.GetAdjustedCPUTime();  // CPU time: steadier on a shared machine
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double fill = reporter.times["BM_Fill"];
    for (const char* channels : {"2", "8"}) {
        const double render = reporter.times[std::string("BM_Render/") + channels];
        if (fill > 0 && render > 0)
            std::printf("render, %s channels: %.0f ns CPU per 10 ms buffer (median); fill alone: %.0f ns; ratio %.2f (target <= 1.5)\n",
                        channels, render, fill, render / fill);
    }
    std::printf("heap allocations in steady-state render: %llu (target 0)\n",
                static_cast<unsigned long long>(render_allocations));
    benchmark::Shutdown();
    return 0;
}
