#include "bridge_command.h"

#include "arguments.h"
#include "reconnect_backoff.h"
#include "stop_request.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "audio/device_catalogue.h"
#include "core/logging.h"
#include "core/process_exit.h"
#include "core/task_runtime.h"
#include "output/output_controls.h"
#include "output/output_stream.h"
#include "relay/relay_config.h"
#include "relay/relay_connection.h"
#include "riduridiz/build_settings.h"
#include "settings/settings.h"
#include "timecode/latest_timecode.h"
#include "timecode/relay_status.h"
#include "timecode/timecode.h"
#include "timecode/timecode_text.h"
#include "timecode/timecode_ticker.h"

namespace riduridiz::tool {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* USAGE =
    "usage: riduridiz-tool bridge CODE [--device NAME] [--channels BITS] [--gain G] [--mute]\n"
    "                             [--status-every SECONDS] [--relay-domain D] [--port P] [--ca-file PEM]\n"
    "                             [--resolve HOST:ADDRESS] [--freewheel SECONDS]\n"
    "  Receives the relay's timecode for CODE and plays it as LTC until SIGINT or SIGTERM\n"
    "  (status 0); reconnects after 1 s, doubling to 30 s, and reopens the output when it fails.\n"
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

// How long a failed output waits before the device is looked up again.
constexpr std::chrono::seconds OUTPUT_RETRY{2};
// The loop's step: status changes are printed and a stop is seen within it.
constexpr std::chrono::milliseconds STEP{10};

int fail(const std::string& message) {
    std::cerr << "riduridiz-tool bridge: " << message << std::endl;
    return 2;
}

void print_line(const std::string& line) { std::cout << line << std::endl; }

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

// The options, or the error line.
std::optional<std::string> read_options(std::span<const std::string_view> args, BridgeOptions& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!arg.starts_with("--")) {
            if (!options.code.empty()) return "more than one CODE ('" + std::string(arg) + "')";
            if (arg.empty()) return "CODE must not be empty";
            options.code = std::string(arg);
            continue;
        }
        if (arg == "--mute") {
            options.mute = true;
            continue;
        }
        if (i + 1 >= args.size()) return std::string(arg) + " needs a value";
        const std::string_view value = args[++i];
        if (arg == "--device") {
            if (value.empty()) return "--device must not be empty";
            options.device = std::string(value);
        } else if (arg == "--channels") {
            const auto bits = parse_channel_bits(value);
            if (!bits || *bits == 0)
                return "--channels must be channel bits such as 101, 0b101 or 0x5, not '" + std::string(value) + "'";
            options.channels = *bits;
        } else if (arg == "--gain") {
            float g = 0;
            if (!parse_number(value, g) || !std::isfinite(g) || g < 0 || g > 1)
                return "--gain must be a number from 0 to 1, not '" + std::string(value) + "'";
            options.gain = g;
        } else if (arg == "--status-every") {
            double s = 0;
            if (!parse_number(value, s) || !std::isfinite(s) || s <= 0 || s > 86400)
                return "--status-every must be a number of seconds above 0, not '" + std::string(value) + "'";
            options.status_every_s = s;
        } else if (arg == "--freewheel") {
            double s = 0;
            if (!parse_number(value, s) || !std::isfinite(s) || s < 0 || s > 60)
                return "--freewheel must be a number of seconds from 0 to 60, not '" + std::string(value) + "'";
            options.freewheel_s = s;
        } else if (arg == "--relay-domain") {
            if (value.empty()) return "--relay-domain must not be empty";
            options.relay.relay_domain = std::string(value);
        } else if (arg == "--port") {
            unsigned short port = 0;
            if (!parse_number(value, port) || port == 0) return "invalid --port '" + std::string(value) + "'";
            options.relay.port = port;
        } else if (arg == "--ca-file") {
            options.relay.extra_ca_file = std::string(value);
        } else if (arg == "--resolve") {
            const auto colon = value.find(':');
            if (colon == std::string_view::npos || colon == 0 || colon + 1 == value.size())
                return "invalid --resolve '" + std::string(value) + "' (HOST:ADDRESS)";
            options.relay.fixed_addresses.push_back(
                {std::string(value.substr(0, colon)), std::string(value.substr(colon + 1))});
        } else {
            return "unknown option " + std::string(arg);
        }
    }
    if (options.code.empty()) return "missing CODE";
    // As the window connects: a development build sends the relay host to
    // its local relay, unless --resolve said otherwise (the first match wins).
    if (const std::string development = build::RELAY_DEVELOPMENT_ADDRESS; !development.empty())
        options.relay.fixed_addresses.push_back({options.code + "." + options.relay.relay_domain, development});
    return std::nullopt;
}

