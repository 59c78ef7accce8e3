// Test-only helpers for the QUIC link tests: a throwaway PKI made with
// certtool, a private /etc/hosts for "*.relay.test", log capture, and the
// local relay run in-process on a thread of its own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>

#include "relay/relay_config.h"
#include "relay_options.h"
#include "relay_server.h"

namespace riduridiz::test {

// Certificates made once per test process.
struct TestPki {
    std::string dir;
    std::string ca_file;           // the CA the client trusts
    std::string server_cert;       // "*.relay.test", signed by that CA
    std::string server_key;
    std::string stranger_cert;     // "*.relay.test", signed by an unknown CA
    std::string stranger_key;
    std::string other_host_cert;   // "*.other.test", signed by the trusted CA
    std::string other_host_key;
    std::string client_only_cert;  // "*.relay.test", trusted CA, client-auth purpose only
    std::string client_only_key;
};
const TestPki& test_pki();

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

// Every log record of every target while alive: "target|level|message".
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& line) const;
    // Waits until a line equal to `line` was logged.
    bool wait_for(const std::string& line, std::chrono::milliseconds timeout) const;
    // Lines that start with the given prefix.
    std::vector<std::string> starting_with(const std::string& prefix) const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// The local relay on its own io_context thread, with its event lines kept.
class RelayUnderTest {
public:
    explicit RelayUnderTest(relay_server::RelayOptions options,
                            std::function<void(std::uint64_t)> on_timecode_sending = {});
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

// Polls cond every millisecond until it holds or the timeout passes.
bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout);

}  // namespace riduridiz::test
