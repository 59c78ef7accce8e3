// What the test relay sends: timecode envelope datagrams in array or map
// form, and the deliberately odd datagrams of its --junk option.
#pragma once

#include <cstdint>
#include <vector>

#include "relay_options.h"
#include "timecode/timecode.h"

namespace riduridiz::relay_server {

std::vector<std::uint8_t> timecode_datagram(const Timecode& tc, double fps, RecordForm form);

// The timecode of the n-th frame after start at an integer rate, hours
// wrapping at 24.
Timecode timecode_after(const Timecode& start, std::uint64_t frames, unsigned rate);

// The current UTC time of day as timecode at the given rate.
Timecode wall_clock_timecode(double fps);

// Junk, in sending order: another tag, an empty datagram, a short probe
// reply, an envelope that does not decode, an envelope of another type with
// undecodable data, a timecode envelope whose payload does not decode, and a
// big (1 100-byte) map envelope with an extra key that decodes to 10:20:30:00.
std::vector<std::vector<std::uint8_t>> junk_datagrams(double fps);

}  // namespace riduridiz::relay_server
