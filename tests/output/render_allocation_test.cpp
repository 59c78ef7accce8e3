// OutputRenderer::render allocates nothing in steady state. Global operator
// new is counted in this test program only.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "output/output_renderer.h"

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

std::uint64_t now_us = 0;
std::uint64_t virtual_clock() { return now_us; }

TEST(RenderAllocations, NoneInOneThousandSteadyStateRenders) {
    for (const std::size_t channels : {2u, 8u}) {
        auto latest = std::make_shared<LatestTimecode>();
        const auto controls = OutputControls::create(false, 0.8f, 0b101);
        OutputRenderer renderer(latest, controls, 48000, channels);
        renderer.set_clock(&virtual_clock);
        std::vector<float> out(480 * channels);
        // A device that plays each callback's first frame 20 ms after it
        // runs, and a relay whose clock is the process clock plus 10 h.
        now_us = 1'000'000;
        audio::OutputTiming timing;
        timing.known = true;
        timing.frames_per_us = 0.048;
        timing.epoch = 1;
        std::size_t played = 0;  // frames of audio so far
        Timecode tc{10, 0, 0, 0};
        std::uint64_t next_label_us = now_us;
        auto step = [&](std::size_t samples) {
            while (next_label_us <= now_us) {
                latest->record_received_at(tc.hours, tc.minutes, tc.seconds, tc.frames, 25.0, next_label_us);
                tc.advance(25);
                next_label_us += 40'000;
            }
            timing.first_frame_us = 1'020'000.0 + static_cast<double>(played) / 0.048;
            renderer.render(std::span<float>(out).first(samples), timing);
            played += samples / channels;
            now_us = 1'000'000 + static_cast<std::uint64_t>(static_cast<double>(played) / 0.048);
        };
        for (int i = 0; i < 20; ++i) step(out.size());  // first callbacks: generator, mono buffer, first frame
        ASSERT_NE(renderer.generator(), nullptr);
        const std::uint64_t before = allocations.load();
        for (int i = 0; i < 1000; ++i) {
            // Odd small buffers and a mute toggle in between: all of it
            // steady state.
            if (i == 500) controls.swap_muted(true);
            if (i == 600) controls.swap_muted(false);
            step(i % 10 == 0 ? 7 : out.size());
        }
        EXPECT_EQ(allocations.load() - before, 0u) << channels << " channels";
        EXPECT_GT(renderer.counters().frames.load(), 200u);
        EXPECT_EQ(renderer.counters().jumps.load(), 0u);
    }
}

}  // namespace
}  // namespace riduridiz
