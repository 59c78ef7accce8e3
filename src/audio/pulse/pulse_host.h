// The PulseAudio backend (also served by PipeWire's pulse server): output
// devices are the server's sinks, never monitors or sources. Each call and
// each stream uses its own connection on a libpulse threaded main loop; the
// server is never spawned.
#pragma once

#include "audio/audio_host.h"

namespace riduridiz::audio::pulse {

class PulseHost final : public AudioHost {
public:
    AudioResult<std::vector<std::unique_ptr<AudioDevice>>> output_devices() override;
};

}  // namespace riduridiz::audio::pulse
