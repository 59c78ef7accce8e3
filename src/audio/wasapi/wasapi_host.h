// The WASAPI backend (Windows): output devices are the active render
// endpoints; streams run in shared mode at the engine's mix format, fed
// from an event-driven thread of their own.
#pragma once

#include "audio/audio_host.h"

namespace riduridiz::audio::wasapi {

class WasapiHost final : public AudioHost {
public:
    AudioResult<std::vector<std::unique_ptr<AudioDevice>>> output_devices() override;
};

}  // namespace riduridiz::audio::wasapi
