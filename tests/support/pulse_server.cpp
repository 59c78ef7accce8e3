/*
 * Runs a private PulseAudio or PipeWire server in a temporary folder and runs client programs
 * against it. Starting a server makes the folder, launches the daemons through spawn(), notes
 * their pids and waits until their sockets answer; a failed start is cleaned up by the destructor.
 * Clients reach the server through environment variables that point into the folder. Destruction
 * stops the processes in reverse order of their start and then removes the folder. Recordings lie
 * in that folder too, so collect a recorder's samples before the server goes.
 */
#include "pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>
#include <thread>

extern char** environ;

namespace riduridiz::test {

namespace {

using namespace std::chrono_literals;

std::string make_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "riduridiz-pulse-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so pattern then holds the real path.
    // An empty result tells start() that it failed.
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// The current environment with `overrides` applied and `removed` taken out.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overrides,
                                          const std::vector<std::string>& removed = {}) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Removal comes before the overrides, so a name given in both lists ends up set.
    for (const auto& name : removed) vars.erase(name);
    for (const auto& [name, value] : overrides) vars[name] = value;
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

// Builds the null-terminated array that execve expects. The pointers lead into the strings, so the
// vector passed in must outlive the result and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// fork + exec with the given environment. The child dies with its parent
// (PR_SET_PDEATHSIG), so a crashed test never leaves a daemon behind.
// stdout_fd / stderr_fd: descriptors for the child's output, -1 = /dev/null.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, int stdout_fd, int stderr_fd) {
    // Both arrays are built before the fork. In a process with several threads the child may find
    // the allocator locked, so between fork and exec it makes system calls and allocates nothing.
    auto args = pointers(argv);
    auto vars = pointers(env);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Linux ties this signal to the thread that forked, not to the whole process: call spawn()
    // from a thread that lives as long as the child should.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died between fork and prctl, and then no signal would ever come. A
    // changed parent pid shows this, and the child leaves by itself.
    if (getppid() != parent) _exit(127);
    const int null_fd = open("/dev/null", O_RDWR);
    // dup2 clears close-on-exec on the copy, so callers can open their descriptors with O_CLOEXEC
    // and the child still gets them as its standard streams.
    dup2(null_fd, 0);
    dup2(stdout_fd >= 0 ? stdout_fd : null_fd, 1);
    dup2(stderr_fd >= 0 ? stderr_fd : null_fd, 2);
    execve(args[0], args.data(), vars.data());
    // Reached when execve fails. The caller already has a valid pid by then, so a missing program
    // shows up as exit status 127, not as a failed spawn.
    _exit(127);
}

// waitpid gives 0 while the child runs and -1 on error, and both count as not exited. True also
// means that the child has been reaped: its pid may be reused, so callers must not signal it
// again.
bool exited(pid_t pid, int* status) { return waitpid(pid, status, WNOHANG) == pid; }

// Signals pid and waits for it; SIGKILL after `grace`.
void stop_process(pid_t pid, int signal_number, std::chrono::milliseconds grace) {
    // Marks a process that was never started or is already reaped. The check matters because
    // kill() takes 0 and negative numbers as groups of processes, and -1 as all that may be
    // signalled.
    if (pid <= 0) return;
    kill(pid, signal_number);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        if (exited(pid, &status)) return;
        std::this_thread::sleep_for(5ms);
    }
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this wait can block without a deadline; it also
    // reaps the child.
    waitpid(pid, &status, 0);
}

// A socket file can exist with nobody listening, so the test is a real connection, closed again at
// once.
bool socket_answers(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Searches fixed folders and leaves PATH alone. The bare name comes back when none of them has the
// program; execve does no PATH search either, so the failure then appears in the child.
std::string find_program(const char* name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return name;
}

// Every line of output of a child, read to its end.
std::string read_all(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        // A result of 0 means that the last write end has been closed, so reading goes on until
        // the child, and whatever inherited its output, has let go of it.
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return out;
}

// A file that cannot be opened gives an empty text, so error messages can append a log without
// checking for it.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The result is false in all cases, so a caller can report and leave in one statement; a null
// error drops the message.
bool fail(std::string* error, std::string message) {
    if (error != nullptr) *error = std::move(message);
    return false;
}

}  // namespace

