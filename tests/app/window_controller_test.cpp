// The six window handlers as the program wires them: the real window, the
// real settings file in a private folder and real null sinks of a private
// PulseAudio server. The window's user actions (what its QML calls) drive
// them, and the event loop delivers the change notifications.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "core/task_runtime.h"
#include "app/window_controller.h"
#include "audio_test_host.h"
#include "app_fixture.h"
#include "ltc_decode.h"
#include "relay_test_env.h"
#include "timecode/timecode_text.h"

namespace riduridiz {
namespace {

using namespace std::chrono_literals;
using apptest::AppTest;
using apptest::pump;
using apptest::pump_until;
using States = std::vector<bool>;

class WindowController : public AppTest {
protected:
    // Starts the program's objects on the current settings file and starts
    // the change notifications, as the event loop's start does.
    void start(RelayConfig relay = default_relay_config()) {
        app = std::make_unique<Application>(std::move(relay));
        const auto started = app->start(runtime);
        ASSERT_TRUE(started) << started.error();
        app->window_model()->begin_change_notifications();
    }

    void select(const std::string& display_name) {
        const int row = static_cast<int>(app->device_names()->names().indexOf(QString::fromStdString(display_name)));
        ASSERT_GE(row, 0) << display_name << " not listed";
        app->window_model()->selectDevice(row);
        pump();
    }

    settings::Settings saved() const { return settings::Settings::load(); }
    std::uint64_t mask_cell() const { return app->controls().channel_mask->load(); }
    const States& states() const { return app->channel_states()->states(); }

