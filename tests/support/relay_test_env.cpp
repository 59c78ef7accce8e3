/*
 * Gives relay tests host names that resolve on this machine and a relay running on its own thread.
 * During static initialisation the process enters a private mount namespace and covers the
 * resolver's files; where that fails, test_config pins the relay's host name to a given address
 * instead. RelayUnderTest runs its server on one thread and gathers the server's log lines under a
 * mutex, so the test thread can poll them. ConnectionAttempt starts the client side as a coroutine
 * and counts the attempts that have finished.
 */
#include "relay_test_env.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <utility>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace riduridiz::test {

namespace {

std::string make_temp_dir(const char* stem) {
    std::string pattern = std::string("/tmp/") + stem + "-XXXXXX";
    // mkdtemp replaces the X's in place, so the same string then holds the folder's real name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Each early return leaves active false and the reason in problem; active turns true after both
// bind mounts succeed.
struct PrivateHosts {
    bool active = false;
    std::string problem;
    std::string dir;

    PrivateHosts() {
        if (geteuid() != 0) {
            problem = "not running as root: cannot give the test its own /etc/hosts";
            return;
        }
        if (unshare(CLONE_NEWNS) != 0) {
            problem = std::string("unshare(CLONE_NEWNS) not permitted: ") + std::strerror(errno);
            return;
        }
        // Nothing done in this namespace may leak back to the system's.
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            problem = std::string("cannot make mounts private: ") + std::strerror(errno);
            return;
        }
        try {
            dir = make_temp_dir("riduridiz-hosts");
        } catch (const std::exception& e) {
            problem = e.what();
            return;
        }
        std::string hosts = "127.0.0.1 localhost\n::1 localhost\n";
        for (const auto& code : V4_CODES) hosts += "127.0.0.1 " + code + "." + TEST_DOMAIN + "\n";
        hosts += std::string("::1 v6.") + TEST_DOMAIN + "\n";
        hosts += std::string("::1 dual.") + TEST_DOMAIN + "\n";
        hosts += std::string("127.0.0.1 dual.") + TEST_DOMAIN + "\n";
        write_file(dir + "/hosts", hosts);
        // With "files" as the sole source, a name missing from the private hosts file fails to
        // resolve without a DNS query.
        write_file(dir + "/nsswitch.conf", "hosts: files\n");
        if (mount((dir + "/hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 ||
            mount((dir + "/nsswitch.conf").c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0) {
            problem = std::string("cannot bind-mount the private hosts file: ") + std::strerror(errno);
            return;
        }
        active = true;
    }
    // The bind mounts hold on to the files themselves, so their names can be removed while still
    // mounted; the mounts go away with the namespace.
    ~PrivateHosts() {
        if (dir.empty()) return;
        std::remove((dir + "/hosts").c_str());
        std::remove((dir + "/nsswitch.conf").c_str());
        rmdir(dir.c_str());
    }
};

// Before main: the namespace must be entered while the process has a single
// thread, so that every later thread (the resolver's too) shares it.
PrivateHosts& private_hosts() {
    static PrivateHosts hosts;
    return hosts;
}
// The comma expression forces the constructor to run during static initialisation, not at the
// first query.
[[maybe_unused]] const bool hosts_ready = (private_hosts(), true);

}  // namespace

bool private_hosts_active() { return private_hosts().active; }
const std::string& private_hosts_problem() { return private_hosts().problem; }

RelayConfig test_config(const std::string& code, unsigned short port, const std::string& address) {
    RelayConfig config;
    config.relay_domain = TEST_DOMAIN;
    config.port = port;
    config.extra_ca_file = test_certificates().ca_file;
    // `address` matters just in this fallback; with the private hosts active, the name goes
    // through the system resolver.
    if (!private_hosts_active()) config.fixed_addresses.push_back({code + "." + TEST_DOMAIN, address});
    return config;
}

relay_server::RelayOptions relay_options(const std::string& address) {
    relay_server::RelayOptions options;
    options.address = address;
    // Port 0 lets the system pick a free port, which RelayUnderTest reads back after starting.
    options.port = 0;
    options.cert_file = test_certificates().server_cert;
    options.key_file = test_certificates().server_key;
    options.start = Timecode{1, 2, 3, 4};
    return options;
}

// The callbacks are set and the port is read before the thread exists, so neither races with the
// server. A failed start throws while there is still no thread to join.
RelayUnderTest::RelayUnderTest(relay_server::RelayOptions options, std::function<void(std::uint64_t)> on_timecode_sending,
                               std::function<void(const relay_server::TimecodeSending&)> on_timecode_details) {
    server_ = std::make_unique<relay_server::RelayServer>(io_, std::move(options), [this](std::string_view line) {
        std::lock_guard lock(mutex_);
        events_.emplace_back(line);
    });
    if (on_timecode_sending) server_->on_timecode_sending(std::move(on_timecode_sending));
    if (on_timecode_details) server_->on_timecode_sending_details(std::move(on_timecode_details));
    std::string error;
    if (!server_->start(error)) throw std::runtime_error("relay did not start: " + error);
    port_ = server_->local_endpoint().port();
    thread_ = std::thread([this] { io_.run(); });
}

RelayUnderTest::~RelayUnderTest() {
    // Stopping is posted so that it runs on the server's own thread; the server is destroyed after
    // the join, when no handler can be running.
    asio::post(io_, [this] {
        server_->stop();
        io_.stop();
    });
    thread_.join();
    server_.reset();
}

std::vector<std::string> RelayUnderTest::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> RelayUnderTest::events_starting_with(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : events())
        if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
}

bool RelayUnderTest::wait_for_event(const std::string& prefix, std::chrono::milliseconds timeout) const {
    // Events logged before the call count too, so an old match ends the wait at once.
    return eventually([&] { return !events_starting_with(prefix).empty(); }, timeout);
}

void ConnectionAttempt::start(const std::string& code, RelayConfig config) {
    // The lambda captures nothing because its coroutine outlives it: parameters live in the
    // coroutine's frame, captures would not. `end` and `finished` are references, so this object
    // must outlive the attempt.
    runtime.spawn([](std::string code, std::shared_ptr<LatestTimecode> latest, RelayConfig config,
                     RelayConnectionEnd& end, std::atomic<int>& finished) -> asio::awaitable<void> {
        end = co_await relay_connection_attempt(std::move(code), std::move(latest), std::move(config));
        // Counted after `end` is stored, so a thread that sees the new count can read the result.
        ++finished;
    }(code, latest, std::move(config), end, finished));
}

bool ConnectionAttempt::wait_finished(std::chrono::milliseconds timeout, int count) {
    return eventually([&] { return finished.load() >= count; }, timeout);
}

}  // namespace riduridiz::test
