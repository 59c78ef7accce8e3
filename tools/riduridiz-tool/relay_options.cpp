#include "relay_options.h"

#include "arguments.h"

namespace riduridiz::tool {

RelayOptionRead read_relay_option(std::string_view arg, std::string_view value, RelayConfig& config) {
    RelayOptionRead read;
    read.known = true;
    if (arg == "--relay-domain") {
        if (value.empty()) read.error = "--relay-domain must not be empty";
        else config.relay_domain = std::string(value);
    } else if (arg == "--port") {
        unsigned short port = 0;
        if (!parse_number(value, port) || port == 0) read.error = "invalid --port '" + std::string(value) + "'";
        else config.port = port;
    } else if (arg == "--ca-file") {
        config.extra_ca_file = std::string(value);
    } else if (arg == "--resolve") {
        const auto colon = value.find(':');
        if (colon == std::string_view::npos || colon == 0 || colon + 1 == value.size())
            read.error = "invalid --resolve '" + std::string(value) + "' (HOST:ADDRESS)";
        else
            config.fixed_addresses.push_back({std::string(value.substr(0, colon)), std::string(value.substr(colon + 1))});
    } else {
        read.known = false;
    }
    return read;
}

}  // namespace riduridiz::tool