std::string seconds_text(std::chrono::seconds s) { return std::to_string(s.count()) + " s"; }

// The relay link: one connection task at a time, a new one after the
// back-off once it ended.
class RelayLink {
public:
    RelayLink(TaskRuntime& runtime, std::string code, RelayConfig config, std::shared_ptr<LatestTimecode> latest,
              std::shared_ptr<TimecodeTicker> ticker)
        : runtime_(runtime), code_(std::move(code)), config_(std::move(config)), latest_(std::move(latest)),
          ticker_(std::move(ticker)), host_(code_ + "." + config_.relay_domain) {}

    void step(Clock::time_point now) {
        if (!attempt_) {
            if (now < next_attempt_) return;
            start();
            return;
        }
        if (!connected_ && latest_->status.load() == RelayStatus::Connected) report_connected();
        if (!attempt_->finished.load(std::memory_order_acquire)) return;
        const RelayConnectionEnd& end = attempt_->end;
        // A connection too brief for the status to show it still counts.
        if (!connected_ && end.established) report_connected();
        print_line("failed: " + end.reason);
        const auto wait = backoff_.after_attempt(connected_);
        print_line("reconnecting in " + seconds_text(wait));
        next_attempt_ = now + wait;
        attempt_.reset();
    }

private:
    // One attempt, shared with its task: the task writes `end` once and
    // then sets `finished`; this side reads `end` only after that.
    struct Attempt {
        std::atomic<bool> finished{false};
        RelayConnectionEnd end;
    };

    void start() {
        connected_ = false;
        attempt_ = std::make_shared<Attempt>();
        print_line("connecting");
        runtime_.spawn([](std::string code, std::shared_ptr<LatestTimecode> latest, RelayConfig config,
                          std::shared_ptr<TimecodeTicker> ticker,
                          std::shared_ptr<Attempt> attempt) -> asio::awaitable<void> {
            attempt->end = co_await relay_connection_attempt(std::move(code), std::move(latest), std::move(config),
                                                             std::move(ticker));
            attempt->finished.store(true, std::memory_order_release);
        }(code_, latest_, config_, ticker_, attempt_));
    }

    void report_connected() {
        connected_ = true;
        print_line("connected to " + host_);
    }

    TaskRuntime& runtime_;
    std::string code_;
    RelayConfig config_;
    std::shared_ptr<LatestTimecode> latest_;
    std::shared_ptr<TimecodeTicker> ticker_;
    std::string host_;
    ReconnectBackoff backoff_;
    std::shared_ptr<Attempt> attempt_;  // the running one; none between attempts
    bool connected_ = false;
    Clock::time_point next_attempt_{};
};

// The output stream on the chosen device, opened again after it failed.
class Output {
public:
    Output(std::optional<std::string> device, std::uint64_t mask, OutputControls controls,
           std::shared_ptr<LatestTimecode> latest, std::uint64_t freewheel_us)
        : device_(std::move(device)), mask_(mask), controls_(std::move(controls)), latest_(std::move(latest)),
          freewheel_us_(freewheel_us) {}

    void step(Clock::time_point now) {
        if (stream_) {
            if (auto failure = stream_->failure()) {
                stream_.reset();
                failed(now, *failure);
            }
            return;
        }
        if (now < next_try_) return;
        open(now);
    }

    void close() { stream_.reset(); }

    // The running stream's renderer counters; none without a stream.
    const OutputRenderer::Counters* counters() const { return stream_ ? stream_->counters() : nullptr; }

private:
    void open(Clock::time_point now) {
        std::string name;
        if (device_) {
            name = *device_;
        } else {
            const auto names = list_output_devices();
            if (names.empty()) return failed(now, "no output device");
            name = names.front();
        }
        auto device = find_output_device(name);
        if (!device) return failed(now, "device not found: " + name);
        controls_.channel_mask->store(mask_);
        auto opened = open_output_stream(*device, latest_, controls_, freewheel_us_);
        if (!opened) return failed(now, opened.error().message);
        // The cell holds the mask fitted to this device; mask_ stays as asked.
        controls_.channel_mask->store(restrict_channel_mask(mask_, opened->channels));
        stream_.emplace(std::move(opened->stream));
        print_line("output on " + name);
    }

    void failed(Clock::time_point now, const std::string& reason) {
        print_line("output failed: " + reason);
        print_line("reopening output in " + seconds_text(OUTPUT_RETRY));
        next_try_ = now + OUTPUT_RETRY;
    }

