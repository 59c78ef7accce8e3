/*
 * Opens an output stream on a named device and feeds it timecodes from the steady clock for a set
 * time. Arguments are checked before logging and the device are touched. The stream and this
 * thread share two things: the LatestTimecode cell, which the loop below writes, and the output
 * controls, which hold the channel mask. The stream is owned by `opened`, so playing lasts until
 * the function returns.
 */
#include "play_command.h"

#include "arguments.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/logging.h"
#include "audio/device_catalogue.h"
#include "output/output_stream.h"
#include "timecode/latest_timecode.h"
#include "timecode/timecode_text.h"

namespace riduridiz::tool {

namespace {

constexpr const char* USAGE =
    "usage: riduridiz-tool play --device NAME [--fps N] [--start HH:MM:SS:FF] [--seconds S] [--channels BITS]\n"
    "                           [--report]\n"
    "  BITS: channel bits, channel 0 rightmost, in binary (101, 0b101) or hex (0x5); default 1\n"
    "    (as for bridge; --mask BITS, the older name, is still taken)\n"
    "  --report: at the end, one line of what the output did:\n"
    "    played frames=N acquisitions=N jumps=N damaged=N stalls=N timeline-breaks=N";

// Status 2 covers bad arguments and an unknown device; the one caller that passes another value is
// the failed stream start, with 1.
int fail(const std::string& message, int status = 2) {
    std::cerr << "riduridiz-tool play: " << message << "\n";
    return status;
}

}  // namespace

int run_play_command(std::span<const std::string_view> args) {
    // Optional, so that a missing --device is told apart from an empty name.
    std::optional<std::string> device_name;
    unsigned fps = 25;
    Timecode start{10, 0, 0, 0};
    double seconds = 10.0;
    std::uint64_t mask = 1;
    bool report = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!arg.starts_with("--")) return fail("unexpected argument '" + std::string(arg) + "'\n" + USAGE);
        if (arg == "--report") {
            report = true;
            continue;
        }
        if (i + 1 >= args.size()) return fail("option " + std::string(arg) + " needs a value");
        const std::string_view value = args[++i];
        if (arg == "--device") {
            device_name = std::string(value);
        } else if (arg == "--fps") {
            if (const auto read = read_fps_option(value, fps); !read) return fail(read.error());
        } else if (arg == "--start") {
            if (const auto read = read_start_option(value, start); !read) return fail(read.error());
        } else if (arg == "--seconds") {
            if (const auto read = read_seconds_option(value, seconds); !read) return fail(read.error());
        } else if (arg == "--channels" || arg == "--mask") {
            // Both names lead to the same mask; when they are repeated or mixed, the last one
            // wins.
            auto parsed = parse_channel_bits(value);
            if (!parsed)
                return fail(std::string(arg) + " must be channel bits such as 101, 0b101 or 0x5, not '" +
                            std::string(value) + "'");
            mask = *parsed;
        } else {
            return fail("unknown option " + std::string(arg) + "\n" + USAGE);
        }
    }
    if (!device_name) return fail(std::string("missing --device\n") + USAGE);
    // Waits until the options are all read, since --fps may follow --start. Frame numbers count
    // from 0, so at 30 fps the highest accepted is 29.
    if (start.frames >= fps)
        return fail("--start frame " + std::to_string(start.frames) + " is not below --fps " + std::to_string(fps));

    logging::install();  // stream errors appear on standard output
    auto device = audio::find_output_device(*device_name);
    if (!device) return fail("device not found: " + *device_name);

    auto latest = std::make_shared<LatestTimecode>();
    const auto controls = OutputControls::create(false, 1.0f, mask);
    auto opened = open_output_stream(*device, latest, controls);
    if (!opened) return fail("failed to start audio stream: " + opened.error().message, 1);
    // The channel count is known only once the stream is open, so the mask goes in as given at
    // first and is then replaced by one restricted to that count.
    controls.channel_mask->store(restrict_channel_mask(mask, opened->channels));

    // The clock feeds the cell as the relay link and the ticker would: one
    // timecode per frame, extrapolated every 4 ms in between.
    using clock = std::chrono::steady_clock;
    const auto begin = clock::now();
    const auto end = begin + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
    const auto frame = std::chrono::duration<double>(1.0 / fps);
    Timecode next = start;
    std::uint64_t sent = 0;
    while (clock::now() < end) {
        // The due time is counted from `begin`, not from the previous send, so late wake-ups do
        // not add up. At 25 fps timecode 0 is due at 0 ms, 1 at 40 ms and 100 at 4000 ms. After a
        // long delay the loop catches up by sending one timecode per pass, in order, without
        // skipping.
        if (clock::now() >= begin + std::chrono::duration_cast<clock::duration>(frame * static_cast<double>(sent))) {
            latest->record_received(next.hours, next.minutes, next.seconds, next.frames, fps);
            // Advanced after it is recorded, so the first timecode sent is `start` itself and
            // `next` is the one still to be sent.
            next.advance(static_cast<std::uint8_t>(fps));
            ++sent;
        } else {
            latest->refresh_timecode_word();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    if (report) {
        // A frame is only ever begun where the backend said when it plays.
        const auto* counters = opened->stream.counters();
        // Read while `opened` is still alive, because the counters are reached through its stream.
        // The stream is still open here, so these are the values at this moment, not after a
        // shutdown.
        std::cout << "played frames=" << counters->frames.load() << " acquisitions=" << counters->acquisitions.load()
                  << " jumps=" << counters->jumps.load() << " damaged=" << counters->damaged.load()
                  << " stalls=" << opened->stream.stalls() << " timeline-breaks=" << opened->stream.timeline_breaks()
                  << std::endl;
    }
    return 0;
}

}  // namespace riduridiz::tool
