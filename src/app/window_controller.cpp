#include "app/window_controller.h"

#include <utility>

#include "relay/relay_connection.h"
#include "riduridiz/build_settings.h"
#include "timecode/timecode.h"
#include "timecode/timecode_text.h"

namespace riduridiz {

void refresh_window_from_latest(ui::WindowModel* window, const LatestTimecode& latest, ReadoutMemory& memory) {
    if (window == nullptr) return;
    const RelayStatus status = latest.status.load(std::memory_order_relaxed);
    if (status != memory.last_status) {
        window->set_relay_status(status);
        memory.last_status = status;
    }
    const std::uint64_t word = latest.timecode_word.load(std::memory_order_acquire);
    if (word != memory.last_word) {
        window->set_timecode_text(QString::fromStdString(format_timecode(Timecode::from_word(word))));
        memory.last_word = word;
    }
    const int fps = latest.fps.load(std::memory_order_relaxed);
    if (fps != memory.last_fps) {
        window->set_fps(fps);
        memory.last_fps = fps;
    }
}

std::uint64_t channel_mask_from_states(const std::vector<bool>& states) {
    std::uint64_t mask = 0;
    for (std::size_t j = 0; j < states.size() && j < 64; ++j)
        if (states[j]) mask |= std::uint64_t{1} << j;
    return mask;
}

RelayConfig relay_config_for_code(const RelayConfig& base, const std::string& code,
                                  const std::string& development_address) {
    RelayConfig config = base;
    if (!development_address.empty())
        config.fixed_addresses.push_back({code + "." + config.relay_domain, development_address});
    return config;
}

std::vector<bool> channel_states_from_mask(std::uint64_t mask, std::size_t n) {
    std::vector<bool> states(n, false);
    for (std::size_t i = 0; i < n && i < 64; ++i) states[i] = (mask >> i) & 1;
    return states;
}

namespace {

void connect_clicked(const SpawnTask& spawn, const QPointer<ui::WindowModel>& weak,
                     const std::shared_ptr<LatestTimecode>& latest, const std::shared_ptr<TimecodeTicker>& ticker,
                     const RelayConfig& relay) {
    ui::WindowModel* window = weak.data();
    if (window == nullptr) return;
    // Exactly as typed: no trimming, no case change.
    std::string code = window->code_text().toStdString();
    if (code.empty()) return;
    spawn(run_relay_connection(code, latest, relay_config_for_code(relay, code), ticker));
}

void device_selected(const QPointer<ui::WindowModel>& weak, ActiveStream& active, const OutputControls& controls,
                     const std::shared_ptr<LatestTimecode>& latest, ui::ChannelListModel& channel_states,
                     Settings& settings) {
    ui::WindowModel* window = weak.data();
    if (window == nullptr) return;
    const std::string name = window->device_name().toStdString();
    const DeviceChoice choice = select_output_device(audio::default_host(), active, name, latest, controls);
    if (!choice.found()) return;
    if (choice.opened()) channel_states.replace(channel_states_from_mask(1, choice.channels));
    // Saved even when the stream failed to open: the choice stands.
    settings.device_name = name;
    settings.channel_mask = controls.channel_mask->load();
    Settings::save(settings);
}

void channel_toggled(int index, ui::ChannelListModel& channel_states, const OutputControls& controls,
                     Settings& settings) {
    if (index >= 0 && index < channel_states.size()) channel_states.set(index, !channel_states.at(index));
    const std::uint64_t mask = channel_mask_from_states(channel_states.states());
    controls.channel_mask->store(mask);
    settings.channel_mask = mask;
    Settings::save(settings);
}

}  // namespace

DeferredSave::DeferredSave(std::shared_ptr<Settings> settings, std::chrono::milliseconds delay)
    : settings_(std::move(settings)) {
    timer_.setSingleShot(true);
    timer_.setInterval(delay);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Settings::save(*settings_); });
}

DeferredSave::~DeferredSave() { flush(); }

void DeferredSave::request() {
    // Not restarted by later requests: a long drag is still saved every
    // `delay`, and the last value at most `delay` after it was set.
    if (!timer_.isActive()) timer_.start();
}

void DeferredSave::flush() {
    if (!timer_.isActive()) return;
    timer_.stop();
    Settings::save(*settings_);
}

void install_window_callbacks(ui::WindowModel& window, const WindowControllerParts& parts) {
    // Each handler lives as long as the window: the window is the context
    // of its connection.
    QObject::connect(&window, &ui::WindowModel::connect_clicked, &window,
                     [spawn = parts.spawn, weak = parts.model, latest = parts.latest, ticker = parts.ticker,
                      relay = parts.relay] { connect_clicked(spawn, weak, latest, ticker, relay); });
    QObject::connect(&window, &ui::WindowModel::device_selected, &window,
                     [weak = parts.model, active = parts.active_stream, controls = parts.controls,
                      latest = parts.latest, channels = parts.channel_states, settings = parts.settings] {
                         device_selected(weak, *active, controls, latest, *channels, *settings);
                     });
    QObject::connect(&window, &ui::WindowModel::channel_toggled, &window,
                     [channels = parts.channel_states, mask = parts.controls, settings = parts.settings](int i) {
                         channel_toggled(i, *channels, mask, *settings);
                     });
    QObject::connect(&window, &ui::WindowModel::mute_toggled, &window, [weak = parts.model, muted = parts.controls.muted] {
        ui::WindowModel* w = weak.data();
        if (w == nullptr) return;
        muted->exchange(w->muted());
    });
    QObject::connect(&window, &ui::WindowModel::gain_changed, &window,
                     [gain = parts.controls.gain, settings = parts.settings,
                      save = std::make_shared<DeferredSave>(parts.settings, GAIN_SAVE_DELAY)](float g) {
                         // Unclamped here; the audio callback clamps when it applies it.
                         gain->store(std::bit_cast<std::uint32_t>(g));
                         settings->gain = g;
                         save->request();
                     });
    QObject::connect(&window, &ui::WindowModel::code_edited, &window, [weak = parts.model, settings = parts.settings] {
        ui::WindowModel* w = weak.data();
        if (w == nullptr) return;
        settings->zentrel_code = w->code_text().toStdString();
        Settings::save(*settings);
    });
}

}  // namespace riduridiz
