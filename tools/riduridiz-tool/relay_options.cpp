/*
 * Matches one option name and stores its value in the caller's config. A value is checked before
 * it is stored, so a refused one leaves config unchanged.
 */
#include "relay_options.h"

#include "arguments.h"

namespace riduridiz::tool {

Result<bool, std::string> read_relay_option(std::string_view arg, std::string_view value, RelayConfig& config) {
    if (arg == "--relay-domain") {
        if (value.empty()) return Failure(std::string("--relay-domain must not be empty"));
        config.relay_domain = std::string(value);
    } else if (arg == "--port") {
        unsigned short port = 0;
        if (!parse_number(value, port) || port == 0) return Failure("invalid --port '" + std::string(value) + "'");
        config.port = port;
    } else if (arg == "--ca-file") {
        config.extra_ca_file = std::string(value);
    } else if (arg == "--resolve") {
        // Split at the first colon, so an address that contains colons itself stays whole. Both
        // sides must be non-empty.
        const auto colon = value.find(':');
        if (colon == std::string_view::npos || colon == 0 || colon + 1 == value.size())
            return Failure("invalid --resolve '" + std::string(value) + "' (HOST:ADDRESS)");
        // Appended, so --resolve can be repeated, while the other options keep their last value.
        config.fixed_addresses.push_back({std::string(value.substr(0, colon)), std::string(value.substr(colon + 1))});
    } else {
        return false;
    }
    return true;
}

}  // namespace riduridiz::tool
