#include "app/application.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include <QGuiApplication>
#include <QStringList>

#include "core/logging.h"
#include "core/process_exit.h"
#include "core/timer_resolution.h"
#include "app/qt_log_forwarding.h"
#include "app/renderer_selection.h"
#include "audio/device_catalogue.h"
#include "relay/quic/tls_library.h"
#include "timecode/timecode_ticker.h"
#include "update/update_check.h"

namespace riduridiz {

bool prepare_process() {
    if (!logging::install()) return false;
    forward_qt_messages_to_log();

    // The TLS library's process-wide set-up, the one the relay link's TLS
    // sessions use. A second initialisation only counts up a reference.
    quic::start_tls_library();

    update::start_update_check();

    if (const auto selected = select_scene_graph_renderer(PREFERRED_RENDERER); !selected) {
        logging::main_logger().warn("failed to select skia renderer, falling back: {}", selected.error());
        if (choose_fallback_renderer())
            logging::main_logger().debug("software scene graph: the only OpenGL here is a software rasteriser");
        else if (auto why = fall_back_when_shaders_fail())
            logging::main_logger().warn("software scene graph: the graphics renderer cannot build its shaders here ({})",
                                        *why);
    }
    draw_updates_in_the_same_pass();
    send_x11_updates_without_shared_memory();
    return true;
}

Application::Application(RelayConfig relay) : relay_(std::move(relay)) {}

Application::~Application() { tear_down(); }

namespace {

// The output devices' display names, in the catalogue's order.
QStringList output_device_names(const OutputLifecycle& output) {
    QStringList names;
    for (const auto& name : output.device_names()) names.append(QString::fromStdString(name));
    return names;
}

}  // namespace

Result<void, std::string> Application::start(TaskRuntime& runtime) {
    load_settings();
    if (auto created = create_window(); !created) return created;
    fill_window();
    start_ticker(runtime);
    start_refresh_timers();
    restore_saved_device();
    install_callbacks();
    return {};
}

void Application::load_settings() {
    // The cells shared with the audio callback: mute off (never saved), the
    // saved mask (channel 0 when none) and the saved gain, unclamped.
    const settings::Settings loaded = settings::Settings::load();
    controls_ = OutputControls::create(false, loaded.gain, loaded.channel_mask_to_play());
    latest_ = std::make_shared<LatestTimecode>();
    settings_ = std::make_shared<settings::Settings>(loaded);
    // The stream's failure is seen by the session timer: no wake.
    output_ = std::make_shared<OutputLifecycle>(audio::default_host(), latest_, controls_);
}

Result<void, std::string> Application::create_window() {
    model_ = std::make_unique<ui::WindowModel>();
    engine_ = std::make_unique<QQmlEngine>();
    auto loaded = ui::WindowLoader::load(*engine_, *model_);
    if (!loaded) return Failure(loaded.error().toStdString());
    loader_ = std::move(*loaded);
    if (const auto& font = loader_->ui_font(); font.bundled_id >= 0)
        logging::main_logger().info("plain text in the bundled font \"{}\": the system's UI font \"{}\" cannot be drawn",
                                    font.family.toStdString(), font.system_family.toStdString());
    return {};
}

// The saved code, the device list, an empty channel list, mute and gain.
void Application::fill_window() {
    model_->set_code_text(QString::fromStdString(settings_->zentrel_code));
    device_names_ = std::make_shared<ui::DeviceListModel>();
    channel_states_ = std::make_shared<ui::ChannelListModel>();
    device_names_->replace(output_device_names(*output_));
    model_->set_device_names(device_names_);
    model_->set_channel_states(channel_states_);
    model_->set_muted(controls_.muted->load());
    model_->set_gain(controls_.load_gain());
}

void Application::start_ticker(TaskRuntime& runtime) {
    runtime_ = &runtime;
    ticker_ = std::make_shared<TimecodeTicker>(latest_);
    runtime_->spawn(run_timecode_ticker(ticker_));
    // As Connect always did: one attempt per press, none again by itself;
    // the transport's idle timeout ends a connection that went quiet.
    link_ = std::make_shared<RelayLink>(runtime, latest_, ticker_, relay_, RelayLink::Policy{});
}

// The readout from the latest timecode, and the device list from the
// catalogue.
void Application::start_refresh_timers() {
    readout_timer_ = std::make_unique<QTimer>();
    readout_timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(readout_timer_.get(), &QTimer::timeout,
                     [weak = QPointer<ui::WindowModel>(model_.get()), latest = latest_,
                      memory = ReadoutMemory{}]() mutable { refresh_window_from_latest(weak.data(), *latest, memory); });
    readout_timer_->start(READOUT_REFRESH_PERIOD);

    device_list_timer_ = std::make_unique<QTimer>();
    QObject::connect(device_list_timer_.get(), &QTimer::timeout,
                     [names = device_names_, output = output_] { names->replace(output_device_names(*output)); });
    device_list_timer_->start(DEVICE_LIST_REFRESH_PERIOD);

    // Single-shot, set each time for the next retry that is due, else for
    // the next check: a retry is made when it is due, not up to a period late.
    session_timer_ = std::make_unique<QTimer>();
    session_timer_->setSingleShot(true);
    QTimer* timer = session_timer_.get();
    QObject::connect(timer, &QTimer::timeout,
                     [timer, output = std::weak_ptr<OutputLifecycle>(output_), link = std::weak_ptr<RelayLink>(link_),
                      controls = controls_, channels = channel_states_] {
                         std::vector<SessionEvent> events;
                         const auto now = OutputLifecycle::Clock::now();
                         std::optional<OutputLifecycle::Clock::time_point> due;
                         if (auto o = output.lock()) due = o->poll(now, events);
                         if (auto l = link.lock()) l->poll(now, events);
                         show_session_events(events, controls, *channels);
                         auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(SESSION_CHECK_PERIOD);
                         if (due) wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*due - now),
                                                    std::chrono::milliseconds{0}, wait);
                         timer->start(wait);
                     });
    session_timer_->start(SESSION_CHECK_PERIOD);
}

