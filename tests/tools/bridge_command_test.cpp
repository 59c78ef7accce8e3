// riduridiz-tool bridge as a process against riduridiz-relay on loopback,
// playing into a private PulseAudio server's null sinks; the LTC is decoded
// back from the sinks' monitors.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "background_process.h"
#include "ltc_decode.h"
#include "ltc_resumed.h"
#include "pulse_server.h"
#include "pulse_suite.h"
#include "temp_folder.h"
#include "test_certificates.h"
#include "timecode/timecode_text.h"

namespace riduridiz {
namespace {

using namespace std::chrono_literals;
using test::BackgroundProcess;
using test::NullSink;

constexpr double FPS = 25;
const std::string HOST = "bridge.relay.test";

NullSink sink(const std::string& name) {
    for (const auto& s : test::standard_null_sinks())
        if (s.name == name) return s;
    return {};
}

std::function<bool(const std::string&)> is(const std::string& line) {
    return [line](const std::string& l) { return l == line; };
}
std::function<bool(const std::string&)> starts(const std::string& prefix) {
    return [prefix](const std::string& l) { return l.starts_with(prefix); };
}

// The relay as a process on 127.0.0.1; port 0 for any free one. It drops
// its connections silently when stopped, so a short idle timeout makes the
// bridge notice soon.
struct Relay {
    std::unique_ptr<BackgroundProcess> process;
    unsigned short port = 0;
};

Relay start_relay(unsigned short port, const std::string& start) {
    const auto& pki = test::test_certificates();
    Relay relay;
    relay.process = std::make_unique<BackgroundProcess>(std::vector<std::string>{
        RIDURIDIZ_RELAY_PATH, "--cert", pki.server_cert, "--key", pki.server_key, "--address", "127.0.0.1", "--port",
        std::to_string(port), "--fps", "25", "--start", start, "--idle-timeout-ms", "3000"});
    const auto at = relay.process->wait_for_line(starts("listening on 127.0.0.1:"), 20s);
    if (at) relay.port = static_cast<unsigned short>(std::stoi(relay.process->lines()[*at].substr(23)));
    return relay;
}

std::vector<std::string> bridge_argv(unsigned short port, std::vector<std::string> extra) {
    std::vector<std::string> argv = {RIDURIDIZ_TOOL_PATH, "bridge",       "bridge",
                                     "--relay-domain",    "relay.test",   "--port",
                                     std::to_string(port), "--ca-file",   test::test_certificates().ca_file,
                                     "--resolve",         HOST + ":127.0.0.1"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

// Every line the bridge prints has one of its documented forms.
void expect_only_documented_lines(const std::vector<std::string>& lines) {
    static const std::regex forms(
        "connecting|connected to .+|failed: .+|reconnecting in [0-9]+ s|"
        "output on .+|output failed: .+|reopening output in [0-9]+ s|"
        "timecode none|timecode [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{2} fps=[0-9]+ offset=([+-][0-9]+\\.[0-9]{2} ms|none) "
        "jumps=[0-9]+ silences=[0-9]+ lost=[0-9]+ jitter=[0-9]+\\.[0-9]{2} ms");
    for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, forms)) << line;
}

// What the relay and the bridge said, for a connection that did not come.
std::string both_sides(const BackgroundProcess& relay, const BackgroundProcess& bridge) {
    std::string text = "relay:\n";
    for (const auto& line : relay.lines()) text += "  " + line + "\n";
    text += "bridge:\n";
    for (const auto& line : bridge.lines()) text += "  " + line + "\n";
    return text + bridge.err();
}

bool silent(const std::vector<float>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}

class Bridge : public test::PulseSuite<test::standard_null_sinks> {
protected:
    test::TempFolder config_{"riduridiz-bridge"};
    std::vector<std::string> environment() const { return {"XDG_CONFIG_HOME=" + config_.path().string()}; }

