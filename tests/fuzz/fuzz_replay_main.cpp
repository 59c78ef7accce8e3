// Runs a fuzz target without libFuzzer, as a bounded, deterministic test:
// every seed as it is, then mutations of the seeds (byte flips, cuts,
// splices and dictionary tokens), plus any files named on the command line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Provided by the target's seed file.
extern const std::vector<std::string> FUZZ_SEEDS;
extern const std::vector<std::string> FUZZ_DICTIONARY;

namespace {

void run_one(const std::string& input) {
    // A private copy, so that reading past the end shows up in the sanitizer builds.
    std::vector<std::uint8_t> copy(input.begin(), input.end());
    LLVMFuzzerTestOneInput(copy.data(), copy.size());
}

std::string mutate(std::string s, std::mt19937_64& random) {
    const int steps = 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < steps; ++k) {
        const auto pos = s.empty() ? 0 : random() % (s.size() + 1);
        switch (random() % 6) {
            case 0:  // flip a byte
                if (!s.empty()) s[pos % s.size()] = static_cast<char>(random());
                break;
            case 1:  // delete a run
                if (!s.empty()) s.erase(pos % s.size(), 1 + random() % 4);
                break;
            case 2:  // insert a random byte
                s.insert(s.begin() + static_cast<long>(pos), static_cast<char>(random()));
                break;
            case 3:  // insert a token
                s.insert(pos, FUZZ_DICTIONARY[random() % FUZZ_DICTIONARY.size()]);
                break;
            case 4:  // splice in part of another seed
            {
                const auto& other = FUZZ_SEEDS[random() % FUZZ_SEEDS.size()];
                const auto from = other.empty() ? 0 : random() % other.size();
                s.insert(pos, other.substr(from, random() % 16));
                break;
            }
            default:  // cut the end
                s.resize(pos);
        }
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    long iterations = 100000;
    if (const char* n = std::getenv("FUZZ_ITERATIONS")) iterations = std::atol(n);
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        run_one(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    for (const auto& seed : FUZZ_SEEDS) run_one(seed);
    std::mt19937_64 random(20261215);
    std::string current = FUZZ_SEEDS[0];
    for (long i = 0; i < iterations; ++i) {
        if (random() % 2 == 0) current = FUZZ_SEEDS[random() % FUZZ_SEEDS.size()];
        current = mutate(current, random);
        if (current.size() > 4096) current.resize(4096);
        run_one(current);
    }
    std::printf("%ld mutated inputs and %zu seeds ran\n", iterations, FUZZ_SEEDS.size());
    return 0;
}