// Order matters: the first sink of a list becomes the server's default, here stereo48.
std::vector<NullSink> standard_null_sinks() {
    return {
        {"stereo48", 48000, 2, "front-left,front-right", "device.description=\"Stereo Test Output\""},
        {"octo44", 44100, 8, "front-left,front-right,rear-left,rear-right,front-center,lfe,side-left,side-right",
         "device.description=\"Eight Channel Test Output\""},
        {"usbheadset", 48000, 2, "front-left,front-right",
         "device.description=\"USB Headset\" device.form_factor=headset device.bus=usb "
         "device.vendor.name=\"Acme Audio\""},
    };
}

// For stereo48 this begins "sink_name=stereo48 rate=48000 channels=2 format=float32le". The single
// quotes around the properties hold together a list that has spaces and double quotes of its own.
std::string null_sink_arguments(const NullSink& sink) {
    std::string args = "sink_name=" + sink.name + " rate=" + std::to_string(sink.rate) +
                       " channels=" + std::to_string(sink.channels) + " format=float32le";
    if (!sink.channel_map.empty()) args += " channel_map=" + sink.channel_map;
    if (!sink.properties.empty()) args += " sink_properties='" + sink.properties + "'";
    return args;
}

// Only the exact value "pipewire" selects PipeWire; an unset variable or other text means
// PulseAudio.
AudioServerKind audio_server_kind_under_test() {
    const char* name = std::getenv("RIDURIDIZ_TEST_AUDIO_SERVER");
    return name != nullptr && std::string_view(name) == "pipewire" ? AudioServerKind::PipeWire
                                                                   : AudioServerKind::PulseAudio;
}

const char* audio_server_name(AudioServerKind kind) {
    return kind == AudioServerKind::PipeWire ? "PipeWire" : "PulseAudio";
}

std::unique_ptr<PulseServer> PulseServer::start(const std::vector<NullSink>& sinks, std::string* error) {
    return start(audio_server_kind_under_test(), sinks, error);
}

std::unique_ptr<PulseServer> PulseServer::start(AudioServerKind kind, const std::vector<NullSink>& sinks,
                                                std::string* error, unsigned pipewire_quantum) {
    std::unique_ptr<PulseServer> server(new PulseServer);
    server->kind_ = kind;
    server->folder_ = make_folder();
    if (server->folder_.empty()) {
        if (error != nullptr) *error = "cannot create a temporary folder";
        return nullptr;
    }
    const std::filesystem::path dir = server->folder_;
    for (const char* sub : {"runtime", "state", "home", "config"}) std::filesystem::create_directories(dir / sub);
    // This folder serves as XDG_RUNTIME_DIR, which must be open to its owner alone.
    chmod((dir / "runtime").c_str(), 0700);
    // Without autospawn a client that finds no server fails instead of starting one of its own.
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // client reads it.
    std::ofstream(dir / "client.conf") << "autospawn = no\n";
    const bool started = kind == AudioServerKind::PipeWire ? server->start_pipewire(sinks, pipewire_quantum, error)
                                                           : server->start_pulseaudio(sinks, error);
    // Dropping the server here runs its destructor, which stops the daemons already launched and
    // removes the folder.
    if (!started) return nullptr;
    return server;
}

bool PulseServer::start_pulseaudio(const std::vector<NullSink>& sinks, std::string* error) {
    const std::filesystem::path dir = folder_;
    socket_ = (dir / "native").string();
    {
        // The inner block closes the script before the server reads it. The file stays in the
        // folder, so a restart loads the same socket and sinks again.
        std::ofstream script(dir / "sinks.pa");
        script << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket_ << "\n";
        for (const auto& sink : sinks) script << "load-module module-null-sink " << null_sink_arguments(sink) << "\n";
    }
    return spawn_pulseaudio(error);
}

