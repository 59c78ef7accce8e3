// Start-up and teardown of the program's objects (Application) on the real
// window, the real settings file in a private folder and real null sinks.
#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QTimer>

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/renderer_selection.h"
#include "core/task_runtime.h"
#include "app_fixture.h"
#include "relay_test_env.h"

namespace riduridiz {
namespace {

using namespace std::chrono_literals;
using apptest::AppTest;
using apptest::pump;
using apptest::pump_until;
using States = std::vector<bool>;

// Bytes, inode and modification time: a rewrite with equal bytes still shows.
struct FileState {
    // Stays empty when settings_bytes() yields nothing, while the two numbers below stay 0 when
    // stat fails, so two snapshots of a missing file compare equal.
    std::optional<std::string> bytes;
    ino_t inode = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const FileState&) const = default;
};

// Members are destroyed in reverse order, so app goes before the runtime it was started with. Keep
// runtime declared first.
class Startup : public AppTest {
protected:
    // A failed ASSERT returns from this helper only, not from the test, so callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE. Every accessor below that goes through app needs this to have
    // run first.
    void start() {
        app = std::make_unique<Application>();
        const auto started = app->start(runtime);
        ASSERT_TRUE(started) << started.error();
    }
    FileState file_state() const {
        FileState s;
        s.bytes = settings_bytes();
        struct stat st {};
        if (stat(settings_file().c_str(), &st) == 0) {
            s.inode = st.st_ino;
            // Seconds and nanoseconds are joined in 64 bits: 2 s and 5 ns give 2,000,000,005. Two
            // writes within the same second therefore still differ.
            s.mtime_ns = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
        }
        return s;
    }
    // The mask the running program works with. It can differ from app->settings()->channel_mask,
    // which keeps the stored value.
    std::uint64_t mask_cell() const { return app->controls().channel_mask->load(); }
    const States& states() const { return app->channel_states()->states(); }

