#include "network_profiles.h"

namespace riduridiz::test {

std::vector<NetworkProfile> network_profiles(double seconds) {
    using Jitter = SimulationConfig::Network::Jitter;
    const double scale = seconds / 600;  // events are placed for ten minutes

    SimulationConfig clean;
    clean.seconds = seconds;
    clean.network_delay_us = 10'000;
    clean.network_jitter_us = 1'000;

    // Median 10 ms; with sigma 0.8 the least of a few hundred arrivals is
    // about 1 ms above the least delay, so the target can be met.
    SimulationConfig moderate = clean;
    moderate.network_delay_us = 20'000;
    moderate.network.jitter = Jitter::LogNormal;
    moderate.network.median_us = 10'000;
    moderate.network.sigma = 0.8;
    moderate.network.loss = 0.02;

    SimulationConfig heavy = clean;
    heavy.network_delay_us = 40'000;
    heavy.network.jitter = Jitter::Pareto;
    heavy.network.scale_us = 2'000;
    heavy.network.alpha = 1.5;
    heavy.network.loss = 0.03;
    heavy.network.spike_share = 0.01;
    heavy.network.spike_min_us = 100'000;
    heavy.network.spike_max_us = 300'000;

    // A tenth of the datagrams lost, a second's worth at a time on average.
    SimulationConfig bursts = moderate;
    bursts.network.loss = 0.10;
    bursts.network.loss_burst = 25;

    std::vector<NetworkProfile> profiles{
        {"clean", clean, 2'000},
        {"moderate_jitter", moderate, 2'000},
        {"heavy_tail_spikes", heavy, 5'000},
        // Outages of a second on average leave fewer arrivals to find the
        // least delay among: a millisecond more.
        {"loss_bursts", bursts, 3'000},
    };

    for (const double step_ms : {5.0, -5.0, 30.0, -30.0}) {
        SimulationConfig route = clean;
        route.network_delay_us = 40'000;
        route.network.route_changes = {{120 * scale, step_ms * 1e3, 60 * scale}};
        profiles.push_back({"route_" + std::string(step_ms > 0 ? "plus_" : "minus_") +
                                std::to_string(static_cast<int>(std::abs(step_ms))) + "ms",
                            route, 2'000});
    }
    for (const double ppm : {50.0, -50.0}) {
        SimulationConfig relay = clean;
        relay.relay_drift = ppm * 1e-6;
        profiles.push_back({ppm > 0 ? "relay_plus_50ppm" : "relay_minus_50ppm", relay, 2'000});
    }
    for (const double ppm : {200.0, -200.0}) {
        SimulationConfig source = clean;
        source.fps = 30;
        source.fractional = true;
        source.device_drift = ppm * 1e-6;
        profiles.push_back({ppm > 0 ? "fps_29_97_device_plus_200ppm" : "fps_29_97_device_minus_200ppm", source, 2'000});
    }
    const struct {
        const char* name;
        double frames, seconds;
    } cues[] = {{"cue_plus_3_frames", 3, 0}, {"cue_minus_3_frames", -3, 0}, {"cue_plus_2_s", 0, 2}, {"cue_minus_2_s", 0, -2}};
    for (const auto& q : cues) {
        SimulationConfig cue = clean;
        cue.cues = {{300 * scale, q.frames, q.seconds}};
        profiles.push_back({q.name, cue, 2'000});
    }
    return profiles;
}

}  // namespace riduridiz::test
