/*
 * Turns LTC audio into labelled frames with libltc and checks how those labels run on.
 * decoder_start_bias() feeds freshly encoded audio with known frame starts through decode_ltc(),
 * so its result holds for the same decoder setup that callers use. The two counters expect the
 * frames in the order decode_ltc() returned them.
 */
#include "ltc_decode.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <ltc.h>

namespace riduridiz::test {

std::vector<DecodedFrame> decode_ltc(std::span<const float> samples, double sample_rate, double fps) {
    // Samples per video frame, 1920 at 48 kHz and 25 fps. It is the decoder's starting estimate;
    // libltc then follows the actual speed.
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
        // Passing pos makes off_start count from the beginning of the whole input instead of from
        // this chunk.
        ltc_decoder_write_float(decoder.get(), chunk.data(), n, static_cast<ltc_off_t>(pos));
        LTCFrameExt frame;
        // Emptied after each chunk, so that frames don't pile up in the decoder's queue of 64.
        while (ltc_decoder_read(decoder.get(), &frame)) {
            SMPTETimecode st;
            ltc_frame_to_time(&st, &frame.ltc, 0);
            out.push_back({Timecode{st.hours, st.mins, st.secs, st.frame}, frame.off_start, frame.reverse != 0});
        }
    }
    return out;
}

double decoder_start_bias(double sample_rate, std::uint8_t fps) {
    std::unique_ptr<LTCEncoder, void (*)(LTCEncoder*)> encoder(
        ltc_encoder_create(sample_rate, fps, fps == 25 ? LTC_TV_625_50 : LTC_TV_525_60, 0),
        [](LTCEncoder* e) { ltc_encoder_free(e); });
    if (!encoder) return 0.0;
    ltc_encoder_set_volume(encoder.get(), 0.0);
    std::vector<float> audio;
    std::vector<std::int64_t> starts;
    SMPTETimecode st{};
    st.hours = 1;
    // Two seconds of labels from 01:00:00:00 on, each with the sample index at which its audio
    // begins.
    for (int n = 0; n < 2 * fps; ++n) {
        st.secs = static_cast<unsigned char>(n / fps);
        st.frame = static_cast<unsigned char>(n % fps);
        ltc_encoder_set_timecode(encoder.get(), &st);
        ltc_encoder_encode_frame(encoder.get());
        ltcsnd_sample_t* buffer = nullptr;
        const int count = ltc_encoder_get_bufferptr(encoder.get(), &buffer, 1);
        starts.push_back(static_cast<std::int64_t>(audio.size()));
        // libltc's samples are unsigned bytes centred on 128, so 128 becomes 0.0 and 0 becomes
        // -1.0.
        for (int i = 0; i < count; ++i) audio.push_back((static_cast<float>(buffer[i]) - 128.0f) / 128.0f);
    }
    double sum = 0;
    std::size_t n = 0;
    for (const auto& f : decode_ltc(audio, sample_rate, fps)) {
        // The label gives back the encoding index: at 25 fps 01:00:01:03 is frame 28. An index
        // beyond the encoded frames is a misread label and is left out of the mean.
        const std::size_t index = std::size_t{f.timecode.seconds} * fps + f.timecode.frames;
        if (index >= starts.size()) continue;
        sum += static_cast<double>(f.start_sample - starts[index]);
        ++n;
    }
    return n == 0 ? 0.0 : sum / static_cast<double>(n);
}

std::size_t count_discontinuities(const std::vector<DecodedFrame>& frames, std::uint8_t fps) {
    std::size_t breaks = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        Timecode expected = frames[i - 1].timecode;
        expected.advance(fps);
        // One wrong label in a good run counts twice, on the way in and on the way out: frames 1,
        // 2, 9, 4 give 2.
        if (!(expected == frames[i].timecode)) ++breaks;
    }
    return breaks;
}

std::size_t adjacent_discontinuities(const std::vector<DecodedFrame>& frames, std::uint8_t fps, double sample_rate) {
    const double per_frame = sample_rate / fps;
    std::size_t breaks = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const double audio = static_cast<double>(frames[i].start_sample - frames[i - 1].start_sample);
        // At 48 kHz and 25 fps a distance of 1440 to 2400 samples counts as adjacent; one missed
        // frame makes it about 3840 and the pair is skipped.
        if (std::abs(audio - per_frame) > per_frame / 4) continue;
        Timecode expected = frames[i - 1].timecode;
        expected.advance(fps);
        if (!(expected == frames[i].timecode)) ++breaks;
    }
    return breaks;
}

}  // namespace riduridiz::test