    TaskRuntime runtime;
    std::unique_ptr<Application> app;
};

TEST_F(Startup, WithoutASettingsFileEverythingIsDefault) {
    test::LogRecorder log;
    ASSERT_NO_FATAL_FAILURE(start());
    ui::WindowModel* w = app->window_model();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(app->output()->playing());
    EXPECT_TRUE(states().empty());
    // Bit n of the mask stands for channel n, so 1 means channel 0 alone.
    EXPECT_EQ(mask_cell(), 1u);
    EXPECT_EQ(app->controls().load_gain(), 1.0f);
    EXPECT_FALSE(app->controls().muted->load());
    EXPECT_EQ(w->code_text(), "");
    EXPECT_FALSE(w->muted());
    EXPECT_EQ(w->gain(), 1.0f);
    EXPECT_EQ(w->device_name(), "");
    EXPECT_EQ(w->current_index(), -1);
    // Every output device, in catalogue order, and both list models shown.
    EXPECT_EQ(app->device_names()->names(),
              (QStringList{QString::fromStdString(apptest::STEREO_NAME), QString::fromStdString(apptest::QUAD_NAME),
                           QString::fromStdString(apptest::OCTO_NAME),
                           QString::fromStdString(apptest::PASSTHROUGH_NAME)}));
    EXPECT_EQ(w->device_names_model(), app->device_names());
    EXPECT_EQ(w->channel_states_model(), app->channel_states());
    EXPECT_TRUE(app->readout_timer()->isActive());
    EXPECT_EQ(app->readout_timer()->interval(), 33);
    EXPECT_TRUE(app->device_list_timer()->isActive());
    EXPECT_EQ(app->device_list_timer()->interval(), 5000);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(settings_file_exists());
    // Never connects by itself.
    pump(100);
    EXPECT_EQ(app->latest()->status.load(), RelayStatus::Idle);
}

TEST_F(Startup, AStoredMaskOfZeroStartsOnChannelZeroAndStaysInTheFile) {
    save_settings(settings::Settings{std::nullopt, 0, "code", 1.5f});
    const FileState before = file_state();
    ASSERT_NO_FATAL_FAILURE(start());
    // A mask of 0 would select no channel, so the live cell gets 1, while the settings object and
    // the file keep 0.
    EXPECT_EQ(mask_cell(), 1u);
    EXPECT_EQ(app->settings()->channel_mask, 0u);
    EXPECT_EQ(app->controls().load_gain(), 1.5f);  // unclamped
    EXPECT_EQ(app->window_model()->code_text(), "code");
    EXPECT_EQ(file_state(), before);
}

// Bits beyond the device's channel count are dropped, and channel 0 is used if none remain. 12 is
// binary 1100, channels 2 and 3; a stereo device has only 0 and 1, so the cell becomes 1. 5 is
// binary 101, channels 0 and 2, which fits eight channels unchanged. The row is the device's place
// in the catalogue order, counted from 0.
TEST_F(Startup, TheSavedDeviceReopensWithTheMaskFittedToItsChannels) {
    const struct {
        std::string device;
        std::uint64_t stored;
        std::uint64_t cell;
        States states;
        int row;
    } cases[] = {
        {apptest::STEREO_NAME, 12, 1, {true, false}, 0},  // channels 2 and 3 do not exist
        {apptest::OCTO_NAME, 5, 5, {true, false, true, false, false, false, false, false}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        save_settings(settings::Settings{c.device, c.stored, "", 1.0f});
        const FileState before = file_state();
        test::LogRecorder log;
        ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_TRUE(app->output()->playing());
        EXPECT_EQ(mask_cell(), c.cell);
        EXPECT_EQ(states(), c.states);
        EXPECT_EQ(app->settings()->channel_mask, c.stored);
        EXPECT_EQ(app->window_model()->device_name().toStdString(), c.device);
        EXPECT_EQ(app->window_model()->current_index(), c.row);
        EXPECT_EQ(file_state(), before);
        EXPECT_TRUE(log.lines().empty());
        // Closes this pass's stream before the next pass saves its settings. Without it start()
        // would construct the new Application while the old one still existed, because the
        // assignment destroys the old object last.
        app.reset();
    }
}

// The event loop starts with the restored values as its baseline: nothing
// is re-opened, re-fitted or saved.
TEST_F(Startup, RunningTheWindowKeepsTheRestoredStreamAndWritesNothing) {
    save_settings(settings::Settings{apptest::OCTO_NAME, 5, "abc", 1.0f});
    ASSERT_NO_FATAL_FAILURE(start());
    // The server gives each stream its own index, so the same number later on means that the
    // stream was not closed and opened again. -1 means there is no stream.
    const int input = only_sink_input();
    ASSERT_GE(input, 0);
    const FileState before = file_state();

    // Set inside the timer callback and checked after run(), since a callback that never fired
    // would otherwise let the test pass without its expectations.
    bool checked = false;
    QQuickWindow* quick = app->main_window();
    // Fires only once run() is processing events. The window is the context object, so the call is
    // dropped if the window is destroyed first.
    QTimer::singleShot(300, quick, [&, quick] {
        EXPECT_TRUE(quick->isVisible());
        EXPECT_TRUE(app->output()->playing());
        EXPECT_EQ(only_sink_input(), input);  // the same stream on the server
        EXPECT_EQ(mask_cell(), 5u);
        EXPECT_EQ(states(), (States{true, false, true, false, false, false, false, false}));
        EXPECT_EQ(file_state(), before);
        checked = true;
        quick->close();
    });
    // A second close after 5 s, in case the first one did not end the loop.
    QTimer::singleShot(5000, quick, [quick] { quick->close(); });
    EXPECT_EQ(app->run(), 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(app->window_model(), nullptr);  // torn down
    // The server drops the stream some time after the client lets it go, so its absence is polled
    // for rather than expected at once.
    EXPECT_TRUE(pump_until([] { return only_sink_input() == -1; }, 2s));
    EXPECT_EQ(file_state(), before);
}

// The device-list refresh replaces the names and touches nothing else.
TEST_F(Startup, TheDeviceListRefreshOnlyReplacesTheNames) {
    save_settings(settings::Settings{apptest::OCTO_NAME, 5, "", 1.0f});
    ASSERT_NO_FATAL_FAILURE(start());
    app->window_model()->begin_change_notifications();
    const int input = only_sink_input();
    ASSERT_GE(input, 0);
    const FileState before = file_state();
    // Loaded after start(), so the name can reach the list only through a refresh. The list shows
    // the description with " via Virtual" added.
    ASSERT_TRUE(server_->load_null_sink({"late", 48000, 2, "front-left,front-right", "device.description=\"Late Output\""}));

    app->device_list_timer()->setInterval(10);  // instead of waiting 5 s
    EXPECT_TRUE(pump_until([&] { return app->device_names()->names().contains("Late Output via Virtual"); }, 2s));
    // Leaves time for further refreshes after the one that found the device, so a repeated name or
    // a re-opened stream would show below. The expected 5 is the four outputs of the fixture plus
    // the late one.
    pump(50);
    EXPECT_EQ(app->device_names()->size(), 5);
    EXPECT_EQ(only_sink_input(), input);
    EXPECT_EQ(app->window_model()->current_index(), 2);
    EXPECT_EQ(app->window_model()->device_name().toStdString(), apptest::OCTO_NAME);
    EXPECT_EQ(mask_cell(), 5u);
    EXPECT_EQ(file_state(), before);
}

TEST_F(Startup, AVanishedSavedDeviceIsSkippedSilently) {
    save_settings(settings::Settings{"Unplugged Output via USB", 3, "", 1.0f});
    test::LogRecorder log;
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(app->output()->playing());
    EXPECT_TRUE(states().empty());
    EXPECT_EQ(app->window_model()->device_name(), "");
    // With no device open there is no channel count to fit the mask to, so the stored 3, channels
    // 0 and 1, goes into the cell as it is.
    EXPECT_EQ(mask_cell(), 3u);
}

TEST_F(Startup, ASavedDeviceThatCannotOpenLogsOneErrorAndTheWindowStillOpens) {
    save_settings(settings::Settings{apptest::PASSTHROUGH_NAME, 1, "", 1.0f});
    test::LogRecorder log;
    // start() has to report success here too: a saved stream that cannot open is logged and is not
    // a start-up failure.
    ASSERT_NO_FATAL_FAILURE(start());
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 tests only the start of the line, so the reason that follows the
    // prefix is left open.
    EXPECT_EQ(lines[0].rfind("OrvaneRiduridiz|error|saved audio stream failed: ", 0), 0u) << lines[0];
    EXPECT_FALSE(app->output()->playing());
    EXPECT_TRUE(states().empty());
    ASSERT_NE(app->window_model(), nullptr);
    EXPECT_NE(app->main_window(), nullptr);
}

TEST_F(Startup, TheMissingSkiaRendererIsReportedOnce) {
    test::LogRecorder log;
    ASSERT_TRUE(prepare_process());  // also routes Qt's own messages into the log
    ASSERT_NO_FATAL_FAILURE(start());
    pump(50);
    // Counts every line that mentions skia, at any level. Together with the prefix check below,
    // this rules out a second message in other words.
    int skia = 0;
    for (const auto& line : log.lines())
        if (line.find("skia") != std::string::npos) ++skia;
    EXPECT_EQ(skia, 1);
    EXPECT_EQ(log.starting_with("OrvaneRiduridiz|warning|failed to select skia renderer, falling back: ").size(), 1u);
    EXPECT_NE(app->window_model(), nullptr);
}

TEST(RendererFallback, TellsHardwareFromSoftwareOpenGLDevices) {
    // The first row lists a render node and still counts as software, so the software marker
    // decides over it. The third and fourth rows show that EGL_EXT_device_drm alone is not enough
    // for hardware, but is accepted beside the CUDA extension.
    const std::pair<const char*, bool> devices[] = {
        {"EGL_MESA_device_software EGL_EXT_device_drm_render_node", false},  // llvmpipe
        {"EGL_EXT_device_drm EGL_EXT_device_drm_render_node", true},          // a GPU
        {"EGL_EXT_device_drm", false},                                        // display only
        {"EGL_NV_device_cuda EGL_EXT_device_drm", true},
        {"", true},  // unknown: not taken for software
        {nullptr, true},
    };
    for (const auto& [extensions, hardware] : devices)
        EXPECT_EQ(egl_device_renders_in_hardware(extensions), hardware) << (extensions ? extensions : "null");
}

// The two drawing settings start-up makes for the platform layer, each
// only where the environment has none of its own.
TEST(DrawingSettings, AreSetUnlessTheEnvironmentHasThem) {
    const struct {
        const char* name;
        void (*apply)();
        const char* value;
    } settings[] = {{"QT_QPA_UPDATE_IDLE_TIME", &draw_updates_in_the_same_pass, "0"},
                    {"QT_XCB_NO_MITSHM", &send_x11_updates_without_shared_memory, "1"}};
    for (const auto& setting : settings) {
        const QByteArray saved = qgetenv(setting.name);
        // qgetenv gives an equal, empty result for an unset and for an empty variable, so this
        // flag is needed to restore the right one of the two.
        const bool was_set = qEnvironmentVariableIsSet(setting.name);
        qunsetenv(setting.name);
        setting.apply();
        EXPECT_EQ(qgetenv(setting.name), QByteArray(setting.value)) << setting.name;
        // 7 differs from both values that the functions set, so overwriting an existing setting
        // would show.
        qputenv(setting.name, "7");
        setting.apply();
        EXPECT_EQ(qgetenv(setting.name), QByteArray("7")) << setting.name;
        if (was_set)
            qputenv(setting.name, saved);
        else
            qunsetenv(setting.name);
    }
}

// The software scene graph only where OpenGL would be a software
// rasteriser, and never over a backend chosen in the environment.
TEST(RendererFallback, ChoosesTheSoftwareSceneGraphOnlyForSoftwareOpenGL) {
    // The backend is process-wide, as the environment is, so it is kept here and put back at the
    // end for the tests that follow.
    const QString initial = QQuickWindow::sceneGraphBackend();
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    setenv("QT_QPA_PLATFORM", "xcb", 1);  // read only; the application keeps its own
    unsetenv("QT_QUICK_BACKEND");
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("QSG_RHI_BACKEND", "opengl", 1);
    EXPECT_FALSE(choose_fallback_renderer());
    EXPECT_EQ(QQuickWindow::sceneGraphBackend(), initial);
    // Only this variable changes between the refusal above and the choice below, so the refusal
    // came from the backend named in the environment, not from failing to notice software OpenGL.
    unsetenv("QSG_RHI_BACKEND");
    EXPECT_TRUE(only_software_opengl());
    EXPECT_TRUE(choose_fallback_renderer());
    EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
    setenv("LIBGL_ALWAYS_SOFTWARE", "0", 1);
    // The answer depends on the machine, so no fixed value is expected, only that "0" and an unset
    // variable give the same one.
    const bool software_machine = only_software_opengl();  // this machine's own answer
    unsetenv("LIBGL_ALWAYS_SOFTWARE");
    EXPECT_EQ(only_software_opengl(), software_machine);
    // Offscreen draws without OpenGL anyway: nothing to choose.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The backend is still "software" from the choice above, so only the returned value tells that
    // nothing was chosen this time.
    EXPECT_FALSE(choose_fallback_renderer());
    unsetenv("LIBGL_ALWAYS_SOFTWARE");
    qputenv("QT_QPA_PLATFORM", platform);
    QQuickWindow::setSceneGraphBackend(initial);
}

TEST_F(Startup, TeardownStopsBothTimersBeforeTheStreamCloses) {
    save_settings(settings::Settings{apptest::STEREO_NAME, 1, "", 1.0f});
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(app->output()->playing());
    // A weak pointer watches the output without keeping it alive; a shared one held here would
    // keep the object from expiring in tear_down().
    std::weak_ptr<OutputLifecycle> active = app->output();
    QTimer* readout = app->readout_timer();
    QTimer* devices = app->device_list_timer();

    // When the window and its handlers go, both timers have stopped and
    // the stream is still open; it closes after that.
    bool window_gone = false;
    // The signal is emitted from the model's destructor and runs this handler directly, in the
    // middle of tear_down(). The locals captured by reference are still in scope then, and the
    // handler does not touch the model, which is already partly destroyed.
    QObject::connect(app->window_model(), &QObject::destroyed, [&] {
        window_gone = true;
        EXPECT_FALSE(readout->isActive());
        EXPECT_FALSE(devices->isActive());
        // Owns the output only until the handler returns, so it does not disturb the expiry check
        // after tear_down().
        auto still = active.lock();
        EXPECT_TRUE(still && still->playing());
    });
    app->tear_down();
    EXPECT_TRUE(window_gone);
    EXPECT_TRUE(active.expired());
    EXPECT_TRUE(pump_until([] { return only_sink_input() == -1; }, 2s));
}

}  // namespace
}  // namespace riduridiz
