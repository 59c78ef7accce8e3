// The output's lifecycle on the scripted test host: a running stream that
// fails is opened again on the same device once it is there, with the
// channel bits fitted to it; the bridge's way (keep) retries from the start.
// The same with a real audio server is in the bridge's and the program's
// process tests.
#include <gtest/gtest.h>

#include <variant>

#include "audio_test_host.h"
#include "log_recorder.h"
#include "session/output_lifecycle.h"

namespace riduridiz {
namespace {

using namespace std::chrono_literals;
using audio::DeviceDescription;
using audio::SampleFormat;
using audio::StreamConfig;
using audio::testing::TestDeviceSpec;
using audio::testing::TestHost;
using Clock = OutputLifecycle::Clock;

TestDeviceSpec device(std::string name, std::uint16_t channels = 2) {
    TestDeviceSpec spec;
    spec.description = DeviceDescription{std::move(name), std::nullopt, audio::DeviceType::Unknown,
                                         audio::InterfaceType::Unknown};
    spec.config = StreamConfig{channels, 48000, SampleFormat::F32};
    return spec;
}

// The events as the bridge prints them, without the bridge.
std::vector<std::string> texts(const std::vector<SessionEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) {
        if (const auto* o = std::get_if<OutputOpened>(&e))
            out.push_back("opened " + o->device + " " + std::to_string(o->channels) + (o->reopened ? " again" : ""));
        else if (const auto* f = std::get_if<OutputFailed>(&e)) out.push_back("failed " + f->reason);
        else if (const auto* r = std::get_if<OutputRetrying>(&e)) out.push_back("retry " + std::to_string(r->wait.count()));
        else out.push_back("other");
    }
    return out;
}

struct Lifecycle : ::testing::Test {
    TestHost host;
    std::shared_ptr<LatestTimecode> latest = std::make_shared<LatestTimecode>();
    OutputControls controls = OutputControls::create(false, 1.0f, 0b101);
    int wakes = 0;
    OutputLifecycle output{host, latest, controls, FRESHNESS_WINDOW_US, [this] { ++wakes; }};
    std::vector<SessionEvent> events;

    std::vector<std::string> poll(Clock::time_point now, std::optional<Clock::time_point>* due = nullptr) {
        events.clear();
        const auto next = output.poll(now, events);
        if (due) *due = next;
        return texts(events);
    }
};

// The window's saved device fails while playing; the device is gone for a
// while, then back: one log line when it comes back, the mask kept.
TEST_F(Lifecycle, ARunningStreamThatFailsIsOpenedAgainWhenItsDeviceIsBack) {
    host.devices = {device("Desk"), device("Octo", 8)};
    test::LogRecorder log;
    ASSERT_TRUE(output.restore("Octo").opened());
    ASSERT_EQ(host.streams.size(), 1u);
    EXPECT_EQ(controls.channel_mask->load(), 0b101u);
    std::optional<Clock::time_point> due;
    EXPECT_TRUE(poll(Clock::now(), &due).empty());
    EXPECT_FALSE(due) << "a playing stream needs no call";

    const auto t0 = Clock::now() + 10s;  // long after it opened
    host.devices.pop_back();              // unplugged
    host.streams[0]->raise_error("device invalidated");
    EXPECT_EQ(wakes, 1) << "the failure wakes the owner";
    EXPECT_FALSE(output.playing());
    EXPECT_EQ(poll(t0, &due), (std::vector<std::string>{"failed device invalidated", "failed device not found: Octo", "retry 2"}));
    EXPECT_TRUE(host.streams[0]->dropped);
    EXPECT_EQ(due, t0 + 2s);
    EXPECT_TRUE(poll(t0 + 1s).empty()) << "nothing before the retry is due";
    EXPECT_EQ(poll(t0 + 2s), (std::vector<std::string>{"failed device not found: Octo", "retry 2"}));

    host.devices.push_back(device("Octo", 8));
    EXPECT_EQ(poll(t0 + 4s, &due), (std::vector<std::string>{"opened Octo 8 again"}));
    EXPECT_FALSE(due);
    ASSERT_EQ(host.streams.size(), 2u);
    EXPECT_TRUE(host.streams[1]->playing);
    EXPECT_TRUE(output.playing());
    EXPECT_EQ(controls.channel_mask->load(), 0b101u);
    // One line when it failed, one when it was back.
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.contains("OrvaneRiduridiz|error|audio stream error: device invalidated"));
    EXPECT_TRUE(log.contains("OrvaneRiduridiz|info|audio stream back on Octo"));
}

