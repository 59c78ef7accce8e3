// Checks a recording of a sink's monitor (raw interleaved float32le):
// every channel in MASK carries LTC at the given rate with the expected
// hours and minutes, counting upwards, and every other channel is silent.
// Gaps are allowed (Wine's audio path drops audio on a busy machine); wrong
// timecodes are not, nor a label that is not after its predecessor. Each
// break of the sequence is listed with its place in the recording.
//   riduridiz-ltc-check FILE CHANNELS RATE FPS MASK HOURS MINUTES
// Prints one line per channel; exit status 0 when all hold, 1 otherwise.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ltc_decode.h"

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: riduridiz-ltc-check FILE CHANNELS RATE FPS MASK HOURS MINUTES\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t channels = std::strtoul(argv[2], nullptr, 10);
    const double rate = std::strtod(argv[3], nullptr);
    const unsigned fps = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10));
    const std::uint64_t mask = std::strtoull(argv[5], nullptr, 0);
    const unsigned hours = static_cast<unsigned>(std::strtoul(argv[6], nullptr, 10));
    const unsigned minutes = static_cast<unsigned>(std::strtoul(argv[7], nullptr, 10));
    if (channels == 0 || bytes.size() < channels * sizeof(float)) {
        std::printf("recording too short: %zu bytes\n", bytes.size());
        return 1;
    }
    const std::size_t frames = bytes.size() / (channels * sizeof(float));
    const auto* samples = reinterpret_cast<const float*>(bytes.data());

    bool ok = true;
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<float> mono(frames);
        for (std::size_t i = 0; i < frames; ++i) mono[i] = samples[i * channels + c];
        if (!(mask >> c & 1)) {
            std::size_t loud = 0;
            for (float s : mono) loud += s != 0.0f;
            std::printf("channel %zu: %zu non-zero samples (want silence)\n", c, loud);
            ok &= loud == 0;
            continue;
        }
        const auto decoded = riduridiz::test::decode_ltc(mono, rate, fps);
        std::size_t wrong = 0, backwards = 0;
        long previous = -1;
        for (const auto& f : decoded) {
            const auto& t = f.timecode;
            if (t.hours != hours || t.minutes != minutes || t.frames >= fps || f.reverse) ++wrong;
            const long index = (static_cast<long>(t.seconds) * fps) + t.frames;
            if (index <= previous) ++backwards;
            previous = index;
        }
        const double seconds = static_cast<double>(frames) / rate;
        // Timecode that began within 3 s of the relay's first label, with
        // at least 1.5 s of frames decoded over at least 1.5 s. How many
        // frames Wine's audio path drops on a busy machine (gaps of 25 ms to
        // nearly a second were seen) is not the program's; that every frame
        // heard carries a right label, in order, is.
        const char* short_of = nullptr;
        if (decoded.empty()) {
            short_of = "no timecode";
        } else {
            const auto index_of = [fps](const riduridiz::Timecode& t) { return static_cast<long>(t.seconds) * static_cast<long>(fps) + t.frames; };
            const long span = index_of(decoded.back().timecode) - index_of(decoded.front().timecode) + 1;
            const auto needed = static_cast<long>(fps) * 3 / 2;
            if (index_of(decoded.front().timecode) > static_cast<long>(fps) * 3) short_of = "the first label is more than 3 s in";
            else if (span < needed) short_of = "less than 1.5 s of labels";
            else if (static_cast<long>(decoded.size()) < needed) short_of = "less than 1.5 s of frames decoded";
        }
        std::printf("channel %zu: %zu frames decoded over %.2f s, %zu wrong, %zu out of order, %zu gaps", c,
                    decoded.size(), seconds, wrong, backwards,
                    riduridiz::test::count_discontinuities(decoded, static_cast<std::uint8_t>(fps)));
        if (!decoded.empty()) {
            const auto& a = decoded.front();
            const auto& b = decoded.back();
            std::printf(", %02u:%02u:%02u:%02u at %.3f s to %02u:%02u:%02u:%02u at %.3f s", a.timecode.hours,
                        a.timecode.minutes, a.timecode.seconds, a.timecode.frames, a.start_sample / rate,
                        b.timecode.hours, b.timecode.minutes, b.timecode.seconds, b.timecode.frames,
                        b.start_sample / rate);
        }
        if (short_of != nullptr) std::printf(" (not enough: %s)", short_of);
        std::printf("\n");
        // Every break of the sequence with where it lies in the recording:
        // the labels' step against the audio's (in frame periods) tells a
        // label jump of the output (audio one frame on) from audio that the
        // playback path dropped or played twice (the audio's step is off).
        for (std::size_t i = 1; i < decoded.size(); ++i) {
            const auto& a = decoded[i - 1];
            const auto& b = decoded[i];
            riduridiz::Timecode expected = a.timecode;
            expected.advance(static_cast<std::uint8_t>(fps));
            if (expected == b.timecode) continue;
            const long label_step = (static_cast<long>(b.timecode.seconds) - a.timecode.seconds) * static_cast<long>(fps) +
                                    (static_cast<long>(b.timecode.frames) - a.timecode.frames);
            std::printf("  break at %.3f s: %02u:%02u:%02u:%02u -> %02u:%02u:%02u:%02u, labels %+ld frames, audio %+.2f frames\n",
                        b.start_sample / rate, a.timecode.hours, a.timecode.minutes, a.timecode.seconds,
                        a.timecode.frames, b.timecode.hours, b.timecode.minutes, b.timecode.seconds, b.timecode.frames,
                        label_step, static_cast<double>(b.start_sample - a.start_sample) * fps / rate);
        }
        ok &= short_of == nullptr && wrong == 0 && backwards == 0;
    }
    return ok ? 0 : 1;
}
