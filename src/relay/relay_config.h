// Where a relay connection looks for the relay and whom it trusts. The
// program always uses default_relay_config(); the companion tool and the
// tests point it elsewhere.
#pragma once

#include <string>
#include <vector>

namespace riduridiz {

struct RelayConfig {
    // A code C connects to "C.<relay_domain>" on this UDP port.
    std::string relay_domain;
    unsigned short port = 443;
    // A PEM file of CA certificates trusted in addition to the system store;
    // empty for none. Verification itself is never switched off.
    std::string extra_ca_file;
    // Fixed answers that bypass the resolver for one host name, like an
    // HTTP client's --resolve ("host" -> "address"); empty in the program.
    struct FixedAddress {
        std::string host;
        std::string address;
    };
    std::vector<FixedAddress> fixed_addresses;
};

// The build settings: relay domain, port and extra CA file.
RelayConfig default_relay_config();

}  // namespace riduridiz
