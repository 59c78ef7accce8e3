// The relay options that the connect and bridge subcommands share:
// --relay-domain D, --port P, --ca-file PEM and --resolve HOST:ADDRESS.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "relay/relay_config.h"

namespace riduridiz::tool {

// The usage text of the four options.
inline constexpr const char* RELAY_OPTIONS_USAGE = "[--relay-domain D] [--port P] [--ca-file PEM] [--resolve HOST:ADDRESS]";

struct RelayOptionRead {
    bool known = false;                 // arg is one of the four
    std::optional<std::string> error;   // its value was refused, and why
};

// Reads `arg` with its `value` into `config` when it is a relay option.
RelayOptionRead read_relay_option(std::string_view arg, std::string_view value, RelayConfig& config);

}  // namespace riduridiz::tool
