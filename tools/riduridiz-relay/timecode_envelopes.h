// What the test relay sends: timecode envelope datagrams in array or map
// form, and the deliberately odd datagrams of its --junk option.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "relay_options.h"
#include "timecode/timecode.h"

namespace riduridiz::relay_server {

std::vector<std::uint8_t> timecode_datagram(const Timecode& tc, double fps, RecordForm form);

// The timecode of the n-th frame after start at an integer rate, hours
// wrapping at 24.
Timecode timecode_after(const Timecode& start, std::uint64_t frames, unsigned rate);

// Instants of the wall clock (system_clock) to the nanosecond.
using WallTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// The UTC time of day at `t` as timecode at the given rate: frame k of the
// day (counted at the integer rate lround(fps)) runs from k / rate s after
// midnight, inclusive, to (k + 1) / rate s.
Timecode wall_clock_timecode_at(WallTime t, double fps);
// The same at the current time.
Timecode wall_clock_timecode(double fps);

// Where wall-clock mode sends: the first instant strictly after `t` of the
// grid k / rate s after each UTC midnight (k = 0, 1, ...), rounded up to the
// nanosecond. With the integer frame rate as `rate` these are exactly the
// instants at which wall_clock_timecode_at begins a frame.
WallTime next_wall_clock_send(WallTime t, double rate);

// Junk, in sending order: another tag, an empty datagram, a short probe
// reply, an envelope that does not decode, an envelope of another type with
// undecodable data, a timecode envelope whose payload does not decode, and a
// big (1 100-byte) map envelope with an extra key that decodes to 10:20:30:00.
std::vector<std::vector<std::uint8_t>> junk_datagrams(double fps);

}  // namespace riduridiz::relay_server
