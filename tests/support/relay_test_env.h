// Test-only helpers for the QUIC link tests: a private /etc/hosts for
// "*.relay.test", relay configs that trust the test CA (test_certificates.h),
// the local relay run in-process on a thread of its own, and a connection
// attempt to it on a runtime of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>

#include "core/task_runtime.h"
#include "eventually.h"
#include "log_recorder.h"
#include "relay/relay_config.h"
#include "relay/relay_connection.h"
#include "timecode/timecode.h"
#include "relay_options.h"
#include "relay_server.h"
#include "test_certificates.h"

namespace riduridiz::test {

// True when this process runs in a private mount namespace in which
// /etc/hosts maps the test names below and name lookups use only that file
// (set up before main, while the process has one thread). Otherwise why not.
bool private_hosts_active();
const std::string& private_hosts_problem();

// Names in the private hosts file: <code>.relay.test for these codes map to
// 127.0.0.1; "v6" maps to ::1 only; "dual" to ::1 and 127.0.0.1.
inline constexpr const char* TEST_DOMAIN = "relay.test";
inline const std::vector<std::string> V4_CODES = {"tc", "map", "silent", "junk", "one", "two", "bye", "tool", "pki", "bench"};

// A relay config for a code: the test domain, the relay's port, the test CA.
// Without the private hosts file, the name is pinned to `address` instead.
RelayConfig test_config(const std::string& code, unsigned short port, const std::string& address = "127.0.0.1");

// The local relay on its own io_context thread, with its event lines kept.
class RelayUnderTest {
public:
    explicit RelayUnderTest(relay_server::RelayOptions options,
                            std::function<void(std::uint64_t)> on_timecode_sending = {},
                            std::function<void(const relay_server::TimecodeSending&)> on_timecode_details = {});
    ~RelayUnderTest();
    unsigned short port() const { return port_; }
    std::vector<std::string> events() const;
    std::vector<std::string> events_starting_with(const std::string& prefix) const;
    bool wait_for_event(const std::string& prefix, std::chrono::milliseconds timeout) const;

private:
    asio::io_context io_;
    std::unique_ptr<relay_server::RelayServer> server_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    unsigned short port_ = 0;
};

// Options for a relay on loopback with the trusted certificate.
relay_server::RelayOptions relay_options(const std::string& address = "127.0.0.1");

// One connection task on a runtime of its own; `finished` once it returned,
// with what it returned in `end` (written before `finished` counts it).
struct ConnectionAttempt {
    TaskRuntime runtime;
    std::shared_ptr<LatestTimecode> latest = std::make_shared<LatestTimecode>();
    std::atomic<int> finished{0};
    RelayConnectionEnd end;

    void start(const std::string& code, RelayConfig config);
    bool wait_finished(std::chrono::milliseconds timeout, int count = 1);
};

// What the relay's sending hook saw, with the wall clock read there.
struct WallClockSend {
    relay_server::TimecodeSending sending;
    relay_server::WallTime sent_at;
};

// The frames from midnight to a label at a whole rate, counted here from
// scratch rather than by the timecode library the relay uses.
inline std::int64_t frame_number(const Timecode& tc, std::int64_t fps) {
    return ((std::int64_t{tc.hours} * 60 + tc.minutes) * 60 + tc.seconds) * fps + tc.frames;
}

}  // namespace riduridiz::test