    std::optional<std::string> device_;
    std::uint64_t mask_;
    OutputControls controls_;
    std::shared_ptr<LatestTimecode> latest_;
    std::uint64_t freewheel_us_;
    std::optional<OutputStream> stream_;
    Clock::time_point next_try_{};
};

// The --status-every line: the timecode now, then what happened since the
// last line, from the renderer's and the cell's counters.
class StatusLine {
public:
    explicit StatusLine(std::shared_ptr<LatestTimecode> latest) : latest_(std::move(latest)) {}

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
        if (output != last_output_ || now.offset_frames < before.offset_frames)
            before.offset_sum = before.offset_frames = before.jumps = before.silences = 0;
        last_ = now;
        last_output_ = output;

        if (latest_->arrival_us.load(std::memory_order_acquire) == 0) return "timecode none";
        const Timecode tc = Timecode::from_word(latest_->timecode_word.load(std::memory_order_acquire));
        std::string offset = "none";
        if (now.offset_frames > before.offset_frames) {
            char text[48];
            const double ms = static_cast<double>(now.offset_sum - before.offset_sum) /
                              static_cast<double>(now.offset_frames - before.offset_frames) / 1000.0;
            std::snprintf(text, sizeof text, "%+.2f ms", std::abs(ms) < 0.005 ? 0.0 : ms);
            offset = text;
        }
        const std::uint64_t datagrams = now.datagrams - before.datagrams;
        char jitter[48];
        std::snprintf(jitter, sizeof jitter, "%.2f ms",
                      datagrams ? static_cast<double>(now.late_us - before.late_us) / datagrams / 1000.0 : 0.0);
        const auto since = [](std::uint64_t a, std::uint64_t b) { return std::to_string(a > b ? a - b : 0); };
        return "timecode " + format_timecode(tc) + " fps=" + std::to_string(int(latest_->fps.load())) +
               " offset=" + offset + " jumps=" + since(now.jumps, before.jumps) +
               " silences=" + since(now.silences, before.silences) + " lost=" + since(now.lost, before.lost) +
               " jitter=" + jitter;
    }

private:
    struct Totals {
        std::int64_t offset_sum = 0;
        std::uint64_t offset_frames = 0, jumps = 0, silences = 0, datagrams = 0, lost = 0, late_us = 0;
    };
    std::shared_ptr<LatestTimecode> latest_;
    Totals last_;
    const OutputRenderer::Counters* last_output_ = nullptr;
};

}  // namespace

int run_bridge_command(std::span<const std::string_view> args) {
    if (args.size() == 1 && args[0] == "--help") {
        std::cout << USAGE << std::endl;
        return 0;
    }
    BridgeOptions options;
    if (auto error = read_options(args, options)) return fail(*error);

    install_stop_handlers();
    // Standard output carries the bridge's own lines only.
    logging::install_on_standard_error();
    const Settings saved = Settings::load();
    const std::optional<std::string> device = options.device ? options.device : saved.device_name;
    const std::uint64_t mask = options.channels.value_or(saved.channel_mask == 0 ? 1 : saved.channel_mask);
    const auto controls = OutputControls::create(options.mute, options.gain.value_or(saved.gain), mask);
    auto latest = std::make_shared<LatestTimecode>();

    // Never shut down: the relay task may still be inside the TLS library
    // when the bridge ends, which it does through end_process.
    auto* runtime = new TaskRuntime(TASK_RUNTIME_WORKERS);
    auto ticker = std::make_shared<TimecodeTicker>(latest);
    runtime->spawn(run_timecode_ticker(ticker));

    RelayLink link(*runtime, options.code, options.relay, latest, ticker);
    Output output(device, mask, controls, latest, static_cast<std::uint64_t>(std::llround(options.freewheel_s * 1e6)));
    StatusLine status(latest);
    const auto status_period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.status_every_s.value_or(0)));
    auto next_status = Clock::now() + status_period;

    while (!stop_requested()) {
        const auto now = Clock::now();
        output.step(now);
        link.step(now);
        if (options.status_every_s && now >= next_status) {
            print_line(status.text(output.counters()));
            next_status += status_period;
            if (next_status <= now) next_status = now + status_period;
        }
        std::this_thread::sleep_for(STEP);
    }
    output.close();
    // Under Wine a process that ends while a worker is inside the socket
    // layer (receiving a datagram) can hang in its exit for good: the worker
    // is cut off holding a lock that the exit then needs. The workers leave
    // first; the relay task stays where it is.
    runtime->stop_workers();
    end_process(0);
}

}  // namespace riduridiz::tool
