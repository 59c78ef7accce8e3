// Per-datagram cost of the receive path: classify the 32-byte array-form
// envelope datagram, decode its Envelope and the TimecodePayload inside,
// with the heap allocations that takes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <variant>
#include <vector>

#include "alloc_counter.h"
#include "relay/wire/wire_format.h"

namespace {

using namespace riduridiz::wire;

// Built once before main and only read afterwards, so its own heap storage is not part of the
// counts that receive() takes.
const std::vector<std::uint8_t> DATAGRAM = {
    0x01, 0x95, 0xa8, 0x74, 0x69, 0x6d, 0x65, 0x63, 0x6f, 0x64, 0x65, 0xc4, 0x00, 0x01, 0x00, 0xc4,
    0x0f, 0x96, 0x01, 0x02, 0x03, 0x04, 0x00, 0xcb, 0x40, 0x39, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

const std::vector<std::uint8_t> DATAGRAM_MAP = {
    0x01, 0x85, 0xa4, 0x54, 0x79, 0x70, 0x65, 0xa8, 0x74, 0x69, 0x6d, 0x65, 0x63, 0x6f, 0x64,
    0x65, 0xa4, 0x48, 0x61, 0x73, 0x68, 0xc4, 0x00, 0xa5, 0x54, 0x6f, 0x74, 0x61, 0x6c, 0x01,
    0xa5, 0x4f, 0x72, 0x64, 0x65, 0x72, 0x00, 0xa4, 0x44, 0x61, 0x74, 0x61, 0xc4, 0x0f, 0x96,
    0x01, 0x02, 0x03, 0x04, 0x00, 0xcb, 0x40, 0x39, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Both benchmarks share this body, so their figures differ only by the datagram passed in. The
// envelope body is a view into that datagram, which must therefore stay alive and unchanged
// through the loop.
void receive(benchmark::State& state, const std::vector<std::uint8_t>& datagram) {
    std::uint64_t allocations = 0;
    std::uint64_t datagrams = 0;
    for (auto _ : state) {
        // Taken anew in each iteration, so that the difference read after decoding covers this
        // datagram alone and leaves out what the benchmark library allocates between iterations.
        const auto before = riduridiz::bench::allocation_count();
        const Datagram d = classify_datagram(datagram);
        const auto* body = std::get_if<EnvelopeBody>(&d);
        auto env = decode_envelope(body->bytes);
        if (!env || !env->is_timecode()) state.SkipWithError("envelope");
        auto payload = decode_timecode_payload(env->data);
        if (!payload) state.SkipWithError("payload");
        // Without a visible use of the result the optimiser could drop the decoding that is being
        // timed.
        benchmark::DoNotOptimize(payload->fps);
        allocations += riduridiz::bench::allocation_count() - before;
        ++datagrams;
    }
    // Divided as doubles to keep the fraction: 3 allocations over 2 datagrams give 1.5, where
    // integer division would give 1.
    state.counters["allocs_per_datagram"] = static_cast<double>(allocations) / static_cast<double>(datagrams);
}

void BM_ReceiveTimecodeDatagram(benchmark::State& state) { receive(state, DATAGRAM); }
BENCHMARK(BM_ReceiveTimecodeDatagram);

void BM_ReceiveTimecodeDatagramMapForm(benchmark::State& state) { receive(state, DATAGRAM_MAP); }
BENCHMARK(BM_ReceiveTimecodeDatagramMapForm);

}  // namespace
BENCHMARK_MAIN();
