// The program as a process: the real executable under the offscreen
// platform with a private settings folder and the private audio server,
// and the same entry point with a window that closes itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "background_process.h"
#include "ltc_decode.h"
#include "ltc_resumed.h"
#include "relay_test_env.h"
#include "timecode/timecode_text.h"

extern char** environ;

namespace riduridiz {
namespace {

using namespace std::chrono_literals;
using apptest::AppTest;

struct ProcessRun {
    std::string out;
    int exit_status = -1;  // -1: killed or not exited
};

// Runs argv with the current environment (XDG_CONFIG_HOME and the audio
// server are set by the fixture). Reads standard output until `until`
// appears (then the process is killed) or the process exits, at most
// `timeout`.
ProcessRun run(const std::vector<std::string>& args, const std::string& until, std::chrono::milliseconds timeout) {
    ProcessRun result;
    int out_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool killed = false;
    for (;;) {
        if (!until.empty() && result.out.find(until) != std::string::npos) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{out_pipe[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
        if (n <= 0) break;  // the process closed its output: it is ending
        result.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!killed && WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    return result;
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class Program : public AppTest {};

// Qt's own options ("-platform", "-qwindowtitle", ...) are not the
// program's: arguments are never read, so the window still opens on the
// offscreen platform. The saved device that cannot open is logged after
// the window was created, which shows how far start-up came.
TEST_F(Program, StartsOffscreenIgnoringItsArguments) {
    save_settings(settings::Settings{apptest::PASSTHROUGH_NAME, 1, "", 1.0f});
    const ProcessRun r = run({ORVANE_RIDURIDIZ_PATH, "-platform", "no-such-platform", "--help", "extra"},
                      "saved audio stream failed: ", 10s);
    EXPECT_EQ(count(r.out, "failed to select skia renderer, falling back: "), 1) << r.out;
    EXPECT_EQ(count(r.out, "saved audio stream failed: "), 1) << r.out;
    EXPECT_NE(r.out.find(" OrvaneRiduridiz"), std::string::npos) << r.out;
}

TEST_F(Program, ClosingTheWindowExitsWithZero) {
    save_settings(settings::Settings{apptest::STEREO_NAME, 1, "", 1.0f});
    const ProcessRun r = run({CLOSE_PROBE_PATH}, "", 10s);
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(count(r.out, "failed to select skia renderer, falling back: "), 1) << r.out;
    // Closing saves nothing.
    EXPECT_EQ(settings::Settings::load(), (settings::Settings{apptest::STEREO_NAME, 1, "", 1.0f}));
}

// Closing while a relay connection runs: teardown leaves the connection to
// the end of the process, which still exits with 0.
TEST_F(Program, ClosingWhileConnectedExitsWithZero) {
    test::RelayUnderTest relay(test::relay_options());
    setenv("RIDURIDIZ_PROBE_CODE", "tc", 1);
    setenv("RIDURIDIZ_PROBE_RELAY_PORT", std::to_string(relay.port()).c_str(), 1);
    setenv("RIDURIDIZ_PROBE_CA_FILE", test::test_certificates().ca_file.c_str(), 1);
    const ProcessRun r = run({CLOSE_PROBE_PATH}, "", 10s);
    unsetenv("RIDURIDIZ_PROBE_CODE");
    unsetenv("RIDURIDIZ_PROBE_RELAY_PORT");
    unsetenv("RIDURIDIZ_PROBE_CA_FILE");
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(count(r.out, "connected to tc.relay.test"), 1) << r.out;
    EXPECT_EQ(settings::Settings::load().zentrel_code, "tc");
}

// The program connected to the relay and playing on its saved device, as
// a process whose log lines are read as they come.
class PlayingProgram {
public:
    PlayingProgram(const test::RelayUnderTest& relay)
        : process_({CLOSE_PROBE_PATH}, {"RIDURIDIZ_PROBE_CODE=tc", "RIDURIDIZ_PROBE_STAY=1",
                                        "RIDURIDIZ_PROBE_RELAY_PORT=" + std::to_string(relay.port()),
                                        "RIDURIDIZ_PROBE_CA_FILE=" + test::test_certificates().ca_file}) {}
    test::BackgroundProcess& process() { return process_; }
    std::optional<std::size_t> wait_for(const std::string& part, std::chrono::milliseconds timeout, std::size_t from = 0) {
        return process_.wait_for_line([part](const std::string& l) { return l.find(part) != std::string::npos; },
                                      timeout, from);
    }

private:
    test::BackgroundProcess process_;
};

// The saved device goes away under the playing window (its sink unloaded)
// and comes back: one log line for each, and the LTC is back within 3 s
// without anyone touching the window.
TEST_F(Program, PlaysAgainWhenItsDeviceComesBack) {
    const test::NullSink extra{"programsink", 48000, 2, "front-left,front-right",
                               "device.description=\"Program Test Output\""};
    const std::string name = "Program Test Output via Virtual";
    auto module = server_->load_null_sink(extra);
    ASSERT_TRUE(module);
    save_settings(settings::Settings{name, 1, "", 1.0f});
    test::RelayUnderTest relay(test::relay_options());
    PlayingProgram program(relay);
    const auto connected = program.wait_for("connected to tc.relay.test", 30s);
    ASSERT_TRUE(connected) << program.process().err();

    ASSERT_TRUE(server_->unload_module(*module));
    const auto lost = program.wait_for("audio stream error: ", 10s, *connected);
    ASSERT_TRUE(lost);
    std::this_thread::sleep_for(2500ms);
    module = server_->load_null_sink(extra);
    ASSERT_TRUE(module);
    std::string error;
    auto recorder = test::MonitorRecorder::start(*server_, extra, &error);
    ASSERT_NE(recorder, nullptr) << error;
    const auto back = program.wait_for("audio stream back on " + name, 10s, *lost);
    ASSERT_TRUE(back);
    std::this_thread::sleep_for(3s);
    const auto samples = recorder->stop();
    program.process().signal(SIGKILL);
    program.process().wait_exit(10s);
    server_->unload_module(*module);
    const auto lines = program.process().lines();
    const auto said = std::count_if(lines.begin() + *connected, lines.end(),
                                    [](const std::string& l) { return l.find("audio stream") != std::string::npos; });
    EXPECT_EQ(said, 2);
    if (said != 2)
        for (const auto& l : lines) std::cout << "program| " << l << "\n";
    test::expect_ltc_resumed_within_3_s(samples, extra.channels, extra.rate, 25, 1);
}

// The audio server stops under the playing window and starts again.
TEST_F(Program, PlaysAgainAfterTheAudioServerRestarts) {
    if (server_->kind() != test::AudioServerKind::PulseAudio) GTEST_SKIP() << "restarts a PulseAudio server";
    save_settings(settings::Settings{apptest::STEREO_NAME, 1, "", 1.0f});
    test::RelayUnderTest relay(test::relay_options());
    PlayingProgram program(relay);
    const auto connected = program.wait_for("connected to tc.relay.test", 30s);
    ASSERT_TRUE(connected) << program.process().err();

    ASSERT_TRUE(server_->stop_pulseaudio());
    const auto lost = program.wait_for("audio stream error: ", 10s, *connected);
    std::this_thread::sleep_for(1500ms);
    std::string error;
    ASSERT_TRUE(server_->start_pulseaudio_again(&error)) << error;
    auto recorder = test::MonitorRecorder::start(*server_, apptest::STEREO, &error);
    ASSERT_NE(recorder, nullptr) << error;
    ASSERT_TRUE(lost);
    ASSERT_TRUE(program.wait_for("audio stream back on " + apptest::STEREO_NAME, 10s, *lost));
    std::this_thread::sleep_for(3s);
    const auto samples = recorder->stop();
    program.process().signal(SIGKILL);
    test::expect_ltc_resumed_within_3_s(samples, apptest::STEREO.channels, apptest::STEREO.rate, 25, 1);
}

}  // namespace
}  // namespace riduridiz
