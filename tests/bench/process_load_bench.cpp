// CPU and memory of the shipped programs while they run connected to the
// local relay at 25 fps with LTC playing into a null sink: the headless
// bridge (`riduridiz-tool bridge CODE --device SINK`) and the window
// program (`orvane-riduridiz`) on a virtual X server. Each runs as its own
// process, started the way a user starts it, and is measured from outside
// through /proc: CPU time per thread (utime + stime of each task, with its
// name from comm), the process total as a share of one core, and the peak
// resident memory (VmHWM).
//
// The binaries are those of this build unless RIDURIDIZ_LOAD_BRIDGE_TOOL,
// RIDURIDIZ_LOAD_PROGRAM or RIDURIDIZ_LOAD_RELAY name others, so that an
// older build can be measured the same way. RIDURIDIZ_LOAD_SECONDS sets
// the measured time (60 s), RIDURIDIZ_LOAD_RUN "bridge", "window" or both.
//
// The window program takes no options: it connects to CODE.<its relay
// domain> on its relay port through the system's resolver and trust store,
// and only when Connect is pressed. So the whole bench runs in a private
// network and mount namespace (root only) where /etc/hosts sends that name
// to 127.0.0.1, the system CA bundle also holds the test CA, and the relay
// listens on that port; the settings file names the code and the sink; and
// Connect is clicked with xdotool on the X server, as a user would.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "background_process.h"
#include "bench_surroundings.h"
#include "pulse_server.h"
#include "relay_test_env.h"
#include "riduridiz/build_settings.h"
#include "run_process.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "temp_folder.h"
#include "test_certificates.h"

