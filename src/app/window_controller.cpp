/*
 * Moves values between the window's models and the cells shared with the relay link and the audio
 * output. Towards the window, a periodic refresh copies status, timecode and frame rate, and
 * session events rebuild the channel list. From the window, install_window_callbacks ties each
 * request signal to a handler that updates the shared cells, the link or the output, and saves
 * settings where the choice should last. The handlers share one settings object, so a save by one
 * also writes what the others changed.
 */
#include "app/window_controller.h"

#include <utility>

#include <variant>

#include "timecode/timecode.h"
#include "timecode/timecode_text.h"

namespace riduridiz {

// Each value is compared with the one last shown, so a tick without changes sets no window
// property. The three are loaded separately and need not belong to the same moment.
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

// Bit j stands for channel j: states on, off, on give 1 + 4 = 5. Channels from 64 up have no bit
// and are dropped, as shifting a 64-bit value that far is undefined.
std::uint64_t channel_mask_from_states(const std::vector<bool>& states) {
    std::uint64_t mask = 0;
    for (std::size_t j = 0; j < states.size() && j < 64; ++j)
        if (states[j]) mask |= std::uint64_t{1} << j;
    return mask;
}

// The reverse of channel_mask_from_states, cut or padded to n channels: mask 5 with n = 4 gives
// on, off, on, off, and with n = 2 just on, off. Channels from 64 up stay off.
std::vector<bool> channel_states_from_mask(std::uint64_t mask, std::size_t n) {
    std::vector<bool> states(n, false);
    for (std::size_t i = 0; i < n && i < 64; ++i) states[i] = (mask >> i) & 1;
    return states;
}

void show_session_events(const std::vector<SessionEvent>& events, const OutputControls& controls,
                         ui::ChannelListModel& channel_states) {
    for (const auto& event : events) {
        const auto* opened = std::get_if<OutputOpened>(&event);
        // Only a reopened stream with a different channel count needs new rows. With an equal
        // count the list is kept, which spares the view a rebuild.
        if (opened == nullptr || !opened->reopened || opened->channels == channel_states.size()) continue;
        channel_states.replace(channel_states_from_mask(controls.channel_mask->load(), opened->channels));
    }
}

namespace {

void connect_with_typed_code(RelayLink& link, const QPointer<ui::WindowModel>& weak) {
    ui::WindowModel* window = weak.data();
    if (window == nullptr) return;
    // Exactly as typed: no trimming, no case change.
    const std::string code = window->code_text().toStdString();
    // An empty code starts no attempt and leaves the link as it was.
    if (code.empty()) return;
    link.connect(code);
}

void use_selected_device(const QPointer<ui::WindowModel>& weak, OutputLifecycle& output, const OutputControls& controls,
                         ui::ChannelListModel& channel_states, settings::Settings& settings) {
    ui::WindowModel* window = weak.data();
    if (window == nullptr) return;
    const std::string name = window->device_name().toStdString();
    const DeviceChoice choice = output.select(name);
    // A name that was not found changes neither the channel list nor the settings.
    if (!choice.found()) return;
    // The rows start with channel 0 alone switched on, since mask 1 has just bit 0 set.
    if (choice.opened()) channel_states.replace(channel_states_from_mask(1, choice.channels));
    // Saved even when the stream failed to open: the choice stands.
    settings.device_name = name;
    // Read back after select, so what is saved is the mask in the shared cell at that point, not
    // the one from before the choice.
    settings.channel_mask = controls.channel_mask->load();
    settings::Settings::save(settings);
}

void flip_channel(int index, ui::ChannelListModel& channel_states, const OutputControls& controls, settings::Settings& settings) {
    // The list is changed first because the mask is rebuilt from all its rows. An index outside
    // the list flips nothing, but the mask is still stored and saved.
    if (index >= 0 && index < channel_states.size()) channel_states.set(index, !channel_states.at(index));
    const std::uint64_t mask = channel_mask_from_states(channel_states.states());
    controls.channel_mask->store(mask);
    settings.channel_mask = mask;
    settings::Settings::save(settings);
}

}  // namespace

DeferredSave::DeferredSave(std::shared_ptr<settings::Settings> settings, std::chrono::milliseconds delay)
    : settings_(std::move(settings)) {
    timer_.setSingleShot(true);
    timer_.setInterval(delay);
    // Capturing this is sound because the timer is a member: its connection ends with the object.
    QObject::connect(&timer_, &QTimer::timeout, [this] { settings::Settings::save(*settings_); });
}

// A gain change still waiting for the timer is written when the handler owning this object goes
// away with the window.
DeferredSave::~DeferredSave() { flush(); }

void DeferredSave::request() {
    // Not restarted by later requests: a long drag is still saved every
    // `delay`, and the last value at most `delay` after it was set.
    if (!timer_.isActive()) timer_.start();
}

void DeferredSave::flush() {
    // An active timer is the mark of an unsaved request; without one there is nothing to write.
    if (!timer_.isActive()) return;
    timer_.stop();
    settings::Settings::save(*settings_);
}

void install_window_callbacks(ui::WindowModel& window, const WindowControllerParts& parts) {
    // Each handler lives as long as the window: the window is the context
    // of its connection.
    QObject::connect(&window, &ui::WindowModel::connect_requested, &window,
                     [link = parts.link, weak = parts.model] { connect_with_typed_code(*link, weak); });
    QObject::connect(&window, &ui::WindowModel::device_change_requested, &window,
                     [weak = parts.model, output = parts.output, controls = parts.controls,
                      channels = parts.channel_states, settings = parts.settings] {
                         use_selected_device(weak, *output, controls, *channels, *settings);
                     });
    QObject::connect(&window, &ui::WindowModel::channel_toggle_requested, &window,
                     [channels = parts.channel_states, mask = parts.controls, settings = parts.settings](int i) {
                         flip_channel(i, *channels, mask, *settings);
                     });
    QObject::connect(&window, &ui::WindowModel::mute_change_requested, &window,
                     [weak = parts.model, muted = parts.controls.muted] {
                         ui::WindowModel* w = weak.data();
                         if (w == nullptr) return;
                         // Takes the state the view-model already holds instead of inverting the
                         // cell, so a repeated signal cannot put the two out of step.
                         muted->exchange(w->muted());
                     });
    QObject::connect(&window, &ui::WindowModel::gain_change_requested, &window,
                     [gain = parts.controls.gain, settings = parts.settings,
                      save = std::make_shared<DeferredSave>(parts.settings, GAIN_SAVE_DELAY)](float g) {
                         // Unclamped here; the audio callback clamps when it applies it.
                         gain->store(std::bit_cast<std::uint32_t>(g));
                         // The shared settings get the gain at once and just the file write waits,
                         // so a save by another handler in the meantime already includes it.
                         settings->gain = g;
                         save->request();
                     });
    // Unlike the gain, the code is written to the settings at every change signal, without a
    // delay.
    QObject::connect(&window, &ui::WindowModel::code_change_requested, &window,
                     [weak = parts.model, settings = parts.settings] {
                         ui::WindowModel* w = weak.data();
                         if (w == nullptr) return;
                         settings->zentrel_code = w->code_text().toStdString();
                         settings::Settings::save(*settings);
                     });
}

}  // namespace riduridiz
