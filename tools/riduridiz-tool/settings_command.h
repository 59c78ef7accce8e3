// riduridiz-tool settings: the settings file's path, what a file loads as,
// and what a record is written as.
#pragma once

#include <span>
#include <string_view>

namespace riduridiz::tool {

// args are the words after "settings":
//   path                 prints the settings file's path
//   parse FILE           prints "ok device_name=... channel_mask=... zentrel_code=... gain_bits=..."
//                        or "defaults" (exit status 0 either way)
//   write [--device NAME|--no-device] [--mask N] [--code TEXT] [--gain-bits HEX]
//                        prints exactly the text a save writes
// Bad arguments: one line on stderr, exit status 2.
int run_settings_command(std::span<const std::string_view> args);

}  // namespace riduridiz::tool
