#include "timecode_envelopes.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <string_view>

#include "relay/wire/wire_encode.h"

namespace riduridiz::relay_server {

namespace {

// A small MessagePack writer for the map forms (the array form comes from
// the wire encoders).
struct Writer {
    std::vector<std::uint8_t> out;
    void byte(std::uint8_t b) { out.push_back(b); }
    void str(std::string_view s) {  // fixstr / str8
        if (s.size() < 32) byte(static_cast<std::uint8_t>(0xa0 | s.size()));
        else {
            byte(0xd9);
            byte(static_cast<std::uint8_t>(s.size()));
        }
        out.insert(out.end(), s.begin(), s.end());
    }
    void bin(const std::vector<std::uint8_t>& b) {  // bin16 at most here
        if (b.size() < 256) {
            byte(0xc4);
            byte(static_cast<std::uint8_t>(b.size()));
        } else {
            byte(0xc5);
            byte(static_cast<std::uint8_t>(b.size() >> 8));
            byte(static_cast<std::uint8_t>(b.size()));
        }
        out.insert(out.end(), b.begin(), b.end());
    }
    void uint(std::uint8_t v) {
        if (v < 128) byte(v);
        else {
            byte(0xcc);
            byte(v);
        }
    }
    void f64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        byte(0xcb);
        for (int i = 7; i >= 0; --i) byte(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    void map(std::uint8_t n) { byte(static_cast<std::uint8_t>(0x80 | n)); }
};

std::vector<std::uint8_t> payload_map(const Timecode& tc, double fps) {
    Writer w;
    w.map(6);
    w.str("hour"), w.uint(tc.hours);
    w.str("minute"), w.uint(tc.minutes);
    w.str("second"), w.uint(tc.seconds);
    w.str("frame"), w.uint(tc.frames);
    w.str("ts23"), w.uint(0);
    w.str("fps"), w.f64(fps);
    return w.out;
}

std::vector<std::uint8_t> envelope_map_datagram(std::string_view type, const std::vector<std::uint8_t>& data,
                                                const std::vector<std::uint8_t>* extra = nullptr) {
    Writer w;
    w.byte(wire::ENVELOPE_TAG);
    w.map(extra ? 6 : 5);
    w.str("Type"), w.str(type);
    w.str("Hash"), w.bin({});
    w.str("Total"), w.uint(1);
    w.str("Order"), w.uint(0);
    if (extra) w.str("Version"), w.bin(*extra);
    w.str("Data"), w.bin(data);
    return w.out;
}

}  // namespace

std::vector<std::uint8_t> timecode_datagram(const Timecode& tc, double fps, RecordForm form) {
    if (form == RecordForm::Map) return envelope_map_datagram("timecode", payload_map(tc, fps));
    wire::TimecodePayload payload;
    payload.hour = tc.hours;
    payload.minute = tc.minutes;
    payload.second = tc.seconds;
    payload.frame = tc.frames;
    payload.fps = fps;
    return wire::encode_timecode_datagram(payload);
}

Timecode timecode_after(const Timecode& start, std::uint64_t frames, unsigned rate) {
    if (rate == 0) rate = 1;
    const std::uint64_t day = 24ULL * 3600 * rate;
    std::uint64_t total = ((std::uint64_t(start.hours) * 3600 + start.minutes * 60ULL + start.seconds) * rate +
                           start.frames + frames) % day;
    Timecode tc;
    tc.frames = static_cast<std::uint8_t>(total % rate);
    total /= rate;
    tc.seconds = static_cast<std::uint8_t>(total % 60);
    total /= 60;
    tc.minutes = static_cast<std::uint8_t>(total % 60);
    tc.hours = static_cast<std::uint8_t>(total / 60);
    return tc;
}

Timecode wall_clock_timecode(double fps) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count() % (86'400LL * 1'000'000);
    const unsigned rate = static_cast<unsigned>(std::lround(fps));
    const auto frames = static_cast<std::uint64_t>(us / 1'000'000) * rate +
                        static_cast<std::uint64_t>((us % 1'000'000) * rate / 1'000'000);
    return timecode_after(Timecode{}, frames, rate);
}

std::vector<std::vector<std::uint8_t>> junk_datagrams(double fps) {
    std::vector<std::vector<std::uint8_t>> out;
    out.push_back({0x07, 0xde, 0xad, 0xbe, 0xef});
    out.push_back({});
    out.push_back({0x00, 0x01, 0x02, 0x03});
    out.push_back({wire::ENVELOPE_TAG, 0xc1});
    out.push_back(envelope_map_datagram("status", {0xc1, 0xc1}));
    out.push_back(envelope_map_datagram("timecode", {0x93, 0x01, 0x02, 0x03}));
    const std::vector<std::uint8_t> filler(1000, 0x5a);
    out.push_back(envelope_map_datagram("timecode", payload_map(Timecode{10, 20, 30, 0}, fps), &filler));
    return out;
}

}  // namespace riduridiz::relay_server
