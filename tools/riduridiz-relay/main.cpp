// riduridiz-relay: a local relay for tests and development. Prints one line
// per event on standard output.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <utility>
#include <string_view>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

#include "relay_options.h"
#include "relay_server.h"

// Parses the options, starts the relay and stays in io.run() until a signal or the optional timer
// stops it. Send times, when asked for, are collected during the run and written after it. The
// exit status is 2 for bad options, 1 when the relay cannot start or the send times cannot be
// written, and 0 otherwise.
int main(int argc, char** argv) {
    using namespace riduridiz::relay_server;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    std::string error;
    auto options = parse_relay_options(args, error);
    if (!options) {
        std::cerr << "riduridiz-relay: " << error << "\n" << RELAY_USAGE;
        return 2;
    }
    asio::io_context io(1);
    RelayServer server(io, *options, [](std::string_view line) { std::cout << line << std::endl; });
    // Send times are kept in memory and written at the end, so that taking
    // them costs no I/O while the relay sends.
    std::vector<std::pair<std::uint64_t, std::int64_t>> send_times;
    if (!options->send_times_file.empty()) {
        // Room for 1,048,576 entries up front, so the vector does not reallocate and copy while
        // sending until that many are stored.
        send_times.reserve(1 << 20);
        // Registered before start(), so that the first send is not missed.
        server.on_timecode_sending([&send_times](std::uint64_t n) {
            // A steady clock has an arbitrary epoch: these values serve for differences, not as
            // wall-clock times.
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            send_times.emplace_back(n, std::chrono::duration_cast<std::chrono::microseconds>(now).count());
        });
    }
    if (!server.start(error)) {
        std::cerr << "riduridiz-relay: " << error << "\n";
        return 1;
    }
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](asio::error_code, int) { server.stop(), io.stop(); });
    asio::steady_timer exit_timer(io);
    // A negative value means no time limit; 2.5 becomes 2500 ms.
    if (options->exit_after_s >= 0) {
        exit_timer.expires_after(std::chrono::milliseconds(static_cast<long>(options->exit_after_s * 1000)));
        exit_timer.async_wait([&](asio::error_code ec) {
            // A cancelled wait also calls the handler, with ec set, and must not count as expiry.
            if (!ec) server.stop(), io.stop();
        });
    }
    io.run();
    if (!options->send_times_file.empty()) {
        std::ofstream out(options->send_times_file);
        for (const auto& [n, micros] : send_times) out << n << ' ' << micros << '\n';
        // A stream that failed to open stays failed through the writes, so this check covers that
        // case too.
        if (!out) {
            std::cerr << "riduridiz-relay: cannot write " << options->send_times_file << "\n";
            return 1;
        }
    }
    return 0;
}
