// The relay options that the connect and bridge subcommands share:
// --relay-domain D, --port P, --ca-file PEM and --resolve HOST:ADDRESS.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "relay/relay_config.h"

namespace riduridiz::tool {

// The usage text of the four options.
inline constexpr const char* RELAY_OPTIONS_USAGE = "[--relay-domain D] [--port P] [--ca-file PEM] [--resolve HOST:ADDRESS]";

// Reads `arg` with its `value` into `config` when it is one of the four:
// true then, false for another option, the error line for a refused value.
Result<bool, std::string> read_relay_option(std::string_view arg, std::string_view value, RelayConfig& config);

}  // namespace riduridiz::tool