    TaskRuntime runtime;
    std::unique_ptr<Application> app;
};

TEST_F(WindowController, ChoosingADeviceOpensItOnChannelZeroAndSavesTheChoice) {
    save_settings(settings::Settings{std::nullopt, 12, "abc", 0.5f});
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(mask_cell(), 12u);

    select(apptest::QUAD_NAME);
    EXPECT_TRUE(app->output()->playing());
    EXPECT_EQ(states(), (States{true, false, false, false}));
    EXPECT_EQ(mask_cell(), 1u);
    EXPECT_EQ(saved(), (settings::Settings{apptest::QUAD_NAME, 1, "abc", 0.5f}));
    const int quad_input = only_sink_input();
    EXPECT_GE(quad_input, 0);

    // Choosing another device replaces the stream: never two at once.
    select(apptest::STEREO_NAME);
    EXPECT_TRUE(app->output()->playing());
    EXPECT_EQ(states(), (States{true, false}));
    EXPECT_EQ(saved().device_name, apptest::STEREO_NAME);
    EXPECT_TRUE(pump_until([&] { const int i = only_sink_input(); return i >= 0 && i != quad_input; }, 2s));
}

TEST_F(WindowController, ChannelTogglesRebuildAndSaveTheMask) {
    ASSERT_NO_FATAL_FAILURE(start());
    select(apptest::QUAD_NAME);

    app->window_model()->toggleChannel(2);
    EXPECT_EQ(states(), (States{true, false, true, false}));
    EXPECT_EQ(mask_cell(), 5u);
    EXPECT_EQ(saved().channel_mask, 5u);

    // The last enabled channels off: mask 0 is kept and saved, the stream runs on.
    app->window_model()->toggleChannel(0);
    app->window_model()->toggleChannel(2);
    EXPECT_EQ(states(), (States{false, false, false, false}));
    EXPECT_EQ(mask_cell(), 0u);
    EXPECT_EQ(saved().channel_mask, 0u);
    EXPECT_TRUE(app->output()->playing());

    // An index outside the list leaves it alone, but the mask is still
    // rebuilt from the list and saved.
    app->window_model()->toggleChannel(1);
    app->controls().channel_mask->store(0xF0);
    std::filesystem::remove(settings_file());
    for (const int index : {-1, 4, 1000}) {
        app->window_model()->toggleChannel(index);
        EXPECT_EQ(states(), (States{false, true, false, false})) << index;
        EXPECT_EQ(mask_cell(), 2u) << index;
        EXPECT_EQ(saved().channel_mask, 2u) << index;
    }
}

TEST_F(WindowController, SeventyChannelsAllOnGiveEverySixtyFourBits) {
    ASSERT_NO_FATAL_FAILURE(start());
    app->channel_states()->replace(States(70, true));
    app->window_model()->toggleChannel(70);
    EXPECT_EQ(mask_cell(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(saved().channel_mask, std::numeric_limits<std::uint64_t>::max());
    // Entries from the 65th on never count.
    app->window_model()->toggleChannel(63);
    EXPECT_EQ(mask_cell(), std::numeric_limits<std::uint64_t>::max() >> 1);
}

TEST_F(WindowController, AVanishedDeviceStopsTheOutputAndLeavesTheSettings) {
    test::NullSink gone{"gone", 48000, 2, "front-left,front-right", "device.description=\"Gone Output\""};
    const auto module = server_->load_null_sink(gone);
    ASSERT_TRUE(module);
    save_settings(settings::Settings{apptest::STEREO_NAME, 3, "", 1.0f});
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(app->output()->playing());
    ASSERT_TRUE(app->device_names()->names().contains("Gone Output via Virtual"));
    const auto before = settings_bytes();

    ASSERT_TRUE(server_->unload_module(*module));
    test::LogRecorder log;
    select("Gone Output via Virtual");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"OrvaneRiduridiz|warning|device not found: Gone Output via Virtual"});
    EXPECT_FALSE(app->output()->playing());
    EXPECT_EQ(settings_bytes(), before);
    EXPECT_EQ(app->settings()->device_name, apptest::STEREO_NAME);
    EXPECT_EQ(mask_cell(), 3u);  // nothing past the look-up ran
    EXPECT_TRUE(pump_until([] { return only_sink_input() == -1; }, 2s));
}

TEST_F(WindowController, AStreamThatCannotOpenStillSavesTheChoiceWithChannelZero) {
    save_settings(settings::Settings{apptest::OCTO_NAME, 5, "", 1.0f});
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(app->output()->playing());
    ASSERT_EQ(states(), (States{true, false, true, false, false, false, false, false}));

    test::LogRecorder log;
    select(apptest::PASSTHROUGH_NAME);
    const auto errors = log.starting_with("OrvaneRiduridiz|error|failed to start audio stream: ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_GT(errors[0].size(), std::string("OrvaneRiduridiz|error|failed to start audio stream: ").size());
    EXPECT_FALSE(app->output()->playing());
    EXPECT_EQ(mask_cell(), 1u);
    EXPECT_EQ(saved().device_name, apptest::PASSTHROUGH_NAME);
    EXPECT_EQ(saved().channel_mask, 1u);
    // The strip still shows the previous device's channels.
    EXPECT_EQ(states(), (States{true, false, true, false, false, false, false, false}));
}

TEST_F(WindowController, AnEmptySelectionOnlyStopsTheOutput) {
    save_settings(settings::Settings{apptest::STEREO_NAME, 2, "", 1.0f});
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(app->output()->playing());
    const auto before = settings_bytes();
    app->window_model()->selectDevice(-1);  // no such row: the empty name
    pump();
    EXPECT_FALSE(app->output()->playing());
    EXPECT_EQ(settings_bytes(), before);
    EXPECT_EQ(mask_cell(), 2u);
}

TEST_F(WindowController, MuteExchangesTheFlagAndIsNotSaved) {
    ASSERT_NO_FATAL_FAILURE(start());
    app->window_model()->toggleMute();
    pump();
    EXPECT_TRUE(app->controls().muted->load());
    app->window_model()->toggleMute();
    pump();
    EXPECT_FALSE(app->controls().muted->load());
    EXPECT_FALSE(settings_file_exists());
}

TEST_F(WindowController, GainIsStoredUnclampedAndSaved) {
    ASSERT_NO_FATAL_FAILURE(start());
    for (const float g : {0.25f, 1.75f, 0.0f}) {
        app->window_model()->moveGain(g);
        EXPECT_EQ(app->controls().load_gain(), g);
        EXPECT_TRUE(pump_until([&] { return saved().gain == g; }, 300ms)) << g;
    }
}

// A drag reports every step; the steps' saves are gathered, and the file
// ends up as one save per step would leave it: the last value, within
// 300 ms, and before the program is gone even when it closes at once.
TEST_F(WindowController, ADragOfTheGainIsSavedOnceItsValuesSettle) {
    save_settings(settings::Settings{std::nullopt, 3, "abc", 0.5f});
    ASSERT_NO_FATAL_FAILURE(start());
    const auto before = settings_bytes();
    for (int step = 1; step <= 100; ++step) {
        app->window_model()->moveGain(step / 100.0f);
        EXPECT_EQ(app->controls().load_gain(), step / 100.0f);
    }
    // Nothing written while the UI thread was busy with the drag.
    EXPECT_EQ(settings_bytes(), before);
    const auto moved = std::chrono::steady_clock::now();
    EXPECT_TRUE(pump_until([&] { return saved().gain == 1.0f; }, 1s));
    EXPECT_LE(std::chrono::steady_clock::now() - moved, 300ms);
    EXPECT_EQ(saved(), (settings::Settings{std::nullopt, 3, "abc", 1.0f}));

    app->window_model()->moveGain(0.42f);
    app->tear_down();  // closing right after the last step
    EXPECT_EQ(saved(), (settings::Settings{std::nullopt, 3, "abc", 0.42f}));
}

TEST_F(WindowController, EditedCodeIsSavedAsTyped) {
    save_settings(settings::Settings{apptest::STEREO_NAME, 2, "old", 1.0f});
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(app->window_model()->editCode(" Ab c1 "));
    pump();
    EXPECT_EQ(saved(), (settings::Settings{apptest::STEREO_NAME, 2, " Ab c1 ", 1.0f}));
}

// Connect on a bare window: one more attempt per press with a code (none
// of them reaches a relay: nothing listens on port 9).
TEST_F(WindowController, EachConnectPressWithACodeStartsOneAttempt) {
    auto window = std::make_unique<ui::WindowModel>();
    auto settings = std::make_shared<settings::Settings>();
    TaskRuntime runtime;
    const auto latest = std::make_shared<LatestTimecode>();
    auto link = std::make_shared<RelayLink>(runtime, latest, nullptr, test::test_config("tc", 9), RelayLink::Policy{});
    audio::testing::TestHost host;
    install_window_callbacks(*window, WindowControllerParts{
                                          .link = link,
                                          .model = QPointer<ui::WindowModel>(window.get()),
                                          .output = std::make_shared<OutputLifecycle>(host, latest, OutputControls{}),
                                          .controls = OutputControls{},
                                          .channel_states = std::make_shared<ui::ChannelListModel>(),
                                          .settings = settings,
                                      });
    window->pressConnect();
    EXPECT_EQ(link->running(), 0u);
    window->set_code_text("tc");
    window->pressConnect();
    window->pressConnect();
    EXPECT_EQ(link->running(), 2u);
}

// The real Connect: the local relay on loopback, reached through the code
// typed into the window; the readout follows it and the window closes
// normally while the connection still runs.
TEST_F(WindowController, ConnectReachesTheLocalRelayAndTheReadoutFollows) {
    test::RelayUnderTest relay(test::relay_options());
    ASSERT_NO_FATAL_FAILURE(start(test::test_config("tc", relay.port())));
    test::LogRecorder log;
    ASSERT_TRUE(app->window_model()->editCode("tc"));
    pump();
    app->window_model()->pressConnect();

    bool followed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ui::WindowModel* w = app->window_model();
        if (w->relay_status() == RelayStatus::Connected && w->fps() == 25 && w->timecode_text().startsWith("01:02:")) {
            followed = true;
            app->main_window()->close();
        }
    });
    poll.start(10);
    QQuickWindow* quick = app->main_window();
    QTimer::singleShot(8000, quick, [quick] { quick->close(); });
    EXPECT_EQ(app->run(), 0);
    poll.stop();
    EXPECT_TRUE(followed) << "status " << int(app->latest()->status.load());
    EXPECT_EQ(app->latest()->status.load(), RelayStatus::Connected);  // still connected after the close
    EXPECT_TRUE(log.contains("OrvaneRiduridiz::quic|info|connected to tc.relay.test"));
    EXPECT_EQ(saved().zentrel_code, "tc");
}

// Through the window: code, Connect, a device and a second channel; the
// sink's monitor carries LTC of the timecodes the relay sent.
TEST_F(WindowController, TheChosenDevicePlaysTheRelaysTimecode) {
    // The relay sends one timecode per frame from its start timecode.
    std::atomic<std::uint64_t> sent{0};
    const auto options = test::relay_options();
    test::RelayUnderTest relay(options, [&](std::uint64_t n) { sent.store(n); });
    ASSERT_NO_FATAL_FAILURE(start(test::test_config("tc", relay.port())));
    std::string error;
    auto recorder = test::MonitorRecorder::start(*server_, apptest::STEREO, &error);
    ASSERT_NE(recorder, nullptr) << error;

    ASSERT_TRUE(app->window_model()->editCode("tc"));
    app->window_model()->pressConnect();
    select(apptest::STEREO_NAME);
    app->window_model()->toggleChannel(1);
    ASSERT_TRUE(pump_until([&] { return app->window_model()->relay_status() == RelayStatus::Connected; }, 5s));
    pump(1500);
    const auto samples = recorder->stop();

    auto index = [](const Timecode& tc) {
        return ((std::int64_t{tc.hours} * 60 + tc.minutes) * 60 + tc.seconds) * 25 + tc.frames;
    };
    ASSERT_TRUE(options.start);
    const std::int64_t first = index(*options.start);
    const std::int64_t last = first + static_cast<std::int64_t>(sent.load()) - 1;
    for (std::size_t channel : {0u, 1u}) {
        const auto frames = test::decode_ltc(test::channel_of(samples, 2, channel), apptest::STEREO.rate, 25);
        ASSERT_GE(frames.size(), 20u) << "channel " << channel;
        for (const auto& f : frames) {
            EXPECT_GE(index(f.timecode), first) << format_timecode(f.timecode);
            EXPECT_LE(index(f.timecode), last + 6) << format_timecode(f.timecode);
        }
    }
    EXPECT_EQ(app->window_model()->fps(), 25);
}

}  // namespace
}  // namespace riduridiz
