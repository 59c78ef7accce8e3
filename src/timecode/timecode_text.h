// Timecode as text: "HH:MM:SS:FF".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "timecode/timecode.h"

namespace riduridiz {

// Each field at least two digits ("01:00:00:00"; a stray 255 prints "255").
std::string format_timecode(const Timecode& tc);

// Four colon-separated decimal fields of one or two digits: hours 0-23,
// minutes and seconds 0-59, frames 0-99 (the caller checks them against
// its rate). Nothing when the text is not such a timecode.
std::optional<Timecode> parse_timecode(std::string_view text);

}  // namespace riduridiz