// A device that is there again at once plays again at once; one whose new
// stream fails again soon waits the retry period instead of looping.
TEST_F(Lifecycle, AQuickReturnReopensAtOnceButAStreamThatKeepsFailingWaits) {
    host.devices = {device("Desk")};
    ASSERT_TRUE(output.select("Desk").opened());
    const auto t0 = Clock::now() + 10s;
    host.streams[0]->raise_error("server restarted");
    EXPECT_EQ(poll(t0), (std::vector<std::string>{"failed server restarted", "opened Desk 2 again"}));
    ASSERT_EQ(host.streams.size(), 2u);

    host.streams[1]->raise_error("again");
    std::optional<Clock::time_point> due;
    EXPECT_EQ(poll(t0 + 100ms, &due), (std::vector<std::string>{"failed again", "retry 2"}));
    EXPECT_EQ(host.streams.size(), 2u);
    EXPECT_EQ(due, t0 + 100ms + 2s);
    EXPECT_EQ(poll(t0 + 100ms + 2s), (std::vector<std::string>{"opened Desk 2 again"}));
}

// The channel bits are fitted to whatever device the output plays on; the
// bits asked for stay for the next device.
TEST_F(Lifecycle, KeepRetriesFromTheStartAndFitsTheChannelBits) {
    output.keep("Octo", 0b100);
    const auto t0 = Clock::now();
    EXPECT_EQ(poll(t0), (std::vector<std::string>{"failed device not found: Octo", "retry 2"}));
    host.devices = {device("Octo", 2)};
    EXPECT_EQ(poll(t0 + 2s), (std::vector<std::string>{"opened Octo 2"}));
    EXPECT_EQ(controls.channel_mask->load(), 1u) << "channel 2 of a two-channel device: channel 0 alone";

    host.streams[0]->raise_error("gone");
    host.devices = {device("Octo", 8)};
    EXPECT_EQ(poll(t0 + 10s), (std::vector<std::string>{"failed gone", "opened Octo 8 again"}));
    EXPECT_EQ(controls.channel_mask->load(), 0b100u);

    // Without a name: whichever device is listed first, at each try.
    output.keep(std::nullopt, 1);
    host.devices = {};
    EXPECT_EQ(poll(t0 + 11s), (std::vector<std::string>{"failed no output device", "retry 2"}));
    host.devices = {device("Second"), device("Octo", 8)};
    EXPECT_EQ(poll(t0 + 13s), (std::vector<std::string>{"opened Second 2"}));

    output.close();
    EXPECT_TRUE(host.streams.back()->dropped);
    EXPECT_TRUE(poll(t0 + 20s).empty()) << "a closed output stays closed";
}

// What the window's choices came to stays as it was: a device that never
// opened is not retried.
TEST_F(Lifecycle, AChoiceThatDidNotOpenIsNotRetried) {
    host.devices = {device("Desk")};
    host.devices[0].build_error = "busy";
    EXPECT_EQ(output.select("Desk").outcome, DeviceChoice::Outcome::Failed);
    EXPECT_EQ(output.restore("Gone").outcome, DeviceChoice::Outcome::NotFound);
    std::optional<Clock::time_point> due;
    EXPECT_TRUE(poll(Clock::now() + 10s, &due).empty());
    EXPECT_FALSE(due);
}

}  // namespace
}  // namespace riduridiz
