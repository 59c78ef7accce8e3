// The desktop program from start-up to teardown. run_program is the whole
// entry point; Application holds what start-up creates, so that tests can
// start it, look at it and drive it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QQmlEngine>
#include <QTimer>

#include "core/result.h"
#include "core/task_runtime.h"
#include "app/window_controller.h"
#include "output/output_controls.h"
#include "relay/relay_config.h"
#include "settings/settings.h"
#include "session/output_lifecycle.h"
#include "session/program_runtime.h"
#include "session/relay_link.h"
#include "timecode/latest_timecode.h"
#include "timecode/timecode_ticker.h"
#include "ui/channel_list_model.h"
#include "ui/device_list_model.h"
#include "ui/window_loader.h"
#include "ui/window_model.h"

namespace riduridiz {

inline constexpr std::chrono::seconds DEVICE_LIST_REFRESH_PERIOD{5};
// How often the output and the relay link are looked after: a failed
// stream is opened again (OutputLifecycle), ended attempts are let go.
inline constexpr std::chrono::seconds SESSION_CHECK_PERIOD{OutputLifecycle::RETRY};

// Steps 1 to 4 of start-up that come before any Qt application object:
// logging (with Qt's messages forwarded), the TLS library, the update
// check and the renderer request. False when logging cannot be installed.
bool prepare_process();

class Application {
public:
    // The relay settings Connect uses: the build settings in the program.
    explicit Application(RelayConfig relay = default_relay_config());
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Settings, shared cells, window, ticker, refresh timers, the saved
    // device and the window callbacks, in that order. The ticker and every
    // relay connection run on `runtime`, which must outlive them (the
    // program's is never shut down). Needs a QGuiApplication. Fails when
    // the window cannot be made, with why.
    Result<void, std::string> start(TaskRuntime& runtime);

    // Shows the window, starts its change notifications and runs the Qt
    // event loop until the window closes, then tears down: timers stop,
    // then the window and its handlers go, which closes the output stream.
    // Returns the event loop's result.
    int run();

    // Teardown without running (tests).
    void tear_down();

    // The view-model, and the main window (MainWindow.qml) drawn for it.
    ui::WindowModel* window_model() const { return model_.get(); }
    QQuickWindow* main_window() const { return loader_ ? loader_->main_window() : nullptr; }
    const OutputControls& controls() const { return controls_; }
    const std::shared_ptr<LatestTimecode>& latest() const { return latest_; }
    const std::shared_ptr<settings::Settings>& settings() const { return settings_; }
    const std::shared_ptr<OutputLifecycle>& output() const { return output_; }
    const std::shared_ptr<RelayLink>& link() const { return link_; }
    const std::shared_ptr<ui::ChannelListModel>& channel_states() const { return channel_states_; }
    const std::shared_ptr<ui::DeviceListModel>& device_names() const { return device_names_; }
    QTimer* readout_timer() { return readout_timer_.get(); }
    QTimer* device_list_timer() { return device_list_timer_.get(); }
    QTimer* session_timer() { return session_timer_.get(); }

private:
    // The steps of start, in order.
    void load_settings();
    Result<void, std::string> create_window();
    void fill_window();
    void start_ticker(TaskRuntime& runtime);
    void start_refresh_timers();
    void restore_saved_device();
    void install_callbacks();

    RelayConfig relay_;
    OutputControls controls_;
    std::shared_ptr<settings::Settings> settings_;
    std::shared_ptr<LatestTimecode> latest_;
    std::shared_ptr<TimecodeTicker> ticker_;
    // Declared in this order so that the QML goes before the engine, and
    // both before the view-model their bindings read.
    std::unique_ptr<ui::WindowModel> model_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<ui::WindowLoader> loader_;
    std::shared_ptr<ui::DeviceListModel> device_names_;
    std::shared_ptr<ui::ChannelListModel> channel_states_;
    TaskRuntime* runtime_ = nullptr;
    std::unique_ptr<QTimer> readout_timer_;
    std::unique_ptr<QTimer> device_list_timer_;
    std::unique_ptr<QTimer> session_timer_;
    std::shared_ptr<OutputLifecycle> output_;
    std::shared_ptr<RelayLink> link_;
};

// The program: prepares the process, creates the Qt application and the
// task runtime, starts and runs the window, tears down and ends the process
// (end_process) with status 0 after a normal close; 1 with "Error: ..." on
// standard error when the window cannot be created or the loop fails.
// Returns (2) only when logging cannot be installed or the task runtime
// cannot be built, before any worker was started.
// The arguments are never read. `relay` is where Connect looks (tests
// point it at a local relay).
int run_program(int argc, char** argv, RelayConfig relay = default_relay_config());

// run_program up to and including teardown, returning the status instead of
// ending the process: for a caller that reports on the run first (a test
// probe). The runtime's workers are stopped by then, but its tasks are left
// as they are: the caller must leave through end_process(status).
int run_program_until_teardown(int argc, char** argv, RelayConfig relay = default_relay_config());

}  // namespace riduridiz