    // A relay from 01:02:03:04 and the bridge on `device`, playing and
    // connected to it (else a failure is recorded).
    struct Playing {
        Relay relay;
        std::unique_ptr<BackgroundProcess> bridge;
        std::size_t opened = 0;  // the "output on" line
    };
    Playing start_playing(const std::string& device) const {
        Playing p;
        p.relay = start_relay(0, "01:02:03:04");
        if (p.relay.port == 0) {
            ADD_FAILURE() << "no relay: " << p.relay.process->err();
            return p;
        }
        p.bridge = std::make_unique<BackgroundProcess>(bridge_argv(p.relay.port, {"--device", device}), environment());
        const auto at = p.bridge->wait_for_line(is("output on " + device), 30s);
        if (!at) ADD_FAILURE() << "no output: " << p.bridge->err();
        else if (!p.bridge->wait_for_line(is("connected to " + HOST), 30s))
            ADD_FAILURE() << "not connected: " << both_sides(*p.relay.process, *p.bridge);
        else p.opened = *at;
        return p;
    }
};

// LTC on exactly the chosen channels of the eight-channel sink with the
// relay's timecode; the relay stopped and started again on its port: the
// bridge says so, connects again by itself and the LTC goes on with the new
// relay's timecode. SIGTERM then ends it with status 0 within a second.
TEST_F(Bridge, PlaysTheRelaysTimecodeOnTheChosenChannelsAndReconnectsAfterARelayRestart) {
    const NullSink octo = sink("octo44");
    Relay first = start_relay(0, "01:02:03:04");
    ASSERT_NE(first.port, 0) << first.process->err();
    std::string error;
    auto recorder = test::MonitorRecorder::start(*server_, octo, &error);
    ASSERT_NE(recorder, nullptr) << error;

    BackgroundProcess bridge(bridge_argv(first.port, {"--device", "Eight Channel Test Output via Virtual", "--channels",
                                                      "10100", "--status-every", "0.5"}),
                             environment());
    const auto connected = bridge.wait_for_line(is("connected to " + HOST), 30s);
    ASSERT_TRUE(connected) << bridge.err();
    ASSERT_TRUE(bridge.wait_for_line(starts("timecode 01:02:"), 15s, *connected)) << bridge.err();
    std::this_thread::sleep_for(2s);

    first.process->signal(SIGTERM);
    ASSERT_EQ(first.process->wait_exit(20s), 0);
    const auto failed = bridge.wait_for_line(starts("failed: "), 60s, *connected);
    ASSERT_TRUE(failed) << bridge.err();
    const auto reconnecting = bridge.wait_for_line(starts("reconnecting in "), 10s, *failed);
    ASSERT_TRUE(reconnecting);
    EXPECT_EQ(*reconnecting, *failed + 1);
    EXPECT_EQ(bridge.lines()[*reconnecting], "reconnecting in 1 s") << "the connection had worked";

    Relay second = start_relay(first.port, "02:00:00:00");
    ASSERT_EQ(second.port, first.port) << second.process->err();
    const auto again = bridge.wait_for_line(is("connected to " + HOST), 90s, *reconnecting);
    ASSERT_TRUE(again) << bridge.err();
    ASSERT_TRUE(bridge.wait_for_line(starts("timecode 02:00:"), 15s, *again));
    std::this_thread::sleep_for(2s);
    const auto samples = recorder->stop();

    bridge.signal(SIGTERM);
    const auto signalled = std::chrono::steady_clock::now();
    const auto status = bridge.wait_exit(10s);
    const auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_EQ(status, 0) << bridge.err();
    EXPECT_LT(took, 1s);
    second.process->signal(SIGTERM);

    const auto lines = bridge.lines();
    // For the record: the session as the bridge printed it.
    for (const auto& line : lines) std::cout << "bridge| " << line << "\n";
    expect_only_documented_lines(lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "output on Eight Channel Test Output via Virtual"), 1);
    const auto first_connecting = std::find(lines.begin(), lines.end(), "connecting");
    ASSERT_NE(first_connecting, lines.end());
    EXPECT_LT(first_connecting - lines.begin(), static_cast<long>(*connected));
    EXPECT_NE(std::find(lines.begin() + *reconnecting, lines.begin() + *again, "connecting"), lines.begin() + *again);

