/*
 * Plays the timecode of one relay code as LTC and prints a line per event until a stop is
 * requested. The arguments are checked in full before anything starts, and the device, channels
 * and gain left out come from the saved settings. The relay link and the output share one
 * LatestTimecode, which the status line reads as well. A single loop polls both, prints the events
 * they hand back and sleeps until the earliest time one of them asked for, or until the waiter
 * wakes it. The output is closed before the runtime is ended.
 */
#include "bridge_command.h"

#include "arguments.h"
#include "relay_options.h"
#include "stop_request.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/device_catalogue.h"
#include "core/logging.h"
#include "core/result.h"
#include "output/output_controls.h"
#include "relay/relay_config.h"
#include "session/output_lifecycle.h"
#include "session/program_runtime.h"
#include "session/relay_link.h"
#include "session/session_event.h"
#include "session/session_waiter.h"
#include "settings/settings.h"
#include "timecode/latest_timecode.h"
#include "timecode/timecode.h"
#include "timecode/timecode_text.h"

namespace riduridiz::tool {

namespace {

using Clock = std::chrono::steady_clock;

// The limits and defaults named here are set in BridgeOptions and read_options, so change them
// together.
constexpr const char* USAGE =
    "usage: riduridiz-tool bridge CODE [--device NAME] [--channels BITS] [--gain G] [--mute]\n"
    "                             [--status-every SECONDS] [--relay-domain D] [--port P] [--ca-file PEM]\n"
    "                             [--resolve HOST:ADDRESS] [--freewheel SECONDS]\n"
    "  Receives the relay's timecode for CODE and plays it as LTC until SIGINT or SIGTERM\n"
    "  (status 0); reconnects after 1 s, doubling to 30 s (at once after 2 s without anything from\n"
    "  the relay), and reopens the output when it fails.\n"
    "  --device: a name as 'riduridiz-tool devices' lists it; default the saved device, else\n"
    "    the first device listed. --channels: channel bits as for play (default the saved\n"
    "    channels, else 1). --gain: 0 to 1 (default the saved gain).\n"
    "  --freewheel: how long the LTC runs on the relay's clock after the last timecode before\n"
    "    it falls silent (default 0.2, at most 60).\n"
    "  Output lines:\n"
    "    connecting | connected to HOST | failed: REASON | reconnecting in N s\n"
    "    output on NAME | output failed: REASON | reopening output in N s\n"
    "    with --status-every: timecode HH:MM:SS:FF fps=N offset=+0.00 ms jumps=N silences=N lost=N\n"
    "      jitter=0.00 ms (or: timecode none); since the last line: offset, where the output's frames\n"
    "      began against their labels on the relay's clock (mean, above 0 late; none without\n"
    "      output); jumps and silences of the output; labels lost; jitter, the mean delay of the\n"
    "      arrivals above the least delayed ones";

int fail(const std::string& message) {
    std::cerr << "riduridiz-tool bridge: " << message << std::endl;
    return 2;
}

// The endl flushes each line, so a program reading through a pipe sees an event when it happens.
void print_line(const std::string& line) { std::cout << line << std::endl; }

// An empty optional means the option was not given, which lets the saved setting apply; for the
// status period it means no status lines.
struct BridgeOptions {
    std::string code;
    RelayConfig relay = default_relay_config();
    std::optional<std::string> device;
    std::optional<std::uint64_t> channels;
    std::optional<float> gain;
    bool mute = false;
    std::optional<double> status_every_s;
    double freewheel_s = 0.2;
};

// Why the arguments were refused: the bridge's one error line.
Failure<std::string> refused(std::string why) { return Failure(std::move(why)); }

// The options, or the error line.
Result<BridgeOptions, std::string> read_options(std::span<const std::string_view> args) {
    BridgeOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!arg.starts_with("--")) {
            // An empty code stands for "none seen yet", which works because an empty CODE is
            // refused just below.
            if (!options.code.empty()) return refused("more than one CODE ('" + std::string(arg) + "')");
            if (arg.empty()) return refused("CODE must not be empty");
            options.code = std::string(arg);
            continue;
        }
        // Handled before the value is fetched, since it takes none.
        if (arg == "--mute") {
            options.mute = true;
            continue;
        }
        if (i + 1 >= args.size()) return refused(std::string(arg) + " needs a value");
        // The next argument is taken whatever it looks like: "--device --mute" asks for a device
        // called "--mute".
        const std::string_view value = args[++i];
        if (arg == "--device") {
            if (value.empty()) return refused("--device must not be empty");
            options.device = std::string(value);
        } else if (arg == "--channels") {
            const auto bits = parse_channel_bits(value);
            // An empty mask would select no channel at all.
            if (!bits || *bits == 0)
                return refused("--channels must be channel bits such as 101, 0b101 or 0x5, not '" +
                               std::string(value) + "'");
            options.channels = *bits;
        } else if (arg == "--gain") {
            float g = 0;
            if (!parse_number(value, g) || !std::isfinite(g) || g < 0 || g > 1)
                return refused("--gain must be a number from 0 to 1, not '" + std::string(value) + "'");
            options.gain = g;
        } else if (arg == "--status-every") {
            double s = 0;
            // A period of 0 is refused, as a status line would then be due on every pass of the
            // loop.
            if (!parse_number(value, s) || !std::isfinite(s) || s <= 0 || s > 86400)
                return refused("--status-every must be a number of seconds above 0, not '" + std::string(value) + "'");
            options.status_every_s = s;
        } else if (arg == "--freewheel") {
            double s = 0;
            if (!parse_number(value, s) || !std::isfinite(s) || s < 0 || s > 60)
                return refused("--freewheel must be a number of seconds from 0 to 60, not '" + std::string(value) +
                               "'");
            options.freewheel_s = s;
        } else if (const auto read = read_relay_option(arg, value, options.relay); !read) {
            return refused(read.error());
        } else if (!*read) {
            return refused("unknown option " + std::string(arg));
        }
    }
    if (options.code.empty()) return refused("missing CODE");
    return options;
}

