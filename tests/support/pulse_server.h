// Test-only: a private audio server that speaks the PulseAudio protocol,
// with null sinks, started and stopped by the tests themselves: PulseAudio,
// or PipeWire with its PulseAudio server when RIDURIDIZ_TEST_AUDIO_SERVER is
// "pipewire" (what a Debian 12 desktop runs). It lives in its own temporary
// folder (runtime, state, socket, cookie, logs) and never touches a user's
// own audio server. One server per test process, so suites may run in
// parallel.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace riduridiz::test {

struct NullSink {
    std::string name;         // sink_name
    std::uint32_t rate = 48000;
    std::uint16_t channels = 2;
    std::string channel_map;  // e.g. "front-left,front-right"; empty = the server's default
    std::string properties;   // sink_properties text, e.g. device.description="USB Headset" ...
};

// The three sinks the audio tests use: "stereo48" (2 channels, 48 kHz),
// "octo44" (8 channels, 44.1 kHz, explicit map) and "usbheadset" (a null
// sink dressed as a USB headset by Acme Audio).
std::vector<NullSink> standard_null_sinks();

enum class AudioServerKind { PulseAudio, PipeWire };

// The kind RIDURIDIZ_TEST_AUDIO_SERVER names ("pulseaudio", the default, or
// "pipewire").
AudioServerKind audio_server_kind_under_test();
const char* audio_server_name(AudioServerKind kind);

class PulseServer {
public:
    // Starts the server of audio_server_kind_under_test() with the given
    // sinks and waits until it accepts connections. Nothing (and the reason
    // in *error) when it cannot.
    static std::unique_ptr<PulseServer> start(const std::vector<NullSink>& sinks, std::string* error);
    // `pipewire_quantum` (frames), when not 0, fixes PipeWire's processing
    // cycle at that length, whatever its clients ask for.
    static std::unique_ptr<PulseServer> start(AudioServerKind kind, const std::vector<NullSink>& sinks,
                                              std::string* error, unsigned pipewire_quantum = 0);
    ~PulseServer();  // SIGTERM to its processes, newest first, then its folder is removed
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    AudioServerKind kind() const { return kind_; }
    // The process that runs the audio graph (pulseaudio, or pipewire):
    // stopping it stalls every stream.
    pid_t pid() const { return graph_pid_; }
    const std::string& folder() const { return folder_; }
    // "unix:/…/native": the value for PULSE_SERVER.
    std::string server_address() const;
    // Variables that point a client (libpulse, pactl, parec, Wine) at this
    // server only, and keep it away from the user's configuration.
    std::vector<std::pair<std::string, std::string>> client_environment() const;
    // This process's environment with client_environment() applied, as
    // execve takes it.
    std::vector<std::string> client_process_environment() const;
    // Sets client_environment() in this process; call before any thread
    // uses libpulse.
    void use_in_this_process() const;

    // Runs a program (argv[0] a path or a name in /usr/bin) with
    // client_environment(). Exit status (-1 when it did not exit normally),
    // and its standard output in *output when given.
    int run_client(const std::vector<std::string>& argv, std::string* output = nullptr) const;
    // Runs pactl against this server. Exit status, and its standard output
    // in *output when given.
    int pactl(const std::vector<std::string>& args, std::string* output = nullptr) const;
    // Loads another null sink; the module index, or nothing.
    std::optional<std::uint32_t> load_null_sink(const NullSink& sink) const;
    bool unload_module(std::uint32_t index) const;
    // PulseAudio only: stops the server (SIGTERM; its clients lose their
    // streams), and starts it again with the same sinks on the same socket.
    bool stop_pulseaudio();
    bool start_pulseaudio_again(std::string* error);

private:
    PulseServer() = default;
    bool start_pulseaudio(const std::vector<NullSink>& sinks, std::string* error);
    bool spawn_pulseaudio(std::string* error);
    bool start_pipewire(const std::vector<NullSink>& sinks, unsigned quantum, std::string* error);
    // Waits until the unix socket at `path` accepts connections; the
    // reason, with the log file's text, when one of the processes exits.
    bool wait_for_socket(const std::string& path, const std::string& what, const std::string& log,
                         std::string* error);

    AudioServerKind kind_ = AudioServerKind::PulseAudio;
    std::string folder_;
    std::string socket_;       // the PulseAudio protocol's socket
    std::vector<pid_t> pids_;  // in the order started
    pid_t graph_pid_ = -1;
};

// Records a sink's monitor with parec (raw 32-bit float, the sink's rate,
// channel count and channel map) into a file, from construction until stop().
class MonitorRecorder {
public:
    // Starts parec and waits until audio flows. Nothing on failure.
    static std::unique_ptr<MonitorRecorder> start(const PulseServer& server, const NullSink& sink,
                                                  std::string* error);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // Frames recorded so far.
    std::size_t frames_so_far() const;
    // Stops the recorder and returns every interleaved sample.
    std::vector<float> stop();

    std::uint16_t channels() const { return channels_; }
    std::uint32_t rate() const { return rate_; }

private:
    MonitorRecorder() = default;
    std::string path_;
    pid_t pid_ = -1;
    std::uint16_t channels_ = 0;
    std::uint32_t rate_ = 0;
};

// Channel j of interleaved samples.
std::vector<float> channel_of(const std::vector<float>& interleaved, std::size_t channels, std::size_t j);

// parec recording a sink's monitor as raw 32-bit float at the sink's rate,
// channel count and channel map, asking for `latency_msec` of latency.
std::vector<std::string> monitor_recorder_command(const NullSink& sink, int latency_msec);

// Loads a null sink in a pa script line (module-null-sink with float32le).
std::string null_sink_arguments(const NullSink& sink);

}  // namespace riduridiz::test