    // Channels 2 and 4 carry the first relay's timecode, then the second's;
    // the others stay silent.
    for (std::size_t j = 0; j < 8; ++j) {
        SCOPED_TRACE(j);
        const auto mono = test::channel_of(samples, 8, j);
        if (j != 2 && j != 4) {
            EXPECT_TRUE(silent(mono));
            continue;
        }
        const auto frames = test::decode_ltc(mono, octo.rate, FPS);
        std::vector<test::DecodedFrame> from_first, from_second;
        for (const auto& f : frames) {
            if (f.timecode.hours == 1) from_first.push_back(f);
            else if (f.timecode.hours == 2) from_second.push_back(f);
            else ADD_FAILURE() << format_timecode(f.timecode);
        }
        ASSERT_GE(from_first.size(), 25u);
        ASSERT_GE(from_second.size(), 25u);
        const Timecode start{1, 2, 3, 4};
        for (const auto& f : from_first) {
            EXPECT_EQ(f.timecode.minutes, 2);
            EXPECT_GE(f.timecode.seconds * 25 + f.timecode.frames, start.seconds * 25 + start.frames)
                << format_timecode(f.timecode);
        }
        for (const auto& f : from_second) EXPECT_EQ(f.timecode.minutes, 0) << format_timecode(f.timecode);
        EXPECT_LT(from_first.back().start_sample, from_second.front().start_sample) << "the second relay's LTC came later";
        // Each relay's LTC runs on frame by frame, but for a few frames
        // a busy machine may let the decoder miss.
        EXPECT_LE(test::count_discontinuities(from_first, 25), 3u);
        EXPECT_LE(test::count_discontinuities(from_second, 25), 3u);
    }
}

// Without --device and --channels the bridge plays on the saved device and
// channels; SIGINT and SIGTERM both end it with status 0 within a second.
TEST_F(Bridge, PlaysOnTheSavedDeviceAndEndsOnEitherSignal) {
    const NullSink stereo = sink("stereo48");
    std::filesystem::create_directories(config_ / "OrvaneRiduridiz");
    std::ofstream(config_ / "OrvaneRiduridiz" / "settings.json")
        << "{\n  \"device_name\": \"Stereo Test Output via Virtual\",\n  \"channel_mask\": 2,\n"
           "  \"zentrel_code\": \"\",\n  \"gain\": 1.0\n}";
    Relay relay = start_relay(0, "01:02:03:04");
    ASSERT_NE(relay.port, 0) << relay.process->err();
    for (const int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        std::string error;
        auto recorder = test::MonitorRecorder::start(*server_, stereo, &error);
        ASSERT_NE(recorder, nullptr) << error;
        BackgroundProcess bridge(bridge_argv(relay.port, {}), environment());
        ASSERT_TRUE(bridge.wait_for_line(is("output on Stereo Test Output via Virtual"), 30s)) << bridge.err();
        ASSERT_TRUE(bridge.wait_for_line(is("connected to " + HOST), 30s)) << both_sides(*relay.process, bridge);
        std::this_thread::sleep_for(2s);
        const auto samples = recorder->stop();

        bridge.signal(number);
        const auto signalled = std::chrono::steady_clock::now();
        EXPECT_EQ(bridge.wait_exit(10s), 0) << bridge.err();
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, 1s);
        expect_only_documented_lines(bridge.lines());

        EXPECT_TRUE(silent(test::channel_of(samples, 2, 0)));
        const auto frames = test::decode_ltc(test::channel_of(samples, 2, 1), stereo.rate, FPS);
        EXPECT_GE(frames.size(), 20u);
        for (const auto& f : frames) EXPECT_EQ(f.timecode.hours, 1) << format_timecode(f.timecode);
    }
    relay.process->signal(SIGTERM);
}

// A device that does not exist: the bridge says so and keeps trying,
// while the relay link runs on.
TEST_F(Bridge, AMissingDeviceIsRetried) {
    Relay relay = start_relay(0, "01:02:03:04");
    ASSERT_NE(relay.port, 0) << relay.process->err();
    BackgroundProcess bridge(bridge_argv(relay.port, {"--device", "No Such Output"}), environment());
    const auto first = bridge.wait_for_line(is("output failed: device not found: No Such Output"), 30s);
    ASSERT_TRUE(first) << bridge.err();
    ASSERT_TRUE(bridge.wait_for_line(is("reopening output in 2 s"), 5s, *first));
    ASSERT_TRUE(bridge.wait_for_line(is("output failed: device not found: No Such Output"), 30s, *first + 1));
    EXPECT_TRUE(bridge.wait_for_line(is("connected to " + HOST), 30s)) << both_sides(*relay.process, bridge);
    bridge.signal(SIGTERM);
    EXPECT_EQ(bridge.wait_exit(10s), 0);
    expect_only_documented_lines(bridge.lines());
    relay.process->signal(SIGTERM);
}