std::string seconds_text(std::chrono::seconds s) { return std::to_string(s.count()) + " s"; }

// The line that tells of an event of the relay link or the output.
std::string event_line(const SessionEvent& event) {
    // One overload for each kind of event; std::visit does not compile if SessionEvent gains a
    // kind that none of them accepts.
    struct Line {
        std::string operator()(const RelayConnecting&) const { return "connecting"; }
        std::string operator()(const RelayConnected& e) const { return "connected to " + e.host; }
        std::string operator()(const RelayEnded& e) const { return "failed: " + e.reason; }
        std::string operator()(const RelayRetrying& e) const { return "reconnecting in " + seconds_text(e.wait); }
        std::string operator()(const OutputOpened& e) const { return "output on " + e.device; }
        std::string operator()(const OutputFailed& e) const { return "output failed: " + e.reason; }
        std::string operator()(const OutputRetrying& e) const { return "reopening output in " + seconds_text(e.wait); }
    };
    return std::visit(Line{}, event);
}

// The --status-every line: the timecode now, then what happened since the
// last line, from the renderer's and the cell's counters.
class StatusLine {
public:
    explicit StatusLine(std::shared_ptr<LatestTimecode> latest) : latest_(std::move(latest)) {}

    // Each call moves the baseline, so call it once per printed line. A null output reads as zero
    // counters.
    std::string text(const OutputRenderer::Counters* output) {
        const auto relaxed = std::memory_order_relaxed;
        const RelayArrivalCounters& link = latest_->counters;
        const Totals now{output ? output->offset_sum_us.load(relaxed) : 0,
                         output ? output->offset_frames.load(relaxed) : 0,
                         output ? output->jumps.load(relaxed) : 0,
                         output ? output->silences.load(relaxed) : 0,
                         link.datagrams.load(relaxed),
                         link.lost.load(relaxed),
                         link.late_us.load(relaxed)};
        // A new stream counts from 0 again.
        Totals before = last_;
        // The address alone may not show a new stream, as its counters can land where the old ones
        // were; a frame count that went down does. From 5000 frames to 40, all 40 count as new.
        // The link's counters live in the shared cell and keep their baseline.
        if (output != last_output_ || now.offset_frames < before.offset_frames)
            before.offset_sum = before.offset_frames = before.jumps = before.silences = 0;
        // Stored before the early return, so a "timecode none" line starts a new interval too.
        last_ = now;
        last_output_ = output;

        // Zero means no timecode has arrived yet. The acquire load keeps the read of the word
        // after this test.
        if (latest_->arrival_us.load(std::memory_order_acquire) == 0) return "timecode none";
        const Timecode tc = Timecode::from_word(latest_->timecode_word.load(std::memory_order_acquire));
        std::string offset = "none";
        // Also keeps the division below from dividing by zero when no frame was played since the
        // last line.
        if (now.offset_frames > before.offset_frames) {
            char text[48];
            // The sum is in microseconds: 30000 over 25 frames is 1200 us, printed as +1.20 ms.
            const double ms = static_cast<double>(now.offset_sum - before.offset_sum) /
                              static_cast<double>(now.offset_frames - before.offset_frames) / 1000.0;
            // A tiny negative mean would print as "-0.00", so anything that rounds to zero is made
            // a plain 0.
            std::snprintf(text, sizeof text, "%+.2f ms", std::abs(ms) < 0.005 ? 0.0 : ms);
            offset = text;
        }
        const std::uint64_t datagrams = now.datagrams - before.datagrams;
        char jitter[48];
        std::snprintf(jitter, sizeof jitter, "%.2f ms",
                      datagrams ? static_cast<double>(now.late_us - before.late_us) / datagrams / 1000.0 : 0.0);
        // Unsigned subtraction would wrap to a huge number if a counter were below its baseline,
        // so that case shows 0.
        const auto since = [](std::uint64_t a, std::uint64_t b) { return std::to_string(a > b ? a - b : 0); };
        return "timecode " + format_timecode(tc) + " fps=" + std::to_string(int(latest_->fps.load())) +
               " offset=" + offset + " jumps=" + since(now.jumps, before.jumps) +
               " silences=" + since(now.silences, before.silences) + " lost=" + since(now.lost, before.lost) +
               " jitter=" + jitter;
    }

private:
    // text() fills this by position, so the field order must match its initializer. The offset sum
    // is signed because early frames count below zero.
    struct Totals {
        std::int64_t offset_sum = 0;
        std::uint64_t offset_frames = 0, jumps = 0, silences = 0, datagrams = 0, lost = 0, late_us = 0;
    };
    std::shared_ptr<LatestTimecode> latest_;
    Totals last_;
    // Compared by address and never dereferenced, so it may outlast the stream it pointed to.
    const OutputRenderer::Counters* last_output_ = nullptr;
};

}  // namespace

