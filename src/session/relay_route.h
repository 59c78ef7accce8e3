// Where a code's relay is: the host name and the relay settings one
// connection uses.
#pragma once

#include <string>

#include "relay/relay_config.h"

namespace riduridiz {

// "<code>.<relay domain>".
std::string relay_host(const RelayConfig& config, const std::string& code);

// The relay settings a connection for `code` uses. A development build (a
// non-empty development address) pins the code's host to that address, so
// that any code reaches a local relay; fixed addresses already in base come
// first and so win. A product build passes base on.
RelayConfig relay_config_for_code(const RelayConfig& base, const std::string& code,
                                  const std::string& development_address);
RelayConfig relay_config_for_code(const RelayConfig& base, const std::string& code);

}  // namespace riduridiz
