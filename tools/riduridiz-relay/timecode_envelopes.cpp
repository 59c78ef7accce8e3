/*
 * Builds the datagrams the test relay sends and works out which timecode belongs to an instant and
 * when the next send is due. The array form is left to the wire encoder; the map form is written
 * here, the payload first and then the envelope that carries it as a binary field. The timecode
 * arithmetic turns everything into a frame count since midnight at an integer rate. The send
 * schedule divides the same UTC day, so labels and send instants agree when both use the same
 * integer rate. Nothing is kept between calls.
 */
#include "timecode_envelopes.h"

#include <algorithm>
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
    // The long form has one length byte, so s must stay below 256 bytes.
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
            // Length high byte first: 1000 bytes give 0x03 0xe8.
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
    // Takes the bits through memcpy, as a pointer cast would break aliasing, and writes them top
    // byte first, the order MessagePack requires.
    void f64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        byte(0xcb);
        for (int i = 7; i >= 0; --i) byte(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    // The count sits in the low four bits, so n is at most 15, and the caller must then write
    // exactly n key and value pairs.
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

// A null extra leaves the "Version" key out, and the map count has to follow: five keys without
// it, six with it.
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
    // Rate 0 would divide by zero below, so it counts as 1.
    if (rate == 0) rate = 1;
    const std::uint64_t day = 24ULL * 3600 * rate;
    // The remainder wraps at midnight: 23:59:59:24 plus 1 frame at 25 is 2160000, a whole day, and
    // gives 00:00:00:00.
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

namespace {

constexpr std::int64_t NS_PER_S = 1'000'000'000;
constexpr std::int64_t NS_PER_DAY = 86'400 * NS_PER_S;

// Nanoseconds since the UTC midnight at or before t, and that midnight.
std::int64_t ns_of_day(WallTime t, std::int64_t* midnight = nullptr) {
    const std::int64_t ns = t.time_since_epoch().count();
    std::int64_t of_day = ns % NS_PER_DAY;
    // The remainder of a negative count is negative, so an instant before 1970 is moved up a day:
    // -1 ns becomes the last nanosecond of the day before.
    if (of_day < 0) of_day += NS_PER_DAY;
    if (midnight != nullptr) *midnight = ns - of_day;
    return of_day;
}

}  // namespace

Timecode wall_clock_timecode_at(WallTime t, double fps) {
    // 29.97 counts at 30; an fps that rounds to 0 counts at 1.
    const unsigned rate = std::max(1u, static_cast<unsigned>(std::lround(fps)));
    // At most 8.64e13 ns a day times 255: well inside 64 bits.
    const auto frames = static_cast<std::uint64_t>(ns_of_day(t) * std::int64_t{rate} / NS_PER_S);
    return timecode_after(Timecode{}, frames, rate);
}

Timecode wall_clock_timecode(double fps) {
    const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    return wall_clock_timecode_at(now, fps);
}

WallTime next_wall_clock_send(WallTime t, double rate) {
    std::int64_t midnight = 0;
    const std::int64_t of_day = ns_of_day(t, &midnight);
    std::int64_t next = NS_PER_DAY;  // the next midnight unless a grid instant comes first
    if (rate == std::floor(rate) && rate >= 1) {
        // Exact: grid instant k is ceil(k * 1e9 / rate) ns after midnight.
        const auto r = static_cast<__int128>(rate);
        // The first k past t. At rate 30, t = 0 gives k = 1 and 33333334 ns; from there k = 2 and
        // 66666667 ns.
        const __int128 k = static_cast<__int128>(of_day) * r / NS_PER_S + 1;
        const __int128 at = (k * NS_PER_S + r - 1) / r;
        // A later instant gives way to midnight, where the grid starts afresh.
        if (at < NS_PER_DAY) next = static_cast<std::int64_t>(at);
    } else if (rate > 0) {
        // Starts at or just before t and steps on, because rounding can put k on either side. At
        // rate 0.5 and 3 s, k = 1 gives 2 s, not after t, so k = 2 gives 4 s. A rate of 0 or below
        // skips this and yields the next midnight.
        long double k = std::floor(static_cast<long double>(of_day) * rate / NS_PER_S);
        for (;; k += 1) {
            const auto at = static_cast<std::int64_t>(std::ceil(k * NS_PER_S / rate));
            if (at >= NS_PER_DAY) break;
            if (at > of_day) {
                next = at;
                break;
            }
        }
    }
    return WallTime(std::chrono::nanoseconds(midnight + next));
}

std::vector<std::vector<std::uint8_t>> junk_datagrams(double fps) {
    std::vector<std::vector<std::uint8_t>> out;
    out.push_back({0x07, 0xde, 0xad, 0xbe, 0xef});
    out.push_back({});
    out.push_back({0x00, 0x01, 0x02, 0x03});
    out.push_back({wire::ENVELOPE_TAG, 0xc1});
    out.push_back(envelope_map_datagram("status", {0xc1, 0xc1}));
    out.push_back(envelope_map_datagram("timecode", {0x93, 0x01, 0x02, 0x03}));
    // Long enough to need the two-byte length of bin().
    const std::vector<std::uint8_t> filler(1000, 0x5a);
    out.push_back(envelope_map_datagram("timecode", payload_map(Timecode{10, 20, 30, 0}, fps), &filler));
    return out;
}

}  // namespace riduridiz::relay_server
