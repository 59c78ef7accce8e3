/*
 * Fills a RelayConfig from the build settings and leaves fixed_addresses empty, so host names go
 * to the resolver.
 */
#include "relay/relay_config.h"

#include "riduridiz/build_settings.h"

namespace riduridiz {

RelayConfig default_relay_config() {
    RelayConfig config;
    config.relay_domain = build::RELAY_DOMAIN;
    config.port = build::RELAY_PORT;
    config.extra_ca_file = build::RELAY_EXTRA_CA_FILE;
    return config;
}

}  // namespace riduridiz
