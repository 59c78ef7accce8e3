/*
 * Renders a stretch of LTC into memory and writes it as a mono float WAV file. The arguments are
 * checked first, then the generator is created for the rate and frame rate, set to the start
 * timecode with jam(), and asked for samples in chunks of uneven size, as a sound device would
 * ask. Encoding and writing come last, so a refused argument or encoder leaves the output path
 * untouched.
 */
#include "ltc_command.h"

#include "arguments.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "ltc/ltc_generator.h"
#include "timecode/timecode_text.h"
#include "wav_file.h"

namespace riduridiz::tool {

namespace {

constexpr const char* USAGE =
    "usage: riduridiz-tool ltc [--rate HZ] [--fps N] [--start HH:MM:SS:FF] [--seconds S] OUT.wav";

// Chunk sizes an audio callback might ask for, cycled through so that frame
// boundaries fall at every position within a chunk.
constexpr std::uint32_t CHUNKS[] = {480, 441, 1, 1024, 128, 960, 7, 512, 256, 333};

int fail(const std::string& message) {
    std::cerr << "riduridiz-tool ltc: " << message << "\n";
    return 2;
}

}  // namespace

int run_ltc_command(std::span<const std::string_view> args) {
    std::uint32_t rate = 48000;
    unsigned fps = 25;
    Timecode start{};
    double seconds = 10.0;
    std::string output;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg.starts_with("--")) {
            if (i + 1 >= args.size()) return fail("option " + std::string(arg) + " needs a value");
            const std::string_view value = args[++i];
            if (arg == "--rate") {
                // Read into a wide signed type so that a negative or very large number fails the
                // range check instead of wrapping when it is narrowed to 32 bits.
                long long r = 0;
                if (!parse_number(value, r) || r < 1 || r > 1'000'000)
                    return fail("--rate must be a whole number of Hz from 1 to 1000000, not '" + std::string(value) + "'");
                rate = static_cast<std::uint32_t>(r);
            } else if (arg == "--fps") {
                if (const auto read = read_fps_option(value, fps); !read) return fail(read.error());
            } else if (arg == "--start") {
                if (const auto read = read_start_option(value, start); !read) return fail(read.error());
            } else if (arg == "--seconds") {
                if (const auto read = read_seconds_option(value, seconds); !read) return fail(read.error());
            } else {
                return fail("unknown option " + std::string(arg));
            }
        } else if (output.empty()) {
            output = std::string(arg);
        } else {
            return fail("unexpected argument '" + std::string(arg) + "'");
        }
    }
    if (output.empty()) return fail(std::string("missing output file; ") + USAGE);
    // Checked after the loop because --start and --fps may come in either order. At 25 fps,
    // 00:00:00:24 passes and 00:00:00:25 is refused.
    if (start.frames >= fps)
        return fail("--start frame " + std::to_string(start.frames) + " is not below --fps " + std::to_string(fps));

    auto generator = LtcGenerator::create(static_cast<double>(rate), static_cast<std::uint8_t>(fps));
    if (!generator) return fail("the LTC encoder refused rate " + std::to_string(rate));
    generator->jam(start);

    // Rounded to the nearest whole sample: 2.5 s at 44100 Hz gives 110250.
    const auto total = static_cast<std::size_t>(std::llround(seconds * rate));
    std::vector<float> samples(total);
    std::size_t done = 0;
    for (std::size_t k = 0; done < total; ++k) {
        // The last chunk is cut to what is left. For 1000 samples the calls ask for 480, 441, 1
        // and then 78 rather than 1024, so subspan never runs past the end of the buffer.
        const std::size_t n = std::min<std::size_t>(CHUNKS[k % std::size(CHUNKS)], total - done);
        generator->fill(std::span<float>(samples).subspan(done, n));
        done += n;
    }

    const auto bytes = encode_float_wav(rate, 1, samples);
    if (const auto written = write_file_atomically(output, bytes); !written)
        return fail("cannot write " + output + ": " + written.error());
    return 0;
}

}  // namespace riduridiz::tool
