/*
 * Runs one relay connection as a task on the program's runtime while the calling thread polls the
 * shared LatestTimecode cell every 2 ms and prints what changed. The connection task writes the
 * cell and sets `finished` when it returns; the polling loop alone writes the status and timecode
 * lines. Most of the care in the loop goes into the order of output, so that status and timecode
 * lines appear in the order in which things happened.
 */
#include "connect_command.h"

#include "arguments.h"
#include "relay_options.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "core/logging.h"
#include "relay/relay_config.h"
#include "relay/relay_connection.h"
#include "session/program_runtime.h"
#include "timecode/relay_status.h"
#include "timecode/latest_timecode.h"
#include "timecode/timecode.h"
#include "timecode/timecode_text.h"

namespace riduridiz::tool {

namespace {

constexpr const char* USAGE =
    "usage: riduridiz-tool connect CODE [--seconds N] [--relay-domain D] [--port P] [--ca-file PEM] "
    "[--resolve HOST:ADDRESS]";
// Stops the build when this text and the shared relay options drift apart; the shared part has to
// stay last.
static_assert(std::string_view(USAGE).ends_with(RELAY_OPTIONS_USAGE));

int fail(const std::string& message) {
    std::cerr << "riduridiz-tool connect: " << message << "\n" << USAGE << "\n";
    return 2;
}

}  // namespace

int run_connect_command(std::span<const std::string_view> args) {
    RelayConfig config = default_relay_config();
    std::string code;
    double seconds = -1;  // until the connection ends
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!arg.starts_with("--")) {
            if (!code.empty()) return fail("more than one CODE");
            code = std::string(arg);
            continue;
        }
        if (i + 1 >= args.size()) return fail(std::string(arg) + " needs a value");
        const std::string_view value = args[++i];
        if (arg == "--seconds") {
            unsigned n = 0;
            if (!parse_number(value, n)) return fail("invalid --seconds " + std::string(value));
            seconds = n;
        } else if (const auto read = read_relay_option(arg, value, config); !read) {
            return fail(read.error());
        } else if (!*read) {
            return fail("unknown option " + std::string(arg));
        }
    }
    if (code.empty()) return fail("missing CODE");

    logging::install();
    auto latest = std::make_shared<LatestTimecode>();
    std::atomic<bool> finished{false};
    // Printed as the byte the cell holds.
    const auto read_status = [&latest] { return latest->status.load(); };
    const auto print_status = [](RelayStatus status) { std::cout << "status " << int(status) << std::endl; };
    RelayStatus last_status = read_status();
    print_status(last_status);
    ProgramRuntime* runtime = ProgramRuntime::build();
    if (runtime == nullptr) return 2;
    // The lambda captures nothing and takes its data as parameters, because a coroutine copies its
    // parameters into its own frame while captures would die with the temporary lambda. `finished`
    // is a reference to this function's local, so this function must not return while the task can
    // still run.
    runtime->tasks().spawn([](std::string code, std::shared_ptr<LatestTimecode> latest, RelayConfig config,
                     std::atomic<bool>& finished) -> asio::awaitable<void> {
        co_await run_relay_connection(std::move(code), std::move(latest), std::move(config));
        finished = true;
    }(code, latest, config, finished));

    // Without --seconds this lies in the past (-1 s), which is harmless because the loop tests
    // seconds >= 0 before it looks at the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    std::uint64_t last_arrival = 0;
    bool connected = false;
    for (;;) {
        // The status first: a timecode is only seen once connected.
        const RelayStatus status = read_status();
        if (status != last_status) {
            // A change away from Connected is not printed here but held back until after the
            // timecode check below; changes between other states are printed at once.
            if (status == RelayStatus::Connected || last_status != RelayStatus::Connected) {
                print_status(status);
                last_status = status;
            }
            // Stays set once reached, so a connection that is later lost still ends with status 0.
            if (status == RelayStatus::Connected) connected = true;
        }
        // The arrival stamp is compared rather than the timecode, so the same timecode received
        // again at a later time is printed again.
        const std::uint64_t arrival = latest->arrival_us.load(std::memory_order_acquire);
        if (arrival != last_arrival) {
            last_arrival = arrival;
            const Timecode tc = Timecode::from_word(latest->timecode_word.load(std::memory_order_acquire));
            std::cout << "timecode " << format_timecode(tc) << " fps=" << int(latest->fps.load()) << std::endl;
        }
        if (last_status == RelayStatus::Connected && status != RelayStatus::Connected) {
            // Leaving Connected: the last arrivals above are printed first.
            print_status(status);
            last_status = status;
        }
        // `finished` is read before the status, so a last change made by the task is seen here and
        // gets another round to be printed before the loop ends.
        if (finished && read_status() == last_status) break;
        if (seconds >= 0 && std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The relay task may still be inside the TLS library: the process ends
    // without waiting for it.
    runtime->end(connected ? 0 : 1);
}

}  // namespace riduridiz::tool
