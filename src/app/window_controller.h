// Connects the window to the rest of the program: the readout refresh that
// copies the latest timecode into the window, and the handlers of the
// window's six requests. Everything here runs on the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QTimer>

#include "output/output_controls.h"
#include "session/output_lifecycle.h"
#include "session/relay_link.h"
#include "settings/settings.h"
#include "timecode/latest_timecode.h"
#include "ui/channel_list_model.h"
#include "ui/window_model.h"

namespace riduridiz {

inline constexpr std::chrono::milliseconds READOUT_REFRESH_PERIOD{33};

// How long a gain change may wait before it is saved: the saves of a slider
// drag are gathered into one per this period.
inline constexpr std::chrono::milliseconds GAIN_SAVE_DELAY{100};

// What the readout last showed. The start values are readings no cell can
// produce, so the first refresh writes all three properties.
struct ReadoutMemory {
    std::uint64_t last_word = ~std::uint64_t{0};
    std::optional<RelayStatus> last_status;  // nothing until the first refresh
    int last_fps = -1;
};

// One readout step: writes relay-status, timecode-text and fps where they
// changed since the last step. Does nothing when the window is gone.
void refresh_window_from_latest(ui::WindowModel* window, const LatestTimecode& latest, ReadoutMemory& memory);

// Everything the six handlers share; each handler keeps only its part.
struct WindowControllerParts {
    // Connect starts one more attempt on it for the typed code.
    std::shared_ptr<RelayLink> link;
    QPointer<ui::WindowModel> model;
    // The output; a device chosen in the window goes there.
    std::shared_ptr<OutputLifecycle> output;
    OutputControls controls;
    std::shared_ptr<ui::ChannelListModel> channel_states;
    std::shared_ptr<settings::Settings> settings;
};

// A save of the settings record that waits up to `delay` and then writes
// whatever the record holds, so that a burst of changes is written once.
// Each save flushes the file and its folder to disk, which on a slow disk
// takes longer than a frame; a slider drag reports a value per step. A save
// still waiting is made when the object goes (with the window's handlers,
// before the program exits). UI thread only.
class DeferredSave {
public:
    DeferredSave(std::shared_ptr<settings::Settings> settings, std::chrono::milliseconds delay);
    ~DeferredSave();
    DeferredSave(const DeferredSave&) = delete;
    DeferredSave& operator=(const DeferredSave&) = delete;

    // Saves the record within `delay`, with the values it holds then.
    void request();
    // Saves now if a save is waiting.
    void flush();
    bool pending() const { return timer_.isActive(); }

private:
    std::shared_ptr<settings::Settings> settings_;
    QTimer timer_;
};

// Connects handlers to the window's requests connect_requested,
// device_change_requested, channel_toggle_requested, mute_change_requested,
// gain_change_requested and code_change_requested, in that order; they go
// with the window. The gain is saved through a DeferredSave of
// GAIN_SAVE_DELAY; every other change is saved at once.
void install_window_callbacks(ui::WindowModel& window, const WindowControllerParts& parts);

// channel-states as a mask: bit j for true entries j < 64.
std::uint64_t channel_mask_from_states(const std::vector<bool>& states);

// n entries, entry i on when bit i of mask is (false from 64 on).
std::vector<bool> channel_states_from_mask(std::uint64_t mask, std::size_t n);

// What the window does with the core's events: the output's stream came
// back on a device with another channel count, so the channel strip shows
// that device's channels with the mask it plays now. Relay events need
// nothing: the readout follows the cell.
void show_session_events(const std::vector<SessionEvent>& events, const OutputControls& controls,
                         ui::ChannelListModel& channel_states);

}  // namespace riduridiz
