// The desktop program as a whole: time from process start to the window's
// first frame, peak resident memory, and the CPU share while connected to
// the local relay at 25 fps with audio playing.
//
// The program runs in a fresh process (this executable again, in "--program"
// mode) so that every figure is the program's own: the start time includes
// exec, loading the libraries and start-up; the CPU time is that process's
// alone. The relay (riduridiz-relay), the PulseAudio server with its null
// sink and the recorder of the sink's monitor are separate processes,
// started here by the bench process, which measures nothing itself.
//
// The program half does what run_program does (process preparation, the
// Qt application, Application::start and its event loop) with a scripted
// user: it types a code, presses Connect and picks the null sink through the
// window, as a user would. Every figure is taken twice: on the offscreen
// platform, and on a virtual X server (Xvfb, started here) where the only
// OpenGL is Mesa's software rasteriser, as in a VM or a remote desktop.
//
// A last run drags the gain slider over 100 steps with real mouse events
// and reports the longest time the UI thread spent on one step (each step
// is saved to the settings file) and when the last value reached the file.
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <sstream>
#include <string>
#include <tuple>
#include <thread>
#include <vector>

#include "app/application.h"
#include "ltc_decode.h"
#include "bench_surroundings.h"
#include "pulse_server.h"
#include "relay/relay_config.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings/settings_path.h"
#include "test_certificates.h"
#include "timecode/timecode_text.h"
#include "ui/window_model.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr int DEFAULT_MEASURE_SECONDS = 30;
constexpr int DEFAULT_CONNECTED_RUNS = 3;
constexpr int GAIN_DRAG_STEPS = 100;
constexpr int SETTLE_MS = 2000;     // after the connection and the stream are up
constexpr int FIRST_FRAME_STARTS = 5;
constexpr const char* CODE = "bench";
constexpr const char* DOMAIN = "relay.test";
const riduridiz::test::NullSink SINK{"bench", 48000, 2, "front-left,front-right",
                                     "device.description=\"Bench Output\""};
constexpr const char* SINK_DESCRIPTION = "Bench Output";

std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// VmHWM from /proc/self/status, in kB (0 when unreadable).
long peak_rss_kb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// CPU ticks (user + system) of each of this process's threads, by thread id,
// with the thread's name and how often it went to sleep and was woken again
// (voluntary context switches): on a VM each wake-up costs tens of
// microseconds, so the count explains much of a small figure.
struct ThreadTicks {
    std::string name;
    long ticks = 0;
    long wakeups = 0;
};

long voluntary_switches(const std::filesystem::path& task) {
    std::ifstream in(task / "status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::strtol(line.c_str() + 24, nullptr, 10);
    return 0;
}
std::map<std::string, ThreadTicks> thread_ticks() {
    std::map<std::string, ThreadTicks> threads;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::vector<std::string> fields;
        for (std::string f; rest >> f;) fields.push_back(f);
        if (fields.size() < 13) continue;  // fields[11], [12]: utime, stime
        // The main thread is the UI thread; the others inherit its name
        // unless they set their own (the task runtime's workers do not).
        const std::string tid = entry.path().filename().string();
        const bool ui = tid == std::to_string(getpid());
        threads[tid] = ThreadTicks{ui ? "UI thread" : stat.substr(open + 1, close - open - 1),
                                   std::stol(fields[11]) + std::stol(fields[12]), voluntary_switches(entry.path())};
    }
    return threads;
}

