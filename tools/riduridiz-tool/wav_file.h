// 32-bit float WAV files: written by the tool, read back by tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace riduridiz::tool {

struct WavAudio {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::vector<float> samples;  // interleaved
};

// Serialises float samples as a RIFF/WAVE file (IEEE float, format 3).
std::vector<std::uint8_t> encode_float_wav(std::uint32_t sample_rate, std::uint16_t channels,
                                           std::span<const float> samples);

// Writes the file whole or not at all (replace_file_contents): on failure
// nothing is left behind, and the reason is given.
Result<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes);

// Reads a float-32 WAV file; nothing if it is not one.
std::optional<WavAudio> read_float_wav(const std::filesystem::path& path);

}  // namespace riduridiz::tool