// The device goes away while the bridge plays on it (its sink unloaded):
// the bridge says so, looks for it every 2 s and plays on it again once it
// is back.
TEST_F(Bridge, ReopensTheOutputWhenItsDeviceComesBack) {
    const NullSink extra{"bridgesink", 48000, 2, "front-left,front-right", "device.description=\"Bridge Test Output\""};
    const std::string name = "Bridge Test Output via Virtual";
    auto module = server_->load_null_sink(extra);
    ASSERT_TRUE(module);
    Playing playing = start_playing(name);
    ASSERT_FALSE(HasFailure());
    BackgroundProcess& bridge = *playing.bridge;
    Relay& relay = playing.relay;
    const std::size_t opened = playing.opened;

    ASSERT_TRUE(server_->unload_module(*module));
    const auto lost = bridge.wait_for_line(starts("output failed: "), 30s, opened);
    ASSERT_TRUE(lost) << bridge.err();
    ASSERT_TRUE(bridge.wait_for_line(is("reopening output in 2 s"), 10s, *lost));
    ASSERT_TRUE(bridge.wait_for_line(is("output failed: device not found: " + name), 30s, *lost + 1));

    module = server_->load_null_sink(extra);
    ASSERT_TRUE(module);
    std::string error;
    auto recorder = test::MonitorRecorder::start(*server_, extra, &error);
    ASSERT_NE(recorder, nullptr) << error;
    ASSERT_TRUE(bridge.wait_for_line(is("output on " + name), 30s, *lost)) << bridge.err();
    std::this_thread::sleep_for(2s);
    const auto samples = recorder->stop();
    bridge.signal(SIGTERM);
    EXPECT_EQ(bridge.wait_exit(10s), 0);
    relay.process->signal(SIGTERM);
    server_->unload_module(*module);
    expect_only_documented_lines(bridge.lines());
    // Still the first relay connection's timecode, on channel 0.
    test::expect_ltc_resumed_within_3_s(samples, 2, extra.rate, 25, 1);
}

// The audio server stops under the playing bridge and starts again: the
// bridge plays on the same device again within 3 s of its return.
TEST_F(Bridge, PlaysAgainAfterTheAudioServerRestarts) {
    if (server_->kind() != test::AudioServerKind::PulseAudio) GTEST_SKIP() << "restarts a PulseAudio server";
    const NullSink stereo = sink("stereo48");
    const std::string name = "Stereo Test Output via Virtual";
    Playing playing = start_playing(name);
    ASSERT_FALSE(HasFailure());
    BackgroundProcess& bridge = *playing.bridge;
    Relay& relay = playing.relay;
    const std::size_t opened = playing.opened;

    ASSERT_TRUE(server_->stop_pulseaudio());
    const auto lost = bridge.wait_for_line(starts("output failed: "), 10s, opened);
    std::this_thread::sleep_for(1500ms);
    std::string error;
    ASSERT_TRUE(server_->start_pulseaudio_again(&error)) << error;
    auto recorder = test::MonitorRecorder::start(*server_, stereo, &error);
    ASSERT_NE(recorder, nullptr) << error;
    ASSERT_TRUE(lost) << bridge.err();
    ASSERT_TRUE(bridge.wait_for_line(is("output on " + name), 10s, *lost)) << bridge.err();
    std::this_thread::sleep_for(3s);
    const auto samples = recorder->stop();
    bridge.signal(SIGTERM);
    EXPECT_EQ(bridge.wait_exit(10s), 0);
    relay.process->signal(SIGTERM);
    expect_only_documented_lines(bridge.lines());
    test::expect_ltc_resumed_within_3_s(samples, 2, stereo.rate, 25, 1);
}

// The relay process killed outright (no close, no reply to anything) and
// started again 3 s later on its port: the bridge notices the silence and
// is connected again within 3 s of the relay's return, long before the
// transport's idle timeout; the LTC goes on with the new relay's timecode.
TEST_F(Bridge, IsBackWithin3sOfAKilledRelaysReturn) {
    Relay first = start_relay(0, "01:02:03:04");
    ASSERT_NE(first.port, 0) << first.process->err();
    BackgroundProcess bridge(bridge_argv(first.port, {"--device", "Stereo Test Output via Virtual"}), environment());
    const auto connected = bridge.wait_for_line(is("connected to " + HOST), 30s);
    ASSERT_TRUE(connected) << bridge.err();
    std::this_thread::sleep_for(1s);

    first.process->signal(SIGKILL);
    first.process->wait_exit(10s);
    std::this_thread::sleep_for(3s);
    Relay second = start_relay(first.port, "02:00:00:00");
    const auto returned = std::chrono::steady_clock::now();
    ASSERT_EQ(second.port, first.port) << second.process->err();
    const auto again = bridge.wait_for_line(is("connected to " + HOST), 30s, *connected + 1);
    const auto took = std::chrono::steady_clock::now() - returned;
    ASSERT_TRUE(again) << bridge.err();
    EXPECT_LT(took, 3s);
    std::cout << "connected again " << std::chrono::duration<double>(took).count() << " s after the relay's return\n";
    const auto lines = bridge.lines();
    EXPECT_NE(std::find(lines.begin() + *connected, lines.begin() + *again,
                        "failed: datagram loop ended: nothing came back for 2000 ms"),
              lines.begin() + *again);
    bridge.signal(SIGTERM);
    EXPECT_EQ(bridge.wait_exit(10s), 0);
    second.process->signal(SIGTERM);
    expect_only_documented_lines(lines);
}

}  // namespace
}  // namespace riduridiz
