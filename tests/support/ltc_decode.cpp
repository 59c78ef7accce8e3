#include "ltc_decode.h"

#include <algorithm>
#include <memory>

#include <ltc.h>

namespace riduridiz::test {

std::vector<DecodedFrame> decode_ltc(std::span<const float> samples, double sample_rate, double fps) {
    const int apv = static_cast<int>(sample_rate / fps);
    std::unique_ptr<LTCDecoder, void (*)(LTCDecoder*)> decoder(ltc_decoder_create(apv, 64),
                                                               [](LTCDecoder* d) { ltc_decoder_free(d); });
    std::vector<DecodedFrame> out;
    std::vector<float> chunk;
    const std::size_t step = 1024;
    for (std::size_t pos = 0; pos < samples.size(); pos += step) {
        const std::size_t n = std::min(step, samples.size() - pos);
        chunk.assign(samples.begin() + pos, samples.begin() + pos + n);
        for (float& s : chunk) s = std::clamp(s, -1.0f, 1.0f);
        ltc_decoder_write_float(decoder.get(), chunk.data(), n, static_cast<ltc_off_t>(pos));
        LTCFrameExt frame;
        while (ltc_decoder_read(decoder.get(), &frame)) {
            SMPTETimecode st;
            ltc_frame_to_time(&st, &frame.ltc, 0);
            out.push_back({Timecode{st.hours, st.mins, st.secs, st.frame}, frame.off_start, frame.reverse != 0});
        }
    }
    return out;
}

std::size_t count_discontinuities(const std::vector<DecodedFrame>& frames, std::uint8_t fps) {
    std::size_t breaks = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        Timecode expected = frames[i - 1].timecode;
        expected.advance(fps);
        if (!(expected == frames[i].timecode)) ++breaks;
    }
    return breaks;
}

}  // namespace riduridiz::test