// "name share % (wake-ups/s), ..." over `wall_s`, busiest first, by thread name.
std::string thread_shares(const std::map<std::string, ThreadTicks>& before,
                          const std::map<std::string, ThreadTicks>& after, double wall_s) {
    std::map<std::string, std::pair<long, long>> by_name;  // ticks, wake-ups
    for (const auto& [tid, t] : after) {
        const auto was = before.find(tid);
        auto& sum = by_name[t.name];
        sum.first += t.ticks - (was != before.end() ? was->second.ticks : 0);
        sum.second += t.wakeups - (was != before.end() ? was->second.wakeups : 0);
    }
    std::vector<std::tuple<long, std::string, long>> order;
    for (const auto& [name, sum] : by_name)
        if (sum.first > 0) order.emplace_back(sum.first, name, sum.second);
    std::sort(order.rbegin(), order.rend());
    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::string text;
    char part[128];
    for (const auto& [ticks, name, wakeups] : order) {
        std::snprintf(part, sizeof part, "%s%s %.2f %% (%.0f wake-ups/s)", text.empty() ? "" : ", ", name.c_str(),
                      100.0 * ticks / hz / wall_s, wakeups / wall_s);
        text += part;
    }
    return text.empty() ? "none" : text;
}

// The Mesa driver this process loaded ("swrast_dri.so", ...), or "none".
std::string loaded_dri_driver() {
    std::ifstream in("/proc/self/maps");
    for (std::string line; std::getline(in, line);)
        if (const auto at = line.find("_dri.so"); at != std::string::npos)
            return line.substr(line.rfind('/') + 1);
    return "none";
}

const char* graphics_api_name(QSGRendererInterface::GraphicsApi api) {
    switch (api) {
        case QSGRendererInterface::Software: return "software";
        case QSGRendererInterface::OpenGL: return "OpenGL";
        case QSGRendererInterface::Vulkan: return "Vulkan";
        case QSGRendererInterface::Null: return "null";
        default: return "other";
    }
}

// The first three fields of /proc/loadavg: how busy the machine was.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

std::string make_temp_dir(const char* stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// ---------------------------------------------------------------------------
// The program half.

// Connected runs per platform: RIDURIDIZ_BENCH_RUNS, or 3.
int connected_runs() {
    const char* text = std::getenv("RIDURIDIZ_BENCH_RUNS");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : DEFAULT_CONNECTED_RUNS;
}

// Seconds of the connected measurement: RIDURIDIZ_BENCH_SECONDS, or 30.
int measure_seconds() {
    const char* text = std::getenv("RIDURIDIZ_BENCH_SECONDS");
    const int s = text != nullptr ? std::atoi(text) : 0;
    return s > 0 ? s : DEFAULT_MEASURE_SECONDS;
}

QQuickItem* find_item(QQuickItem* root, const QString& name) {
    if (root == nullptr) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = find_item(child, name)) return found;
    return nullptr;
}

// Which settings file is in place: every save writes a new file and puts it
// in place, so a new inode or change time is a new save (0 when none).
std::pair<ino_t, std::int64_t> settings_file_id() {
    const auto path = riduridiz::settings::settings_file_path();
    struct stat st {};
    if (!path || stat(path->c_str(), &st) != 0) return {0, 0};
    return {st.st_ino, std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec};
}

enum class Mode { first_frame, connected, gain_drag };

struct ProgramArgs {
    std::int64_t spawned_ns = 0;  // the bench's clock just before it spawned this process
    Mode mode = Mode::connected;
    unsigned short port = 0;
    std::string ca_file;
    std::string results_file;
};