namespace {

using namespace std::chrono_literals;
using riduridiz::test::BackgroundProcess;

constexpr int DEFAULT_SECONDS = 60;
constexpr int SETTLE_SECONDS = 3;  // after the connection: start-up work and the stream's first refills
constexpr const char* CODE = "bench";
constexpr double BRIDGE_TARGET = 1.0;  // % of one core
constexpr double WINDOW_TARGET = 2.0;
const riduridiz::test::NullSink SINK{"bench", 48000, 2, "front-left,front-right",
                                     "device.description=\"Bench Output\""};
constexpr const char* SINK_DESCRIPTION = "Bench Output";

std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

int measure_seconds() {
    const int s = std::atoi(env_or("RIDURIDIZ_LOAD_SECONDS", "0").c_str());
    return s > 0 ? s : DEFAULT_SECONDS;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

std::string load_average() {
    std::istringstream in(read_file("/proc/loadavg"));
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// ---------------------------------------------------------------------------
// /proc readings.

// utime + stime (clock ticks) from a stat line; -1 when unreadable.
long stat_ticks(const std::string& stat) {
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string f; fields.size() < 13 && rest >> f;) fields.push_back(f);
    if (fields.size() < 13) return -1;  // fields[11], [12]: utime, stime
    return std::stol(fields[11]) + std::stol(fields[12]);
}

long status_value(const std::string& status, const std::string& key) {
    std::istringstream in(status);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

struct ThreadSample {
    std::string name;
    long ticks = 0;
    long switches = 0;       // voluntary + involuntary: how often it left the CPU
    std::uint64_t run_ns = 0;  // schedstat's time on the CPU, finer than the ticks
};

struct ProcessSample {
    long ticks = -1;
    std::map<long, ThreadSample> threads;  // by thread id
    std::chrono::steady_clock::time_point at;
};

ProcessSample sample(pid_t pid) {
    ProcessSample s;
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    s.at = std::chrono::steady_clock::now();
    s.ticks = stat_ticks(read_file(proc / "stat"));
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(proc / "task", ec)) {
        const long ticks = stat_ticks(read_file(entry.path() / "stat"));
        if (ticks < 0) continue;  // ended meanwhile
        std::string name = read_file(entry.path() / "comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        const std::string status = read_file(entry.path() / "status");
        std::uint64_t run_ns = 0;
        std::istringstream(read_file(entry.path() / "schedstat")) >> run_ns;
        s.threads[std::stol(entry.path().filename().string())] =
            ThreadSample{name, ticks,
                         std::max(0L, status_value(status, "voluntary_ctxt_switches:")) +
                             std::max(0L, status_value(status, "nonvoluntary_ctxt_switches:")),
                         run_ns};
    }
    return s;
}

long peak_rss_kb(pid_t pid) { return status_value(read_file("/proc/" + std::to_string(pid) + "/status"), "VmHWM:"); }

struct Figures {
    bool ok = false;
    double cpu_percent = 0;
    double rss_mb = 0;
};

// Prints one thread a line, busiest first, then the process total and peak
// memory; returns the totals.
Figures report(pid_t pid, const ProcessSample& before, const ProcessSample& after, double target,
               const std::string& extra) {
    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double wall = std::chrono::duration<double>(after.at - before.at).count();
    struct Row {
        long tid;
        std::string name;
        long ticks;
        long switches;
        std::uint64_t run_ns;
    };
    std::vector<Row> rows;
    for (const auto& [tid, t] : after.threads) {
        const auto was = before.threads.find(tid);
        const bool known = was != before.threads.end();
        rows.push_back({tid, t.name + (tid == pid ? " (main)" : ""), t.ticks - (known ? was->second.ticks : 0),
                        t.switches - (known ? was->second.switches : 0), t.run_ns - (known ? was->second.run_ns : 0)});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.run_ns > b.run_ns; });
    // "CPU s" and "% core" from utime + stime (10 ms ticks); "on-CPU %"
    // from schedstat (nanoseconds), the finer reading of the same time.
    std::printf("  %-8s %-22s %8s %8s %9s %12s\n", "tid", "thread", "CPU s", "% core", "on-CPU %", "switches/s");
    int quiet = 0;
    for (const Row& r : rows) {
        if (r.ticks == 0 && r.switches == 0) {
            ++quiet;
            continue;
        }
        std::printf("  %-8ld %-22s %8.2f %8.2f %9.3f %12.1f\n", r.tid, r.name.c_str(), r.ticks / hz,
                    100.0 * r.ticks / hz / wall, 100.0 * r.run_ns / 1e9 / wall, r.switches / wall);
    }
    if (quiet > 0) std::printf("  (%d more threads neither ran nor woke)\n", quiet);
    Figures f;
    f.cpu_percent = 100.0 * (after.ticks - before.ticks) / hz / wall;
    f.rss_mb = peak_rss_kb(pid) / 1024.0;
    std::printf("  process total: %.2f s of CPU in %.1f s = %.2f %% of one core (target <= %.0f %%)%s\n",
                (after.ticks - before.ticks) / hz, wall, f.cpu_percent, target, extra.c_str());
    std::printf("  peak RSS (VmHWM): %.1f MB\n", f.rss_mb);
    std::printf("  load average at the end: %s\n", load_average().c_str());
    f.ok = true;
    return f;
}

// ---------------------------------------------------------------------------
// Surroundings.

// A private network namespace with loopback up, entered before any thread
// starts. The mount namespace relay_test_env made before main holds the
// private /etc/hosts; further bind mounts stay in it.
std::string enter_private_network() {
    if (!riduridiz::test::private_hosts_active())
        return "no private mount namespace: " + riduridiz::test::private_hosts_problem();
    if (unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 &&
                    (ifr.ifr_flags |= IFF_UP | IFF_RUNNING, ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
    const int saved = errno;
    if (fd >= 0) close(fd);
    return up ? "" : std::string("cannot bring loopback up: ") + std::strerror(saved);
}

std::string bind_over(const std::filesystem::path& file, const std::string& target) {
    if (mount(file.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return "cannot bind-mount over " + target + ": " + std::strerror(errno);
    return "";
}

// The name the window program looks up, and the leaf certificate for it,
// signed by the test CA; the CA joins the system bundle.
std::string trust_and_resolve(const std::filesystem::path& dir, const std::string& domain,
                              const riduridiz::test::TestCertificates& pki, std::string* cert, std::string* key) {
    *cert = (dir / "window-relay.pem").string();
    *key = (dir / "window-relay.key").string();
    const std::string tmpl = (dir / "window-relay.tmpl").string();
    write_file(tmpl, "cn = \"" + domain + "\"\ndns_name = \"*." + domain +
                         "\"\ntls_www_server\nsigning_key\nexpiration_days = 2\n");
    using riduridiz::test::run_process;
    const auto made = run_process({"/usr/bin/certtool", "--generate-privkey", "--key-type=ecdsa", "--curve=secp256r1",
                                   "--outfile", *key});
    const auto signed_ = made.exit_status != 0
                             ? made
                             : run_process({"/usr/bin/certtool", "--generate-certificate", "--load-privkey", *key,
                                            "--load-ca-certificate", pki.ca_file, "--load-ca-privkey",
                                            pki.dir + "/ca.key", "--template", tmpl, "--outfile", *cert});
    if (signed_.exit_status != 0) return "certtool: " + signed_.err;
    const std::string bundle_target = "/etc/ssl/certs/ca-certificates.crt";
    write_file(dir / "ca-bundle.crt", read_file(bundle_target) + read_file(pki.ca_file));
    write_file(dir / "hosts", "127.0.0.1 localhost\n::1 localhost\n127.0.0.1 " + std::string(CODE) + "." +
                                  riduridiz::test::TEST_DOMAIN + "\n127.0.0.1 " + CODE + "." + domain + "\n");
    if (auto e = bind_over(dir / "hosts", "/etc/hosts"); !e.empty()) return e;
    return bind_over(dir / "ca-bundle.crt", bundle_target);
}

struct Relay {
    std::unique_ptr<BackgroundProcess> process;
    unsigned short port = 0;
};

// The relay at 25 fps from 01:00:00:00, one envelope a frame; it ends by
// itself well after the measurement.
Relay start_relay(const std::string& cert, const std::string& key, unsigned short port, std::string* error) {
    Relay relay;
    relay.process = std::make_unique<BackgroundProcess>(std::vector<std::string>{
        env_or("RIDURIDIZ_LOAD_RELAY", RIDURIDIZ_RELAY_PATH), "--cert", cert, "--key", key, "--address", "127.0.0.1",
        "--port", std::to_string(port), "--fps", "25", "--start", "01:00:00:00", "--exit-after",
        std::to_string(measure_seconds() + 180)});
    const auto at = relay.process->wait_for_line([](const std::string& l) { return l.rfind("listening on ", 0) == 0; }, 10s);
    if (!at) {
        *error = "the relay did not start: " + relay.process->err();
        relay.process.reset();
        return relay;
    }
    const std::string line = relay.process->lines()[*at];
    relay.port = static_cast<unsigned short>(std::stoul(line.substr(line.rfind(':') + 1)));
    return relay;
}

// The catalogue's name of the bench sink, as the tool under test lists it.
std::optional<std::string> sink_device_name(const std::string& tool) {
    const auto listed = riduridiz::test::run_process({tool, "devices"});
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(SINK_DESCRIPTION, 0) == 0) return line;
    return std::nullopt;
}

// One stream playing into the sink, and the sink running.
std::string audio_check(const riduridiz::test::PulseServer& server) {
    std::string inputs, sinks;
    server.pactl({"list", "short", "sink-inputs"}, &inputs);
    server.pactl({"list", "short", "sinks"}, &sinks);
    const auto streams = std::count(inputs.begin(), inputs.end(), '\n');
    if (streams != 1) return "expected one stream on the sink, found " + std::to_string(streams);
    if (sinks.find("RUNNING") == std::string::npos) return "the sink is not running";
    return "";
}

// A line after `from` that tells of a failure ("failed: ...", "datagram
// loop ended: ...").
bool failed_after(const BackgroundProcess& p, std::size_t from) {
    const auto lines = p.lines();
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].find("failed") != std::string::npos || lines[i].find("ended") != std::string::npos) {
            std::printf("  FAILED: during the measurement: %s\n", lines[i].c_str());
            return true;
        }
    return false;
}

// Lets the process settle, measures it and checks it kept playing.
Figures measure(const BackgroundProcess& process, pid_t pid, const riduridiz::test::PulseServer& server, double target,
                std::size_t connected_line, pid_t also_pid = -1, const char* also_name = "") {
    std::this_thread::sleep_for(std::chrono::seconds(SETTLE_SECONDS));
    if (auto e = audio_check(server); !e.empty()) {
        std::printf("  FAILED: before the measurement: %s\n", e.c_str());
        return {};
    }
    const ProcessSample before = sample(pid);
    const ProcessSample also_before = also_pid > 0 ? sample(also_pid) : ProcessSample{};
    std::this_thread::sleep_for(std::chrono::seconds(measure_seconds()));
    const ProcessSample after = sample(pid);
    const ProcessSample also_after = also_pid > 0 ? sample(also_pid) : ProcessSample{};
    if (before.ticks < 0 || after.ticks < 0) {
        std::printf("  FAILED: the process ended during the measurement\n");
        return {};
    }
    std::string extra;
    if (also_pid > 0) {
        const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
        const double wall = std::chrono::duration<double>(also_after.at - also_before.at).count();
        char text[160];
        std::snprintf(text, sizeof text, "\n  %s meanwhile: %.2f %% of one core", also_name,
                      100.0 * (also_after.ticks - also_before.ticks) / hz / wall);
        extra = text;
    }
    Figures f = report(pid, before, after, target, extra);
    if (auto e = audio_check(server); !e.empty()) {
        std::printf("  FAILED: at the end: %s\n", e.c_str());
        f.ok = false;
    }
    if (failed_after(process, connected_line + 1)) f.ok = false;
    return f;
}

// ---------------------------------------------------------------------------
// The two programs.

Figures run_bridge(const riduridiz::test::PulseServer& server, const riduridiz::test::TestCertificates& pki) {
    const std::string tool = env_or("RIDURIDIZ_LOAD_BRIDGE_TOOL", RIDURIDIZ_TOOL_PATH);
    std::printf("--- bridge: %s bridge %s --device <sink> ---\n", tool.c_str(), CODE);
    std::fflush(stdout);
    std::string error;
    Relay relay = start_relay(pki.server_cert, pki.server_key, 0, &error);
    if (!relay.process) {
        std::printf("  FAILED: %s\n", error.c_str());
        return {};
    }
    const auto device = sink_device_name(tool);
    if (!device) {
        std::printf("  FAILED: %s devices does not list the sink \"%s\"\n", tool.c_str(), SINK_DESCRIPTION);
        return {};
    }
    const std::string host = std::string(CODE) + "." + riduridiz::test::TEST_DOMAIN;
    BackgroundProcess bridge({tool, "bridge", CODE, "--device", *device, "--relay-domain", riduridiz::test::TEST_DOMAIN,
                              "--port", std::to_string(relay.port), "--ca-file", pki.ca_file, "--resolve",
                              host + ":127.0.0.1"});
    const auto output = bridge.wait_for_line([](const std::string& l) { return l.rfind("output on ", 0) == 0; }, 20s);
    const auto connected =
        bridge.wait_for_line([](const std::string& l) { return l.rfind("connected to ", 0) == 0; }, 20s);
    if (!output || !connected) {
        std::printf("  FAILED: not connected and playing within 20 s\n  output: %s\n  errors: %s\n",
                    [&] {
                        std::string all;
                        for (const auto& l : bridge.lines()) all += l + " | ";
                        return all;
                    }().c_str(),
                    bridge.err().c_str());
        return {};
    }
    std::printf("  connected to %s, playing on \"%s\"; settle %d s, measure %d s\n", host.c_str(), device->c_str(),
                SETTLE_SECONDS, measure_seconds());
    std::fflush(stdout);
    const pid_t pid = bridge.pid();
    Figures f = measure(bridge, pid, server, BRIDGE_TARGET, std::max(*output, *connected));
    bridge.signal(SIGTERM);
    bridge.wait_exit(5s);
    return f;
}

// The window's Connect button, in window coordinates: the top bar's right
// end (ui/look.h: padding 10, button 100 x 30).
constexpr int CONNECT_FROM_RIGHT = 10 + 100 / 2;
constexpr int CONNECT_FROM_TOP = 10 + 30 / 2;

std::optional<std::string> xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = riduridiz::test::run_process(argv);
    if (r.exit_status != 0) return std::nullopt;
    return r.out;
}

Figures run_window(const riduridiz::test::PulseServer& server, const std::filesystem::path& dir,
                   const std::string& cert, const std::string& key, unsigned short port) {
    const std::string program = env_or("RIDURIDIZ_LOAD_PROGRAM", RIDURIDIZ_PROGRAM_PATH);
    if (program.empty()) {
        std::printf("--- window: not measured: a build without the GUI; set RIDURIDIZ_LOAD_PROGRAM ---\n");
        return {};
    }
    std::printf("--- window: %s on Xvfb ---\n", program.c_str());
    std::fflush(stdout);
    std::string error;
    Relay relay = start_relay(cert, key, port, &error);
    if (!relay.process) {
        std::printf("  FAILED: %s\n", error.c_str());
        return {};
    }
    const auto device = sink_device_name(env_or("RIDURIDIZ_LOAD_BRIDGE_TOOL", RIDURIDIZ_TOOL_PATH));
    if (!device) {
        std::printf("  FAILED: the device catalogue does not list the sink \"%s\"\n", SINK_DESCRIPTION);
        return {};
    }
    // A returning user: the code, the sink, channel 0, full gain.
    const std::filesystem::path config = dir / "config";
    std::filesystem::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    riduridiz::settings::Settings::save(riduridiz::settings::Settings{*device, 1, CODE, 1.0f});

    BackgroundProcess xvfb({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    const auto number = xvfb.wait_for_line([](const std::string& l) { return !l.empty(); }, 10s);
    if (!number) {
        std::printf("  FAILED: Xvfb did not start: %s\n", xvfb.err().c_str());
        return {};
    }
    const std::string display = ":" + xvfb.lines()[*number];
    setenv("DISPLAY", display.c_str(), 1);

    const std::filesystem::path runtime = dir / "runtime";
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    BackgroundProcess window({program}, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display, "XDG_RUNTIME_DIR=" + runtime.string(),
                                         "XDG_CONFIG_HOME=" + config.string()});

    // The window shown, then a click on Connect, as a user would.
    std::string id;
    for (int i = 0; i < 200 && id.empty(); ++i) {
        if (const auto found = xdotool({"search", "--onlyvisible", "--name", "^Orvane Riduridiz$"}))
            id = found->substr(0, found->find('\n'));
        if (id.empty()) std::this_thread::sleep_for(100ms);
    }
    if (id.empty()) {
        std::printf("  FAILED: no window within 20 s: %s\n", window.err().c_str());
        return {};
    }
    int width = 0;
    if (const auto geometry = xdotool({"getwindowgeometry", "--shell", id})) {
        std::istringstream lines(*geometry);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("WIDTH=", 0) == 0) width = std::stoi(line.substr(6));
    }
    std::this_thread::sleep_for(500ms);  // the first frames
    if (width <= 0 || !xdotool({"mousemove", "--window", id, std::to_string(width - CONNECT_FROM_RIGHT),
                                std::to_string(CONNECT_FROM_TOP), "click", "1"})) {
        std::printf("  FAILED: cannot click Connect (window width %d)\n", width);
        return {};
    }
    const auto connected =
        window.wait_for_line([](const std::string& l) { return l.find("connected to ") != std::string::npos; }, 20s);
    if (!connected) {
        std::string all;
        for (const auto& l : window.lines()) all += "\n    " + l;
        std::printf("  FAILED: not connected within 20 s of the click; its output:%s\n", all.c_str());
        return {};
    }
    std::printf("  Connect clicked; %s; settle %d s, measure %d s\n",
                window.lines()[*connected].substr(window.lines()[*connected].find("connected to ")).c_str(),
                SETTLE_SECONDS, measure_seconds());
    std::fflush(stdout);
    const pid_t pid = window.pid();
    // The X server's share is listed too: with Mesa's software OpenGL the
    // program draws, and Xvfb only takes the pictures.
    Figures f = measure(window, pid, server, WINDOW_TARGET, *connected, xvfb.pid(), "Xvfb");
    window.signal(SIGTERM);
    window.wait_exit(5s);
    xvfb.signal(SIGTERM);
    xvfb.wait_exit(5s);
    return f;
}

int run() {
    // Before any thread: the namespace must hold every later one.
    const std::string network_problem = enter_private_network();

    riduridiz::test::TempFolder folder("riduridiz-load-bench");
    const std::filesystem::path dir = folder.path();
    // The users' surroundings, not the tests': Qt picks its own scene graph.
    for (const char* chooser : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "QSG_RENDER_LOOP", "LIBGL_ALWAYS_SOFTWARE",
                                "QT_QUICK_CONTROLS_STYLE", "QT_QPA_PLATFORM"})
        unsetenv(chooser);

    std::unique_ptr<riduridiz::test::PulseServer> server;
    const riduridiz::test::TestCertificates* pki = nullptr;
    if (!riduridiz::test::start_bench_surroundings(SINK, server, pki)) return 1;

    const std::string chosen = env_or("RIDURIDIZ_LOAD_RUN", "bridge,window");
    std::printf("relay at 25 fps on loopback; LTC into a null sink of a private PulseAudio server; "
                "%d s measured after %d s of settling; load average at the start: %s\n",
                measure_seconds(), SETTLE_SECONDS, load_average().c_str());
    Figures bridge, window;
    bool bridge_run = false, window_run = false;
    if (chosen.find("bridge") != std::string::npos) {
        bridge = run_bridge(*server, *pki);
        bridge_run = true;
    }
    if (chosen.find("window") != std::string::npos) {
        window_run = true;
        const std::string domain = env_or("RIDURIDIZ_LOAD_RELAY_DOMAIN", riduridiz::build::RELAY_DOMAIN);
        const int port = std::atoi(env_or("RIDURIDIZ_LOAD_RELAY_PORT", std::to_string(riduridiz::build::RELAY_PORT)).c_str());
        std::string cert, key;
        std::string problem = network_problem;
        if (problem.empty()) problem = trust_and_resolve(dir, domain, *pki, &cert, &key);
        if (!problem.empty())
            std::printf("--- window: not measured: %s ---\n", problem.c_str());
        else
            window = run_window(*server, dir, cert, key, static_cast<unsigned short>(port));
    }

    std::printf("--- summary ---\n  %-34s %16s %10s %14s\n", "program", "CPU % of a core", "target", "peak RSS MB");
    auto line = [](const char* what, const Figures& f, double target) {
        if (!f.ok)
            std::printf("  %-34s %16s %8.0f %% %14s\n", what, "failed", target, "-");
        else
            std::printf("  %-34s %16.2f %8.0f %% %14.1f%s\n", what, f.cpu_percent, target, f.rss_mb,
                        f.cpu_percent > target ? "   (above target)" : "");
    };
    if (bridge_run) line("bridge (riduridiz-tool)", bridge, BRIDGE_TARGET);
    if (window_run) line("window on Xvfb (orvane-riduridiz)", window, WINDOW_TARGET);
    // The targets are for reading, not for failing: only a run that could
    // not be measured fails.
    return (!bridge_run || bridge.ok) && (!window_run || window.ok) ? 0 : 1;
}

}  // namespace

int main() { return run(); }