bool PulseServer::spawn_pulseaudio(std::string* error) {
    const std::filesystem::path dir = folder_;
    // -n skips the default script and -F runs ours. Without daemonizing, the pid from spawn()
    // stays that of the server, so it can be stopped and reaped, and the idle time of -1 keeps it
    // up while no client is connected.
    std::vector<std::string> argv = {find_program("pulseaudio"),
                                     "-n",
                                     "-F",
                                     (dir / "sinks.pa").string(),
                                     "--daemonize=no",
                                     "--system=no",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=no",
                                     "--disable-shm=no",
                                     "--log-target=file:" + (dir / "pulse.log").string()};
    // State and settings go into the private folder, and the variables that lead to the user's own
    // server or desktop session are taken out.
    auto env = environment_with(
        {
            {"PULSE_RUNTIME_PATH", (dir / "runtime").string()},
            {"PULSE_STATE_PATH", (dir / "state").string()},
            {"HOME", (dir / "home").string()},
            {"XDG_CONFIG_HOME", (dir / "config").string()},
            {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
        },
        {"PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"});
    const pid_t pid = spawn(argv, env, -1, -1);
    if (pid < 0) return fail(error, "cannot start pulseaudio");
    pids_.push_back(pid);
    graph_pid_ = pid;
    return wait_for_socket(socket_, "pulseaudio", "pulse.log", error);
}

bool PulseServer::wait_for_socket(const std::string& path, const std::string& what, const std::string& log,
                                  std::string* error) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!socket_answers(path)) {
        // All processes started so far are checked, not just the one waited for: an earlier daemon
        // that dies would otherwise cost the full 10 s.
        for (pid_t& pid : pids_) {
            int status = 0;
            if (pid > 0 && exited(pid, &status)) {
                // exited() has reaped it, so the destructor must skip this entry.
                pid = -1;
                return fail(error, what + " is not running: " + file_text(std::filesystem::path(folder_) / log));
            }
        }
        if (std::chrono::steady_clock::now() > deadline) return fail(error, what + " did not start within 10 s");
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// PipeWire as a desktop session runs it: a session bus (WirePlumber quits
// without one, and then no stream is ever linked to a sink), the graph,
// WirePlumber's policy, and the PulseAudio server; the sinks are made
// through that server afterwards, as a user would.
bool PulseServer::start_pipewire(const std::vector<NullSink>& sinks, unsigned quantum, std::string* error) {
    const std::filesystem::path dir = folder_;
    const std::string runtime = (dir / "runtime").string();
    socket_ = runtime + "/pulse/native";
    const std::string bus = (dir / "bus").string();
    auto env = environment_with(
        {
            {"XDG_RUNTIME_DIR", runtime},
            {"HOME", (dir / "home").string()},
            {"XDG_CONFIG_HOME", (dir / "config").string()},
            {"XDG_STATE_HOME", (dir / "state").string()},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus},
        },
        {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR",
         "DISPLAY", "WAYLAND_DISPLAY"});
    // The sinks' own rates run the graph, as PulseAudio runs each sink at
    // its rate: without it a 44.1 kHz sink is resampled into a 48 kHz graph.
    std::filesystem::create_directories(dir / "config/pipewire/pipewire.conf.d");
    {
        std::ofstream conf(dir / "config/pipewire/pipewire.conf.d/clock.conf");
        conf << "context.properties = {\n  default.clock.allowed-rates = [ 44100 48000 ]\n";
        // Zero keeps PipeWire's own choice. With another value, such as 256, the default, minimum
        // and maximum are all 256, so clients cannot move it.
        if (quantum != 0) {
            for (const char* key : {"quantum", "min-quantum", "max-quantum"})
                conf << "  default.clock." << key << " = " << quantum << "\n";
        }
        conf << "}\n";
    }
    // Each process writes its messages into its own log in the folder.
    auto launch = [&](std::vector<std::string> argv, const std::string& log) {
        // If the log cannot be opened, fd is -1 and spawn() sends the output to /dev/null; the
        // process still starts.
        const int fd = open((dir / log).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        argv[0] = find_program(argv[0].c_str());
        const pid_t pid = spawn(std::move(argv), env, fd, fd);
        if (fd >= 0) close(fd);
        if (pid > 0) pids_.push_back(pid);
        return pid > 0;
    };
    if (!launch({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus}, "dbus.log"))
        return fail(error, "cannot start dbus-daemon");
    if (!wait_for_socket(bus, "dbus-daemon", "dbus.log", error)) return false;
    if (!launch({"pipewire"}, "pipewire.log")) return fail(error, "cannot start pipewire");
    // Take this now: later launches append to pids_, and back() would then name another process.
    graph_pid_ = pids_.back();
    if (!wait_for_socket(runtime + "/pipewire-0", "pipewire", "pipewire.log", error)) return false;
    if (!launch({"wireplumber"}, "wireplumber.log")) return fail(error, "cannot start wireplumber");
    if (!launch({"pipewire-pulse"}, "pipewire-pulse.log")) return fail(error, "cannot start pipewire-pulse");
    if (!wait_for_socket(socket_, "pipewire-pulse", "pipewire-pulse.log", error)) return false;

    for (const auto& sink : sinks) {
        if (!load_null_sink(sink)) return fail(error, "pipewire-pulse did not load the null sink " + sink.name);
    }
    // With no sink there is no default to wait for, so this returns without having seen
    // WirePlumber at work.
    if (sinks.empty()) return true;
    // The first sink is the default, as with PulseAudio. WirePlumber makes
    // it so: once pactl reports it, the policy runs and streams get linked.
    const std::string& first = sinks.front().name;
    // The result is not checked here; the loop below asks the server until the change shows or the
    // deadline passes.
    pactl({"set-default-sink", first});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        std::string out;
        if (pactl({"get-default-sink"}, &out) == 0 && out == first + "\n") return true;
        if (std::chrono::steady_clock::now() > deadline)
            return fail(error, "wireplumber did not make " + first + " the default sink within 10 s: " +
                                   file_text(dir / "wireplumber.log"));
        std::this_thread::sleep_for(20ms);
    }
}