// Drags the gain slider from its left end over GAIN_DRAG_STEPS steps of
// 0.01 with real mouse events, as a user would, timing each step on the UI
// thread; then waits for the last value to reach the settings file.
void drag_gain_slider(riduridiz::Application& application, std::map<std::string, std::string>& results,
                      std::string* failure) {
    QQuickWindow* quick = application.main_window();
    QQuickItem* slider = find_item(quick->contentItem(), QStringLiteral("gainSlider"));
    if (slider == nullptr) {
        *failure = "no gain slider";
        return;
    }
    // The handle's travel: the slider's width less its padding and handle.
    const double left = slider->property("leftPadding").toDouble();
    const double travel = slider->property("availableWidth").toDouble();
    const QPointF origin = slider->mapToScene(QPointF(left, slider->height() / 2));
    auto at = [&](double value) {
        // The handle's centre moves over travel minus the handle's width.
        QQuickItem* handle = slider->property("handle").value<QQuickItem*>();
        const double hw = handle != nullptr ? handle->width() : 0;
        return QPointF(origin.x() + hw / 2 + value * (travel - hw), origin.y()).toPoint();
    };
    std::vector<double> stalls;
    std::set<std::pair<ino_t, std::int64_t>> files{settings_file_id()};
    QTest::mousePress(quick, Qt::LeftButton, Qt::NoModifier, at(0.0));
    for (int i = 1; i <= GAIN_DRAG_STEPS; ++i) {
        const std::int64_t t0 = monotonic_ns();
        QTest::mouseMove(quick, at(i / double(GAIN_DRAG_STEPS)));
        stalls.push_back((monotonic_ns() - t0) / 1e6);
        files.insert(settings_file_id());
        QTest::qWait(8);  // a pointer reports about every 8 ms
    }
    QTest::mouseRelease(quick, Qt::LeftButton, Qt::NoModifier, at(1.0));
    const std::int64_t released = monotonic_ns();
    const float last = application.window_model()->gain();
    bool saved = false;
    while (!saved && monotonic_ns() - released < 5'000'000'000LL) {
        files.insert(settings_file_id());
        saved = riduridiz::settings::Settings::load().gain == last;
        if (!saved) QTest::qWait(2);
    }
    files.erase({0, 0});
    std::sort(stalls.begin(), stalls.end());
    results["drag_stall_max_ms"] = std::to_string(stalls.back());
    results["drag_stall_median_ms"] = std::to_string(stalls[stalls.size() / 2]);
    results["drag_saves"] = std::to_string(files.size());
    results["drag_last_gain"] = std::to_string(last);
    results["drag_last_saved_ms"] = saved ? std::to_string((monotonic_ns() - released) / 1e6) : "never";
}

