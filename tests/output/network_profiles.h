// Internet conditions for the playback simulation, shared by the network
// test and its benchmark: each a configuration (seed aside) and how far
// after lock the error may spread.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "playback_simulation.h"

namespace riduridiz::test {

struct NetworkProfile {
    std::string name;
    SimulationConfig config;
    double error_limit_us;  // the 1st and 99th percentile of the error within +-this
};

// The profiles for runs of `seconds`: their events are placed for ten
// minutes and scaled to the run.
std::vector<NetworkProfile> network_profiles(double seconds = 600);

// GoogleTest names a profile by its name.
inline void PrintTo(const NetworkProfile& profile, std::ostream* out) { *out << profile.name; }

}  // namespace riduridiz::test
