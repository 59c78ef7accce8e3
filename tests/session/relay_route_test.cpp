// Where a code's relay is reached.
#include <gtest/gtest.h>

#include "riduridiz/build_settings.h"
#include "session/relay_route.h"

namespace riduridiz {
namespace {

// A development build reaches a local relay for any code; a product build
// (no development address) leaves the resolver in charge.
TEST(RelayConfigForCode, PinsEveryCodeOnlyInADevelopmentBuild) {
    RelayConfig base;
    base.relay_domain = "relay.test";
    base.port = 4433;
    const RelayConfig product = relay_config_for_code(base, "show1", "");
    EXPECT_TRUE(product.fixed_addresses.empty());
    EXPECT_EQ(product.port, 4433);

    for (const std::string code : {"show1", "any-other"}) {
        const RelayConfig dev = relay_config_for_code(base, code, "127.0.0.1");
        ASSERT_EQ(dev.fixed_addresses.size(), 1u);
        EXPECT_EQ(dev.fixed_addresses[0].host, code + ".relay.test");
        EXPECT_EQ(dev.fixed_addresses[0].address, "127.0.0.1");
        EXPECT_EQ(dev.relay_domain, "relay.test");
    }
    EXPECT_STREQ(build::RELAY_DEVELOPMENT_ADDRESS, "") << "the tests are built as a product build";
}

}  // namespace
}  // namespace riduridiz
