// OutputRenderer::render allocates nothing in steady state. Global operator
// new is counted in this test program only.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "output/output_renderer.h"
#include "timecode/process_clock.h"

namespace {
std::atomic<std::uint64_t> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace riduridiz {
namespace {

TEST(RenderAllocations, NoneInOneThousandSteadyStateRenders) {
    // Start the process clock well before the first arrival stamp.
    while (process_micros() < 1000) {
    }
    for (const std::size_t channels : {2u, 8u}) {
        auto latest = std::make_shared<LatestTimecode>();
        const auto controls = OutputControls::create(false, 0.8f, 0b101);
        OutputRenderer renderer(latest, controls, 48000, channels);
        std::vector<float> out(480 * channels);
        Timecode tc{10, 0, 0, 0};
        latest->record_received(tc.hours, tc.minutes, tc.seconds, tc.frames, 25.0);
        renderer.render(out);  // first callback: generator and mono buffer
        ASSERT_NE(renderer.generator(), nullptr);
        std::uint64_t before = allocations.load();
        std::size_t played = 480;  // frames of audio so far
        std::size_t fed = 0;       // LTC frames received after the first
        for (int i = 0; i < 1000; ++i) {
            // The timecode arrives in step with the audio (one frame per
            // 1920 samples at 48 kHz); odd small buffers and a mute toggle
            // in between: all of it steady state.
            while (played >= (fed + 1) * 1920) {
                tc.advance(25);
                ++fed;
                latest->record_received(tc.hours, tc.minutes, tc.seconds, tc.frames, 25.0);
            }
            if (i == 500) controls.swap_muted(true);
            if (i == 600) controls.swap_muted(false);
            const std::size_t samples = i % 10 == 0 ? 7 : out.size();
            renderer.render(std::span<float>(out).first(samples));
            played += samples / channels;
        }
        EXPECT_EQ(allocations.load() - before, 0u) << channels << " channels";
        ASSERT_NE(renderer.generator(), nullptr);
    }
}

}  // namespace
}  // namespace riduridiz
