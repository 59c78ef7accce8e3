// Replays the wire seed corpus and a bounded number of random mutations of
// it through the fuzz checks, in every build (the sanitizer builds too),
// whether or not a libFuzzer toolchain is available.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "wire_fuzz_check.h"

namespace riduridiz::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> load_seeds() {
    std::vector<Bytes> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(WIRE_SEED_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

// Bytes that steer a MessagePack reader: markers of every family, limits.
constexpr std::uint8_t INTERESTING[] = {0x00, 0x01, 0x7f, 0x80, 0x85, 0x8f, 0x90, 0x95, 0x9f, 0xa0, 0xbf,
                                        0xc0, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc9, 0xca, 0xcb,
                                        0xcc, 0xcd, 0xcf, 0xd0, 0xd3, 0xd4, 0xd8, 0xd9, 0xdb, 0xdc, 0xdd,
                                        0xde, 0xdf, 0xe0, 0xff};

Bytes mutate(const Bytes& base, const std::vector<Bytes>& seeds, std::mt19937& rng) {
    Bytes b = base;
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const std::size_t steps = 1 + pick(4);
    for (std::size_t s = 0; s < steps; ++s) {
        switch (pick(7)) {
        case 0:
            if (!b.empty()) b[pick(b.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
            break;
        case 1:
            if (!b.empty()) b[pick(b.size())] = INTERESTING[pick(std::size(INTERESTING))];
            break;
        case 2: b.insert(b.begin() + static_cast<long>(pick(b.size() + 1)), INTERESTING[pick(std::size(INTERESTING))]); break;
        case 3:
            if (!b.empty()) b.erase(b.begin() + static_cast<long>(pick(b.size())));
            break;
        case 4: b.resize(pick(b.size() + 1)); break;
        case 5: {  // splice the tail of another seed
            const Bytes& other = seeds[pick(seeds.size())];
            const std::size_t at = pick(b.size() + 1);
            b.resize(at);
            b.insert(b.end(), other.begin() + static_cast<long>(pick(other.size() + 1)), other.end());
            break;
        }
        default:
            if (!b.empty()) b[pick(b.size())] = static_cast<std::uint8_t>(pick(256));
            break;
        }
    }
    return b;
}

TEST(WireReplay, SeedsAndBoundedRandomMutations) {
    const auto seeds = load_seeds();
    ASSERT_GE(seeds.size(), 10u);
    for (const auto& seed : seeds) check_wire_input(seed);
    check_wire_input({});

    std::mt19937 rng(20261215);
    constexpr int ITERATIONS = 200'000;
    for (int i = 0; i < ITERATIONS; ++i) {
        const Bytes input = mutate(seeds[static_cast<std::size_t>(i) % seeds.size()], seeds, rng);
        check_wire_input(input);
    }
}

TEST(WireReplay, DeepAndHugeInputs) {
    // Deep nesting at the record level, under keys, inside "Hash"; huge
    // length prefixes with nothing behind them.
    std::vector<Bytes> inputs;
    for (const std::uint8_t container : {0x91, 0x81, 0xd4}) {
        Bytes deep(200'000, container);
        inputs.push_back(deep);
        deep.insert(deep.begin(), {0x01, 0x81, 0xa1, 0x56});
        inputs.push_back(deep);
    }
    for (const std::uint8_t marker : {0xc6, 0xc9, 0xdb, 0xdd, 0xdf}) {
        inputs.push_back({0x01, 0x95, marker, 0xff, 0xff, 0xff, 0xff});
        inputs.push_back({0x01, 0x81, 0xa1, 0x56, marker, 0xff, 0xff, 0xff, 0xff, 0x00});
    }
    for (const auto& input : inputs) check_wire_input(input);
}

}  // namespace
}  // namespace riduridiz::fuzz
