// LtcGenerator::fill against the bare libltc encoding of the same frames,
// and the heap allocations fill makes in steady state.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <ltc.h>

#include "alloc_counter.h"
#include "ltc/ltc_generator.h"

namespace {

using riduridiz::LtcGenerator;
using riduridiz::Timecode;

constexpr double RATE = 48000;
constexpr std::uint8_t FPS = 25;
constexpr std::size_t SECONDS = 10;
// 480 samples at 48 kHz are 10 ms, so the 10 s of one iteration take 1000 fills.
constexpr std::size_t CHUNK = 480;

// 10 s of audio in 480-sample callbacks.
void BM_GeneratorFill(benchmark::State& state) {
    auto generator = LtcGenerator::create(RATE, FPS);
    std::vector<float> chunk(CHUNK);
    std::uint64_t steady_allocations = 0;
    for (auto _ : state) {
        // Restarts from 01:00:00:00, the label BM_BareLibltc also begins at; whatever this
        // allocates falls before the count.
        generator->jam({1, 0, 0, 0});
        generator->fill(chunk);  // first frame: warm-up, outside the count
        const auto before = riduridiz::bench::allocation_count();
        // Starts at CHUNK because the warm-up fill was the first chunk, which leaves 999 counted
        // fills.
        for (std::size_t done = CHUNK; done < std::size_t(RATE) * SECONDS; done += CHUNK) {
            generator->fill(chunk);
            benchmark::DoNotOptimize(chunk.data());
        }
        steady_allocations += riduridiz::bench::allocation_count() - before;
    }
    // A plain counter: the total over all iterations, not a mean, so even one stray allocation
    // shows.
    state.counters["allocations"] = static_cast<double>(steady_allocations);
}
BENCHMARK(BM_GeneratorFill)->Unit(benchmark::kMillisecond);

// The same 250 frames through libltc alone.
void BM_BareLibltc(benchmark::State& state) {
    LTCEncoder* encoder = ltc_encoder_create(RATE, FPS, LTC_TV_525_60, 0);
    ltc_encoder_set_volume(encoder, 0.0);
    for (auto _ : state) {
        Timecode tc{1, 0, 0, 0};
        // A frame is 48000 / 25 = 1920 samples, so 250 frames make the same 480000 samples as the
        // fills above.
        for (std::size_t f = 0; f < SECONDS * FPS; ++f) {
            SMPTETimecode st{};
            st.hours = tc.hours;
            st.mins = tc.minutes;
            st.secs = tc.seconds;
            st.frame = tc.frames;
            ltc_encoder_set_timecode(encoder, &st);
            ltc_encoder_encode_frame(encoder);
            ltcsnd_sample_t* buffer = nullptr;
            // The last argument flushes the encoder's buffer, so frames do not pile up in it from
            // one pass to the next.
            benchmark::DoNotOptimize(ltc_encoder_get_bufferptr(encoder, &buffer, 1));
            benchmark::DoNotOptimize(buffer);
            tc.advance(FPS);
        }
    }
    ltc_encoder_free(encoder);
}
BENCHMARK(BM_BareLibltc)->Unit(benchmark::kMillisecond);

// Keeps each run's mean time per iteration so main can print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            // In the run's own time unit; both benchmarks must keep the same unit for the ratio to
            // hold. A repeated name keeps its last run.
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
            if (auto it = run.counters.find("allocations"); it != run.counters.end())
                allocations = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    // Stays -1 when no run reported the counter, as 0 is a real result.
    double allocations = -1;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark left out by a filter has no entry; operator[] then gives 0 and no ratio is
    // printed.
    const double fill = reporter.times["BM_GeneratorFill"];
    const double bare = reporter.times["BM_BareLibltc"];
    if (fill > 0 && bare > 0)
        std::printf("ltc fill / bare libltc time ratio: %.3f (target <= 1.25)\n", fill / bare);
    if (reporter.allocations >= 0)
        std::printf("heap allocations in steady-state fill: %.0f (target 0)\n", reporter.allocations);
    benchmark::Shutdown();
    // The targets are only printed; missing them does not change the exit code.
    return 0;
}
