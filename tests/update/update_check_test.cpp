// The update check against the stand-in that replaces WinSparkle off
// Windows: the five calls, once, in order, with the built-in values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "riduridiz/build_settings.h"
#include "update/sparkle.h"
#include "update/update_check.h"
#include "update/winsparkle_standin.h"

namespace riduridiz::update {
namespace {

// Keeps only the names, in call order, so one comparison catches a missing, repeated or misplaced
// call.
std::vector<std::string> functions(const std::vector<StandinCall>& calls) {
    std::vector<std::string> names;
    for (const auto& c : calls) names.push_back(c.function);
    return names;
}

TEST(UpdateCheck, MakesTheFiveCallsOnceInOrder) {
    // The record outlives a single test, so each one empties it before making its own calls.
    clear_standin_calls();
    start_update_check();
    const auto calls = standin_calls();
    // ASSERT rather than EXPECT: the indexing below needs all five entries to exist.
    ASSERT_EQ(functions(calls),
              (std::vector<std::string>{"win_sparkle_set_appcast_url", "win_sparkle_set_eddsa_public_key",
                                        "win_sparkle_set_automatic_check_for_updates",
                                        "win_sparkle_set_update_check_interval", "win_sparkle_init"}));
    EXPECT_EQ(calls[0].text, std::string("https://") + build::UPDATE_HOST + "/appcast/riduridiz-windows.xml");
    EXPECT_EQ(calls[0].value, 1) << "the stand-in judged the URL not https";
    EXPECT_EQ(calls[1].text, build::EDDSA_PUBLIC_KEY);
    // A 32-byte Ed25519 key in Base64 takes 11 groups of four characters, 44 with padding.
    EXPECT_EQ(calls[1].text.size(), 44u);
    EXPECT_EQ(calls[1].value, 1) << "the built-in key was refused";
    EXPECT_EQ(calls[2].value, 1);
    // The interval is in seconds: 24 * 60 * 60 = 86400, one day.
    EXPECT_EQ(calls[3].value, 86400);
}

TEST(UpdateCheck, WrappersPassTheTextAndReportTheKeyResult) {
    clear_standin_calls();
    sparkle::set_appcast_url("https://example.test/a.xml");
    EXPECT_TRUE(sparkle::set_eddsa_public_key("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="));
    EXPECT_FALSE(sparkle::set_eddsa_public_key("not a key"));
    // A text with a NUL byte would reach the library cut short: it is not passed.
    sparkle::set_appcast_url(std::string("https://example.test/\0evil", 26));
    EXPECT_FALSE(sparkle::set_eddsa_public_key(std::string("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\0", 45)));
    const auto calls = standin_calls();
    // Five wrapper calls leave three records, because the two texts with a NUL stop in the
    // wrapper.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].text, "https://example.test/a.xml");
    EXPECT_EQ(calls[1].value, 1);
    EXPECT_EQ(calls[2].text, "not a key");
    EXPECT_EQ(calls[2].value, 0);
}

}  // namespace
}  // namespace riduridiz::update