bool PulseServer::stop_pulseaudio() {
    if (kind_ != AudioServerKind::PulseAudio || graph_pid_ < 0) return false;
    stop_process(graph_pid_, SIGTERM, 3000ms);
    // The process is reaped and its number may be reused, so it must leave the list that the
    // destructor signals.
    std::erase(pids_, graph_pid_);
    graph_pid_ = -1;
    std::error_code ignored;
    // Clears a socket file that a killed server left behind; one already gone is no error.
    std::filesystem::remove(socket_, ignored);
    return true;
}

bool PulseServer::start_pulseaudio_again(std::string* error) {
    if (kind_ != AudioServerKind::PulseAudio || graph_pid_ >= 0) return fail(error, "not a stopped PulseAudio server");
    // Folder, socket path and script are unchanged, so the server comes back at the same address
    // and client environments stay valid.
    return spawn_pulseaudio(error);
}

PulseServer::~PulseServer() {
    // Reverse order stops clients of a daemon before the daemon itself: pipewire-pulse goes first
    // and the session bus last.
    for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) stop_process(*pid, SIGTERM, 3000ms);
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string PulseServer::server_address() const { return "unix:" + socket_; }

std::vector<std::pair<std::string, std::string>> PulseServer::client_environment() const {
    return {
        {"PULSE_SERVER", server_address()},
        {"PULSE_CLIENTCONFIG", folder_ + "/client.conf"},
        {"PULSE_COOKIE", folder_ + "/cookie"},
        {"PULSE_RUNTIME_PATH", folder_ + "/runtime"},
        {"PULSE_STATE_PATH", folder_ + "/state"},
    };
}

std::vector<std::string> PulseServer::client_process_environment() const {
    return environment_with(client_environment());
}

// A sink's monitor source bears its name plus ".monitor", so stereo48 is recorded from
// stereo48.monitor, in the sink's own rate and channel count.
std::vector<std::string> monitor_recorder_command(const NullSink& sink, int latency_msec) {
    std::vector<std::string> argv = {find_program("parec"),
                                     "--device=" + sink.name + ".monitor",
                                     "--format=float32le",
                                     "--rate=" + std::to_string(sink.rate),
                                     "--channels=" + std::to_string(sink.channels),
                                     "--latency-msec=" + std::to_string(latency_msec),
                                     "--raw"};
    if (!sink.channel_map.empty()) argv.push_back("--channel-map=" + sink.channel_map);
    return argv;
}

void PulseServer::use_in_this_process() const {
    // This overwrites the variables for the whole process. setenv must not run beside threads that
    // read the environment, so call it before client threads start.
    for (const auto& [name, value] : client_environment()) setenv(name.c_str(), value.c_str(), 1);
}

int PulseServer::pactl(const std::vector<std::string>& args, std::string* output) const {
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_client(argv, output);
}

