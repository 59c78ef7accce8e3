/*
 * Builds and reads RIFF/WAVE files holding 32-bit float samples. encode_float_wav lays out the
 * whole file in memory with the put helpers, and write_file_atomically hands such bytes to
 * replace_file_contents. read_float_wav walks the chunks of a file and returns at the first data
 * chunk that follows a usable format chunk.
 */
#include "wav_file.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/file_replace.h"

namespace riduridiz::tool {

namespace {

// WAV numbers are little-endian; shifting gives that order whatever the host's own is.
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The array type accepts just four-character literals plus their terminator, which is not written.
void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

std::uint32_t get_u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t get_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

std::vector<std::uint8_t> encode_float_wav(std::uint32_t sample_rate, std::uint16_t channels,
                                           std::span<const float> samples) {
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples.size() * 4);
    std::vector<std::uint8_t> out;
    // 58 header bytes: 12 for RIFF and WAVE, 26 for the format chunk, 12 for the fact chunk and 8
    // for the data chunk's head.
    out.reserve(58 + data_bytes);
    put_tag(out, "RIFF");
    // The RIFF size leaves out its own tag and size field, hence 58 - 8 = 50.
    put_u32(out, 50 + data_bytes);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    // 18 is the basic 16 bytes plus a two-byte extension length, written below as 0.
    put_u32(out, 18);
    put_u16(out, 3);  // IEEE float
    put_u16(out, channels);
    put_u32(out, sample_rate);
    // Bytes per second, then bytes per frame: 48000 Hz stereo gives 384000 and 8.
    put_u32(out, sample_rate * channels * 4);
    put_u16(out, static_cast<std::uint16_t>(channels * 4));
    put_u16(out, 32);
    put_u16(out, 0);
    put_tag(out, "fact");
    put_u32(out, 4);
    // The fact chunk counts samples per channel: 960 stereo values give 480. Zero channels must
    // not reach the division.
    put_u32(out, channels == 0 ? 0 : static_cast<std::uint32_t>(samples.size() / channels));
    put_tag(out, "data");
    put_u32(out, data_bytes);
    for (float s : samples) {
        std::uint32_t bits;
        std::memcpy(&bits, &s, 4);
        put_u32(out, bits);
    }
    return out;
}

Result<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes) {
    if (path.empty()) return Failure(std::string("empty output path"));
    return replace_file_contents(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<WavAudio> read_float_wav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    WavAudio audio;
    bool have_format = false;
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const std::uint32_t size = get_u32(bytes.data() + pos + 4);
        const std::uint8_t* body = bytes.data() + pos + 8;
        // Compared with the bytes that remain, so that a huge size cannot overflow a sum; the loop
        // condition keeps the subtraction from going below zero. A chunk cut short rejects the
        // file.
        if (size > bytes.size() - pos - 8) return std::nullopt;
        // The 16 bytes are needed for the read at body + 14. A shorter format chunk is skipped
        // like an unknown one.
        if (std::memcmp(bytes.data() + pos, "fmt ", 4) == 0 && size >= 16) {
            if (get_u16(body) != 3 || get_u16(body + 14) != 32) return std::nullopt;
            audio.channels = get_u16(body + 2);
            audio.sample_rate = get_u32(body + 4);
            have_format = true;
        } else if (std::memcmp(bytes.data() + pos, "data", 4) == 0 && have_format) {
            // A size that is no multiple of 4 loses its tail: 10 bytes give 2 samples.
            audio.samples.resize(size / 4);
            std::memcpy(audio.samples.data(), body, audio.samples.size() * 4);
            return audio;
        }
        // Chunks start at even offsets, so an odd size has a pad byte after it: size 5 advances 8
        // + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
    return std::nullopt;
}

}  // namespace riduridiz::tool