int run_program_half(const ProgramArgs& args) {
    const std::int64_t main_ns = monotonic_ns();
    std::map<std::string, std::string> results;
    results["main_ms"] = std::to_string((main_ns - args.spawned_ns) / 1e6);

    if (!riduridiz::prepare_process()) return 2;
    char name[] = "orvane-riduridiz";
    char* qt_argv[] = {name, nullptr};
    int qt_argc = 1;
    int status = 1;
    {
        QGuiApplication qt(qt_argc, qt_argv);
        riduridiz::RelayConfig relay;
        relay.relay_domain = DOMAIN;
        relay.port = args.port;
        relay.extra_ca_file = args.ca_file;
        relay.fixed_addresses.push_back({std::string(CODE) + "." + DOMAIN, "127.0.0.1"});
        riduridiz::ProgramRuntime* const runtime = riduridiz::ProgramRuntime::build();
        if (runtime == nullptr) return 2;
        riduridiz::Application application(relay);
        if (const auto started = application.start(runtime->tasks()); !started) {
            std::fprintf(stderr, "Error: %s\n", started.error().c_str());
            return 1;
        }
        riduridiz::ui::WindowModel* window = application.window_model();
        QQuickWindow* quick = application.main_window();

        // Stamped where the signal is emitted (possibly a render thread).
        auto first_frame_ns = std::make_shared<std::atomic<std::int64_t>>(0);
        QObject::connect(
            quick, &QQuickWindow::frameSwapped, quick,
            [first_frame_ns] {
                std::int64_t none = 0;
                first_frame_ns->compare_exchange_strong(none, monotonic_ns());
            },
            Qt::DirectConnection);

        std::string failure;
        double cpu0 = 0, cpu1 = 0;
        std::int64_t wall0 = 0, wall1 = 0;
        QString text0, text1;
        std::map<std::string, ThreadTicks> threads0, threads1;

        auto* poll = new QTimer(quick);
        const std::int64_t give_up_ns = monotonic_ns() + 20'000'000'000LL;
        QObject::connect(poll, &QTimer::timeout, quick, [&, poll, step = 0]() mutable {
            if (monotonic_ns() > give_up_ns) {
                failure = step == 0 ? "no frame within 20 s" : "not connected and playing within 20 s";
                poll->stop();
                quick->close();
                return;
            }
            if (step == 0) {
                if (first_frame_ns->load() == 0) return;
                results["graphics_api"] = graphics_api_name(quick->rendererInterface()->graphicsApi());
                results["gl_driver"] = loaded_dri_driver();
                if (args.mode == Mode::first_frame) {
                    poll->stop();
                    quick->close();
                    return;
                }
                if (args.mode == Mode::gain_drag) {
                    poll->stop();
                    drag_gain_slider(application, results, &failure);
                    quick->close();
                    return;
                }
                // The user: types the code, presses Connect, picks the sink.
                window->editCode(QString::fromLatin1(CODE));
                window->pressConnect();
                const QStringList names = application.device_names()->names();
                int row = -1;
                for (int i = 0; i < names.size(); ++i)
                    if (names[i].startsWith(QLatin1String(SINK_DESCRIPTION))) row = i;
                if (row < 0) {
                    failure = "the null sink is not listed";
                    poll->stop();
                    quick->close();
                    return;
                }
                window->selectDevice(row);
                step = 1;
                return;
            }
            if (window->relay_status() != riduridiz::RelayStatus::Connected || window->fps() != 25 || !application.output()->playing() ||
                window->timecode_text() == "00:00:00:00")
                return;
            // Connected and playing: from here on only the program runs.
            poll->stop();
            QTimer::singleShot(SETTLE_MS, quick, [&] {
                text0 = window->timecode_text();
                threads0 = thread_ticks();
                wall0 = monotonic_ns();
                cpu0 = cpu_seconds();
                // A precise timer: a coarse one may fire up to 5 % early.
                QTimer::singleShot(measure_seconds() * 1000, Qt::PreciseTimer, quick, [&] {
                    cpu1 = cpu_seconds();
                    wall1 = monotonic_ns();
                    threads1 = thread_ticks();
                    text1 = window->timecode_text();
                    if (window->relay_status() != riduridiz::RelayStatus::Connected || !application.output()->playing())
                        failure = "the connection or the stream ended during the measurement";
                    else if (text1 == text0)
                        failure = "the readout stood still during the measurement";
                    quick->close();
                });
            });
        });
        poll->start(20);

        status = application.run() == 0 ? 0 : 1;
        if (!failure.empty()) {
            results["failure"] = failure;
            status = 1;
        }
        if (first_frame_ns->load() != 0) {
            results["first_frame_ms"] = std::to_string((first_frame_ns->load() - args.spawned_ns) / 1e6);
            results["main_to_first_frame_ms"] = std::to_string((first_frame_ns->load() - main_ns) / 1e6);
        }
        if (wall1 > wall0) {
            const double wall = (wall1 - wall0) / 1e9;
            results["cpu_percent"] = std::to_string(100.0 * (cpu1 - cpu0) / wall);
            results["cpu_wall_s"] = std::to_string(wall);
            results["readout"] = text0.toStdString() + " -> " + text1.toStdString();
            results["threads"] = thread_shares(threads0, threads1, wall);
        }
    }
    results["peak_rss_kb"] = std::to_string(peak_rss_kb());

    std::ofstream out(args.results_file);
    for (const auto& [key, value] : results) out << key << '=' << value << '\n';
    return out ? status : 1;
}

// ---------------------------------------------------------------------------
// The bench half: audio server, certificates, relay, and the program runs.