int run_bridge_command(std::span<const std::string_view> args) {
    if (args.size() == 1 && args[0] == "--help") {
        std::cout << USAGE << std::endl;
        return 0;
    }
    const auto read = read_options(args);
    if (!read) return fail(read.error());
    const BridgeOptions& options = *read;

    // Static: the stop signal's handler wakes the loop through it.
    static SessionWaiter waiter;
    install_stop_handlers([] { waiter.notify(); });
    // Standard output carries the bridge's own lines only.
    logging::install_on_standard_error();
    const settings::Settings saved = settings::Settings::load();
    // May still be empty when neither the option nor a saved device names one.
    const std::optional<std::string> device = options.device ? options.device : saved.device_name;
    const std::uint64_t mask = options.channels.value_or(saved.channel_mask_to_play());
    const auto controls = OutputControls::create(options.mute, options.gain.value_or(saved.gain), mask);
    auto latest = std::make_shared<LatestTimecode>();

    ProgramRuntime* runtime = ProgramRuntime::build();
    if (runtime == nullptr) return 2;
    const auto ticker = runtime->start_ticker(latest);
    // The freewheel time goes over in whole microseconds: 0.2 s becomes 200000, rounded so that a
    // product just below the whole number does not lose one.
    OutputLifecycle output(audio::default_host(), latest, controls,
                           static_cast<std::uint64_t>(std::llround(options.freewheel_s * 1e6)), waiter.wakeup());
    RelayLink link(runtime->tasks(), latest, ticker, options.relay,
                   {.reconnect = true, .silence_limit = SILENT_RELAY_LIMIT}, waiter.wakeup());
    output.keep(device, mask);
    link.connect(options.code);

    StatusLine status(latest);
    // Zero without --status-every; the loop tests the option itself before it uses the period.
    const auto status_period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.status_every_s.value_or(0)));
    // The first status line comes one full period after the start, not at once.
    auto next_status = Clock::now() + status_period;
    std::vector<SessionEvent> events;
    // Asleep until an event, a retry or a status line is due.
    while (!stop_requested()) {
        const auto now = Clock::now();
        // Both polls add to the same list, so it is emptied on each pass; otherwise old events
        // would be printed again.
        events.clear();
        const auto output_due = output.poll(now, events);
        const auto link_due = link.poll(now, events);
        for (const auto& event : events) print_line(event_line(event));
        // The longest sleep when nothing is due; the deadlines below can only bring it forward.
        auto wake_at = now + std::chrono::minutes(1);
        if (output_due) wake_at = std::min(wake_at, *output_due);
        if (link_due) wake_at = std::min(wake_at, *link_due);
        if (options.status_every_s) {
            if (now >= next_status) {
                print_line(status.text(output.counters()));
                // Stepping from the due time, not from now, keeps the rhythm from drifting. After
                // a long delay the missed lines are dropped: with a period of 1 s, due at 10.0 and
                // now 13.4, one line is printed and the next is due at 14.4.
                next_status += status_period;
                if (next_status <= now) next_status = now + status_period;
            }
            wake_at = std::min(wake_at, next_status);
        }
        // A notify from the stop handler ends the sleep early, and the loop condition then sees
        // the request.
        waiter.wait_until(wake_at);
    }
    // Closed explicitly, so that the output is finished with before the runtime it was started
    // beside is ended.
    output.close();
    runtime->end(0);
}

}  // namespace riduridiz::tool