int PulseServer::run_client(std::vector<std::string> const& args, std::string* output) const {
    if (args.empty()) return -1;
    std::vector<std::string> argv = args;
    if (argv[0].find('/') == std::string::npos) argv[0] = find_program(argv[0].c_str());
    int pipe_fds[2];
    // Close-on-exec keeps both ends out of children that other threads spawn meanwhile; a stray
    // write end would hold read_all() up until that child ends.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = spawn(argv, environment_with(client_environment()), pipe_fds[1], -1);
    // The parent's own write end has to go before reading, or the end of the output would never
    // come.
    close(pipe_fds[1]);
    // Read first, then wait: a child that writes more than the pipe holds would block, and waiting
    // for it would never end.
    std::string text = read_all(pipe_fds[0]);
    close(pipe_fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    if (output != nullptr) *output = std::move(text);
    // A client ended by a signal gives -1, though *output already holds what it wrote.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<std::uint32_t> PulseServer::load_null_sink(const NullSink& sink) const {
    std::string out;
    if (pactl({"load-module", "module-null-sink", null_sink_arguments(sink)}, &out) != 0) return std::nullopt;
    try {
        // pactl prints the new module's index and a newline; stoul stops at the newline and throws
        // when there is no number, which becomes nullopt.
        return static_cast<std::uint32_t>(std::stoul(out));
    } catch (...) {
        return std::nullopt;
    }
}

bool PulseServer::unload_module(std::uint32_t index) const {
    return pactl({"unload-module", std::to_string(index)}) == 0;
}

std::unique_ptr<MonitorRecorder> MonitorRecorder::start(const PulseServer& server, const NullSink& sink,
                                                        std::string* error) {
    // Shared by all recorders in the process, so two on the same server write to different files.
    static std::atomic<int> counter{0};
    std::unique_ptr<MonitorRecorder> recorder(new MonitorRecorder);
    recorder->channels_ = sink.channels;
    recorder->rate_ = sink.rate;
    recorder->path_ = server.folder() + "/monitor-" + std::to_string(counter++) + ".raw";
    const int fd = open(recorder->path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error != nullptr) *error = "cannot create " + recorder->path_;
        return nullptr;
    }
    const auto argv = monitor_recorder_command(sink, 10);
    recorder->pid_ = spawn(argv, server.client_process_environment(), fd, -1);
    close(fd);
    if (recorder->pid_ < 0) {
        if (error != nullptr) *error = "cannot start parec";
        return nullptr;
    }
    // Audio flows once the recorder is connected; wait for 50 ms of it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // At 48000 Hz this is 2400 frames, which for stereo floats means 19200 bytes in the file.
    const std::size_t wanted = sink.rate / 20;
    int status = 0;
    while (recorder->frames_so_far() < wanted) {
        if (exited(recorder->pid_, &status)) {
            // Already reaped, so the destructor must not signal this pid.
            recorder->pid_ = -1;
            if (error != nullptr) *error = "parec exited while starting";
            return nullptr;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            if (error != nullptr) *error = "parec recorded nothing within 10 s";
            return nullptr;
        }
        std::this_thread::sleep_for(5ms);
    }
    return recorder;
}

MonitorRecorder::~MonitorRecorder() {
    // After stop() the pid is -1 and this does nothing; otherwise parec must end before its file
    // is removed.
    stop_process(pid_, SIGINT, 2000ms);
    if (!path_.empty()) std::filesystem::remove(path_);
}

std::size_t MonitorRecorder::frames_so_far() const {
    struct stat info{};
    if (stat(path_.c_str(), &info) != 0) return 0;
    // The division drops a frame that is still being written: 20 bytes of stereo count as 2
    // frames. The lower bound of 1 avoids dividing by zero when there are no channels.
    return static_cast<std::size_t>(info.st_size) / (sizeof(float) * std::max<std::size_t>(channels_, 1));
}

std::vector<float> MonitorRecorder::stop() {
    // The file is read after parec has gone, so nothing is added to it meanwhile. SIGINT lets
    // parec shut down by itself; it is killed after 2 s.
    stop_process(pid_, SIGINT, 2000ms);
    pid_ = -1;
    std::ifstream in(path_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t frame = sizeof(float) * std::max<std::size_t>(channels_, 1);
    // Sized in whole frames, so a cut-off tail is left out: 1003 bytes of stereo give 125 frames,
    // 250 samples and 1000 bytes copied.
    std::vector<float> samples((bytes.size() / frame) * channels_);
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// Takes each channels-th sample from index j on: with 2 channels and j = 1, samples 1, 3, 5 and so
// on. channels must not be zero, and j must be below it.
std::vector<float> channel_of(const std::vector<float>& interleaved, std::size_t channels, std::size_t j) {
    std::vector<float> out;
    out.reserve(interleaved.size() / channels);
    for (std::size_t i = j; i < interleaved.size(); i += channels) out.push_back(interleaved[i]);
    return out;
}

}  // namespace riduridiz::test
