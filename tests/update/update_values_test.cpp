/*
 * Runs two table-driven checks over the validators of the update settings: each row pairs an input
 * with the verdict expected from is_eddsa_public_key or is_https_url. The loops use EXPECT_EQ and
 * print the input, so a failing row names itself and the rows after it still run.
 */
#include <gtest/gtest.h>

#include <string>

#include "update/update_values.h"

namespace riduridiz::update {
namespace {

TEST(UpdateValues, PublicKeyMustDecodeToThirtyTwoBytes) {
    // Base64 packs 3 bytes into 4 characters, so 32 bytes need 44: ten full groups give 30 bytes,
    // and the last 2 take three characters and one fill character.
    const std::pair<std::string, bool> cases[] = {
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", true},
        {"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=", true},
        {"+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/8=", true},
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", false},    // 43: no fill character
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==", false},   // 31 bytes
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", false},   // 33 bytes
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAB=", false},   // non-zero padding bits
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA-A=", false},   // URL-safe alphabet
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", false},  // 45 characters
        {"", false},
    };
    for (const auto& [key, ok] : cases) EXPECT_EQ(is_eddsa_public_key(key), ok) << key;
}

TEST(UpdateValues, AppcastUrlMustBeHttps) {
    // Matching is strict: the scheme in lower case, a host that is not empty, and no space, query,
    // fragment, user part or non-ASCII byte.
    const std::pair<std::string, bool> cases[] = {
        {"https://updates.orvane.example/appcast/riduridiz-windows.xml", true},
        {"https://host/", true},
        {"http://updates.orvane.example/appcast/riduridiz-windows.xml", false},
        {"HTTPS://host/x", false},
        {"https:///appcast.xml", false},
        {"https://host/a b", false},
        {"https://host/x?y=1", false},
        {"https://host/x#y", false},
        {"https://user@host/x", false},
        {"https://h\xc3\xb6st/x", false},
        {"", false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(is_https_url(url), ok) << url;
}

}  // namespace
}  // namespace riduridiz::update
