/*
 * Builds a code's host name and, given a development address, a copy of the relay settings with
 * that host pinned to it.
 */
#include "session/relay_route.h"

#include "riduridiz/build_settings.h"

namespace riduridiz {

std::string relay_host(const RelayConfig& config, const std::string& code) { return code + "." + config.relay_domain; }

RelayConfig relay_config_for_code(const RelayConfig& base, const std::string& code,
                                  const std::string& development_address) {
    // Working on a copy keeps base free of pins, so repeated attempts do not pile up entries.
    RelayConfig config = base;
    if (!development_address.empty()) config.fixed_addresses.push_back({relay_host(config, code), development_address});
    return config;
}

RelayConfig relay_config_for_code(const RelayConfig& base, const std::string& code) {
    return relay_config_for_code(base, code, build::RELAY_DEVELOPMENT_ADDRESS);
}

}  // namespace riduridiz