void Application::restore_saved_device() {
    if (!settings_->device_name) return;
    const DeviceChoice choice = output_->restore(*settings_->device_name);
    if (!choice.opened()) return;
    // The cell holds the mask fitted to the device; the settings keep the
    // stored value until the user changes something.
    channel_states_->replace(channel_states_from_mask(controls_.channel_mask->load(), choice.channels));

    if (!choice.display_name.empty()) {
        const QString name = QString::fromStdString(choice.display_name);
        const int row = static_cast<int>(device_names_->names().indexOf(name));
        if (row >= 0) model_->set_current_index(row);
        model_->set_device_name(name);
    }
}

void Application::install_callbacks() {
    install_window_callbacks(*model_, WindowControllerParts{
                                           .link = link_,
                                           .model = QPointer<ui::WindowModel>(model_.get()),
                                           .output = output_,
                                           .controls = controls_,
                                           .channel_states = channel_states_,
                                           .settings = settings_,
                                       });
}

int Application::run() {
    QQuickWindow* quick = loader_->main_window();
    quick->show();
    model_->begin_change_notifications();
    const int result = QGuiApplication::exec();
    if (loader_ && loader_->main_window()) loader_->main_window()->hide();
    tear_down();
    return result;
}

void Application::tear_down() {
    if (session_timer_) session_timer_->stop();
    if (device_list_timer_) device_list_timer_->stop();
    if (readout_timer_) readout_timer_->stop();
    // The view-model holds the handlers, and the device-selected handler
    // the last reference to the output: the output stops here. Running
    // relay attempts go on; the link only stops hearing of them.
    loader_.reset();
    engine_.reset();
    model_.reset();
    output_.reset();
    link_.reset();
    session_timer_.reset();
    device_list_timer_.reset();
    readout_timer_.reset();
}

int run_program(int argc, char** argv, RelayConfig relay) {
    const int status = run_program_until_teardown(argc, argv, std::move(relay));
    // Logging or the task runtime could not be set up: no worker runs yet.
    if (status == 2) return status;
    // Teardown is done, but the ticker and any relay task are left as they
    // are in the stopped runtime: leave now, before static destructors could
    // run under them.
    end_process(status);
}

int run_program_until_teardown(int argc, char** argv, RelayConfig relay) {
    if (!prepare_process()) {
        std::fprintf(stderr, "%s\n", logging::INSTALL_FAILURE);
        return 2;
    }
    // The program has no command-line options, and Qt's own ("-platform",
    // "-qwindowtitle", ...) are not read either: Qt sees only the name.
    char fallback_name[] = "orvane-riduridiz";
    char* qt_argv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallback_name, nullptr};
    int qt_argc = 1;
    int status = 1;
    ProgramRuntime* runtime = nullptr;
    {
        // For as long as the ticker and the relay link run.
        const FineTimerResolution fine_timers;
        QGuiApplication app(qt_argc, qt_argv);
        runtime = ProgramRuntime::build();
        if (runtime == nullptr) return 2;
        Application application(std::move(relay));
        if (const auto started = application.start(runtime->tasks()); !started) {
            std::fprintf(stderr, "Error: %s\n", started.error().c_str());
            status = 1;
        } else {
            status = application.run() == 0 ? 0 : 1;
            if (status != 0) std::fprintf(stderr, "Error: %s\n", "the event loop failed");
        }
    }
    runtime->stop_workers();
    return status;
}

}  // namespace riduridiz