// Spawns argv with standard output and error into `output_file`.
pid_t spawn(const std::vector<std::string>& args, const std::string& output_file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// riduridiz-relay on loopback at 25 fps, one envelope per frame.
struct RelayProcess {
    pid_t pid = -1;
    unsigned short port = 0;
    std::string output_file;

    RelayProcess(const riduridiz::test::TestCertificates& pki, const std::string& dir) : output_file(dir + "/relay.out") {
        pid = spawn({RIDURIDIZ_RELAY_PATH, "--cert", pki.server_cert, "--key", pki.server_key, "--port", "0", "--fps", "25",
                     "--start", "01:00:00:00", "--exit-after", "600"},
                    output_file);
        for (int i = 0; i < 300 && pid > 0 && port == 0; ++i) {
            std::ifstream in(output_file);
            std::string line;
            if (std::getline(in, line) && line.rfind("listening on ", 0) == 0)
                port = static_cast<unsigned short>(std::stoul(line.substr(line.rfind(':') + 1)));
            else
                std::this_thread::sleep_for(10ms);
        }
    }
    ~RelayProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

struct ProgramRun {
    int exit_status = -1;
    std::map<std::string, std::string> results;
};

ProgramRun run_program_process(const std::string& self, const ProgramArgs& args, const std::string& log_file) {
    ProgramRun run;
    const char* mode = args.mode == Mode::first_frame ? "first-frame"
                       : args.mode == Mode::gain_drag ? "gain-drag"
                                                      : "connected";
    std::vector<std::string> argv{self, "--program", mode, std::to_string(args.port), args.ca_file, args.results_file};
    std::filesystem::remove(args.results_file);
    // The start time, taken right before the spawn, goes to the program
    // through its environment.
    setenv("RIDURIDIZ_BENCH_SPAWNED_NS", std::to_string(monotonic_ns()).c_str(), 1);
    const pid_t pid = spawn(argv, log_file);
    if (pid <= 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    std::ifstream in(args.results_file);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) run.results[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return run;
}

std::string tail(const std::string& file, std::size_t bytes = 3000) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    const std::string all = s.str();
    return all.size() > bytes ? all.substr(all.size() - bytes) : all;
}

// A virtual X server on a free display, without TCP. Mesa's software
// rasteriser is its only OpenGL.
struct XvfbProcess {
    pid_t pid = -1;
    std::string display;

    explicit XvfbProcess(const std::string& output_file) {
        // Both ends close on exec; the dup2 to 3 gives the server its copy.
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // -displayfd 3: the display number
        std::vector<std::string> args{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten",
                                      "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        char c = 0;
        while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display = ":" + number;
    }
    ~XvfbProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// One platform's figures.
struct PlatformFigures {
    bool ok = false;
    std::string load_before, load_after;
    double first_frame_ms = 0;
    double rss_mb = 0;
    double cpu = 0;
};

// Start, memory and CPU figures of the program on the platform set in the
// environment; prints them under `label`.
PlatformFigures measure_platform(const std::string& self, const char* label, riduridiz::test::PulseServer& server,
                                 ProgramArgs args, const std::string& dir) {
    PlatformFigures figures;
    figures.load_before = load_average();
    std::printf("--- %s ---\n", label);
    std::fflush(stdout);
    const std::string config_dir = dir + "/config";
    const std::string log_file = dir + "/program.log";
    std::string error;

    // First frame: fresh processes, the median of several starts, once as
    // a first start (no settings file) and once as a returning user's start
    // (the saved device is opened during start-up, before the window shows).
    struct StartFigures {
        std::vector<double> from_spawn, from_main;
        double median() const { return from_spawn[from_spawn.size() / 2]; }
    };
    std::string graphics_api = "?", gl_driver = "?";
    auto measure_starts = [&](StartFigures* f) {
        args.mode = Mode::first_frame;
        for (int i = 0; i < FIRST_FRAME_STARTS; ++i) {
            const ProgramRun run = run_program_process(self, args, log_file);
            if (run.exit_status != 0 || !run.results.count("first_frame_ms")) {
                std::fprintf(stderr, "program start %d failed (exit %d) %s\n%s\n", i, run.exit_status,
                             run.results.count("failure") ? run.results.at("failure").c_str() : "",
                             tail(log_file).c_str());
                return false;
            }
            f->from_spawn.push_back(std::stod(run.results.at("first_frame_ms")));
            f->from_main.push_back(std::stod(run.results.at("main_to_first_frame_ms")));
            graphics_api = run.results.at("graphics_api");
            gl_driver = run.results.at("gl_driver");
        }
        std::sort(f->from_spawn.begin(), f->from_spawn.end());
        std::sort(f->from_main.begin(), f->from_main.end());
        return true;
    };
    StartFigures first_start, returning_start;
    std::error_code ignored;
    std::filesystem::remove_all(config_dir + "/OrvaneRiduridiz", ignored);
    if (!measure_starts(&first_start)) return figures;
    riduridiz::settings::Settings::save(riduridiz::settings::Settings{std::string(SINK_DESCRIPTION) + " via Virtual", 1, CODE, 1.0f});
    if (!measure_starts(&returning_start)) return figures;
    std::filesystem::remove_all(config_dir + "/OrvaneRiduridiz", ignored);  // the connected run chooses itself
    const StartFigures& slower = returning_start.median() >= first_start.median() ? returning_start : first_start;

    // Connected, playing, measured; the sink's monitor is recorded meanwhile
    // to show that LTC was really playing. Several runs, as one run's CPU
    // share on a virtual machine can be a fifth off the next one's.
    std::vector<double> cpu_runs;
    std::vector<std::string> thread_lines;
    for (int attempt = 0; attempt < connected_runs(); ++attempt) {
        auto recorder = riduridiz::test::MonitorRecorder::start(server, SINK, &error);
        if (!recorder) {
            std::fprintf(stderr, "monitor recorder: %s\n", error.c_str());
            return figures;
        }
        args.mode = Mode::connected;
        const ProgramRun run = run_program_process(self, args, log_file);
        const std::vector<float> samples = recorder->stop();
        if (run.exit_status != 0 || !run.results.count("cpu_percent") || !run.results.count("peak_rss_kb")) {
            std::fprintf(stderr, "connected program run failed (exit %d) %s\n%s\n", run.exit_status,
                         run.results.count("failure") ? run.results.at("failure").c_str() : "", tail(log_file).c_str());
            return figures;
        }
        // LTC of the readout's timecodes during the measurement must be on the
        // sink: decoded frames between the first and the last readout value.
        const auto frames = riduridiz::test::decode_ltc(riduridiz::test::channel_of(samples, SINK.channels, 0), SINK.rate, 25);
        const std::string& readout = run.results.at("readout");
        const auto arrow = readout.find(" -> ");
        const auto from = riduridiz::parse_timecode(readout.substr(0, arrow));
        const auto to = arrow == std::string::npos ? std::nullopt : riduridiz::parse_timecode(readout.substr(arrow + 4));
        auto index = [](const riduridiz::Timecode& tc) {
            return ((std::int64_t{tc.hours} * 60 + tc.minutes) * 60 + tc.seconds) * 25 + tc.frames;
        };
        if (!from || !to || index(*to) - index(*from) < measure_seconds() * 25 * 9 / 10) {
            std::fprintf(stderr, "the readout did not follow the relay during the measurement: %s\n", readout.c_str());
            return figures;
        }
        const std::int64_t window_frames = index(*to) - index(*from) + 1;
        std::int64_t in_window = 0;
        for (const auto& f : frames)
            if (index(f.timecode) >= index(*from) && index(f.timecode) <= index(*to)) ++in_window;
        const std::size_t jumps = riduridiz::test::count_discontinuities(frames, 25);
        const bool played_throughout = in_window >= window_frames * 95 / 100;

        figures.rss_mb = std::max(figures.rss_mb, std::stod(run.results.at("peak_rss_kb")) / 1024.0);
        cpu_runs.push_back(std::stod(run.results.at("cpu_percent")));
        char line[1024];
        std::snprintf(line, sizeof line,
                      "  run %d: %.2f %% over %s s, load average %s at the end; readout %s, of whose %lld frames "
                      "%lld were decoded back from the sink's monitor\n    by thread: %s\n",
                      attempt + 1, cpu_runs.back(), run.results.at("cpu_wall_s").c_str(), load_average().c_str(),
                      readout.c_str(), static_cast<long long>(window_frames), static_cast<long long>(in_window),
                      run.results.at("threads").c_str());
        thread_lines.push_back(line);
        if (!played_throughout) {
            // Gaps in the LTC: the figures above were not taken with audio
            // playing all along (typically a machine too busy for the audio server).
            std::printf("FAILED: audio was not playing throughout: %lld of the %lld frames %s decoded from the sink "
                        "(%zu decoded in all, %zu discontinuities, %.1f s recorded)\n",
                        static_cast<long long>(in_window), static_cast<long long>(window_frames), readout.c_str(),
                        frames.size(), jumps, samples.size() / double(SINK.channels) / SINK.rate);
            // Where the gaps are in the recording, to tell a periodic cause
            // from a busy machine.
            std::string gaps;
            for (std::size_t i = 1; i < frames.size() && gaps.size() < 600; ++i) {
                const std::int64_t step = index(frames[i].timecode) - index(frames[i - 1].timecode);
                if (step == 1) continue;
                char part[96];
                std::snprintf(part, sizeof part, "%s%.2f s: %+lld", gaps.empty() ? "" : ", ",
                              frames[i].start_sample / double(SINK.rate), static_cast<long long>(step - 1));
                gaps += part;
            }
            std::printf("  gaps (seconds into the recording: frames missing): %s\n", gaps.c_str());
            return figures;
        }
    }

    std::vector<double> sorted = cpu_runs;
    std::sort(sorted.begin(), sorted.end());
    figures.first_frame_ms = slower.median();
    figures.cpu = sorted[sorted.size() / 2];
    figures.load_after = load_average();
    std::printf("program first frame: %.0f ms (target <= 300 ms)\n", figures.first_frame_ms);
    std::printf("program peak RSS: %.1f MB (target <= 80 MB)\n", figures.rss_mb);
    std::printf("program CPU while connected at 25 fps with audio playing, %d s: %.2f %% of one core, the median of "
                "%zu runs (range %.2f..%.2f %%; target <= 3 %%)\n",
                measure_seconds(), figures.cpu, sorted.size(), sorted.front(), sorted.back());
    std::printf("  Qt Quick renders with %s (Mesa driver: %s)\n", graphics_api.c_str(), gl_driver.c_str());
    std::printf("  first frame: from spawning the process to the window's first frameSwapped; the slower median of:\n");
    for (const auto& [what, f] : {std::pair<const char*, const StartFigures&>{"no settings file", first_start},
                                  {"saved device opened at start-up", returning_start}})
        std::printf("    %s: median %.0f ms of %d starts (range %.0f..%.0f ms), from main() %.0f ms\n", what,
                    f.median(), FIRST_FRAME_STARTS, f.from_spawn.front(), f.from_spawn.back(),
                    f.from_main[f.from_main.size() / 2]);
    std::printf("  peak RSS: VmHWM of the program process at the end of a connected run, the largest of the runs\n");
    std::printf("  CPU: the program process's user+system time over the run's wall time (relay, audio server and "
                "recorder are other processes)\n");
    for (const std::string& line : thread_lines) std::fputs(line.c_str(), stdout);
    std::printf("  load average before: %s, at the end: %s\n", figures.load_before.c_str(), figures.load_after.c_str());
    figures.ok = true;
    return figures;
}

// The gain drag on the offscreen platform, with no device and no relay.
bool measure_gain_drag(const std::string& self, ProgramArgs args, const std::string& dir) {
    std::printf("--- gain slider drag, offscreen ---\n");
    const std::string log_file = dir + "/program.log";
    std::error_code ignored;
    std::filesystem::remove_all(dir + "/config/OrvaneRiduridiz", ignored);
    args.mode = Mode::gain_drag;
    const ProgramRun run = run_program_process(self, args, log_file);
    if (run.exit_status != 0 || !run.results.count("drag_stall_max_ms")) {
        std::fprintf(stderr, "gain drag run failed (exit %d) %s\n%s\n", run.exit_status,
                     run.results.count("failure") ? run.results.at("failure").c_str() : "", tail(log_file).c_str());
        return false;
    }
    std::printf("longest UI-thread stall during a %d-step gain drag: %.1f ms (median step %.2f ms; target <= 33 ms)\n",
                GAIN_DRAG_STEPS, std::stod(run.results.at("drag_stall_max_ms")),
                std::stod(run.results.at("drag_stall_median_ms")));
    std::printf("  settings files written during the drag: %s; last value %s on disk %s ms after the release "
                "(target <= 300 ms)\n",
                run.results.at("drag_saves").c_str(), run.results.at("drag_last_gain").c_str(),
                run.results.at("drag_last_saved_ms").c_str());
    std::printf("  load average at the end: %s\n", load_average().c_str());
    return true;
}

int run_bench(const std::string& self) {
    const std::string dir = make_temp_dir("riduridiz-bench-app");
    if (dir.empty()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    } cleanup{dir};

    // The program's surroundings: the Basic style, a private runtime folder
    // (mode 0700), a private settings folder, and Qt Quick left to choose its
    // own scene graph.
    const std::string runtime_dir = dir + "/runtime";
    const std::string config_dir = dir + "/config";
    std::filesystem::create_directory(runtime_dir);
    std::filesystem::create_directory(config_dir);
    chmod(runtime_dir.c_str(), 0700);
    setenv("QT_QUICK_CONTROLS_STYLE", "Basic", 1);
    setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config_dir.c_str(), 1);
    for (const char* chooser : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "QSG_RENDER_LOOP", "LIBGL_ALWAYS_SOFTWARE"})
        unsetenv(chooser);

    std::unique_ptr<riduridiz::test::PulseServer> server;
    const riduridiz::test::TestCertificates* pki = nullptr;
    if (!riduridiz::test::start_bench_surroundings(SINK, server, pki)) return 1;
    RelayProcess relay(*pki, dir);
    if (relay.port == 0) {
        std::fprintf(stderr, "riduridiz-relay did not start:\n%s\n", tail(relay.output_file).c_str());
        return 1;
    }

    ProgramArgs args;
    args.port = relay.port;
    args.ca_file = pki->ca_file;
    args.results_file = dir + "/results";

    // RIDURIDIZ_BENCH_PLATFORMS picks "offscreen", "xvfb" or both (the default).
    const char* chosen = std::getenv("RIDURIDIZ_BENCH_PLATFORMS");
    const std::string platforms = chosen != nullptr && *chosen != '\0' ? chosen : "offscreen,xvfb";
    bool ok = true;
    if (platforms.find("offscreen") != std::string::npos) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        unsetenv("DISPLAY");
        ok = measure_platform(self, "offscreen platform", *server, args, dir).ok && ok;
    }
    if (platforms.find("xvfb") != std::string::npos) {
        XvfbProcess xvfb(dir + "/xvfb.out");
        if (xvfb.display.empty()) {
            std::fprintf(stderr, "Xvfb did not start:\n%s\n", tail(dir + "/xvfb.out").c_str());
            return 1;
        }
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("DISPLAY", xvfb.display.c_str(), 1);
        ok = measure_platform(self, "X server without hardware OpenGL (Xvfb, Mesa llvmpipe)", *server, args, dir).ok &&
             ok;
        unsetenv("DISPLAY");
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ok = measure_gain_drag(self, args, dir) && ok;
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--program") == 0) {
        ProgramArgs args;
        const char* spawned = std::getenv("RIDURIDIZ_BENCH_SPAWNED_NS");
        args.spawned_ns = spawned != nullptr ? std::strtoll(spawned, nullptr, 10) : monotonic_ns();
        args.mode = std::strcmp(argv[2], "first-frame") == 0 ? Mode::first_frame
                    : std::strcmp(argv[2], "gain-drag") == 0   ? Mode::gain_drag
                                                               : Mode::connected;
        args.port = static_cast<unsigned short>(std::strtoul(argv[3], nullptr, 10));
        args.ca_file = argv[4];
        args.results_file = argv[5];
        return run_program_half(args);
    }
    // Google Benchmark's flags (scripts/bench passes its arguments on) have
    // no meaning here.
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::fprintf(stderr, "cannot find this program's path\n");
        return 1;
    }
    self[n] = '\0';
    return run_bench(self);
}
