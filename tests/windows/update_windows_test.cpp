// The update check on Windows, against our own test double of
// WinSparkle.dll, which this executable imports at load time.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pe_image.h"
#include "riduridiz/build_settings.h"
#include "update/sparkle.h"
#include "update/update_check.h"

namespace riduridiz {
namespace {

namespace fs = std::filesystem;

// Checks the update code by reading back what the WinSparkle double recorded. The fixture names a
// log file through an environment variable, the double appends a line for a call, and read_calls()
// turns those lines into Call records in the order they were made. The variable has to be set
// before the library is called, because the double records nothing without it. The import test
// needs no log and inspects the executable itself.
struct Call {
    std::string function;
    unsigned long thread = 0;
    long long number = 0;  // integer argument, or the string's length
    std::string text;      // decoded from hex
};

// A log that was never created gives an empty vector. The line "win_sparkle_init 1234 0 -" becomes
// thread 1234, number 0 and empty text.
std::vector<Call> read_calls(const fs::path& log) {
    std::vector<Call> calls;
    std::ifstream in(log, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Call c;
        std::string hex;
        fields >> c.function >> c.thread >> c.number >> hex;
        // A lone "-" marks a call without a string. An empty string leaves the field blank, so the
        // loop adds nothing; "c3b6" becomes the two bytes of one UTF-8 letter.
        if (hex != "-")
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                c.text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        calls.push_back(c);
    }
    return calls;
}

class UpdateCheckWindows : public ::testing::Test {
protected:
    void SetUp() override {
        log_ = fs::temp_directory_path() /
               ("riduridiz-winsparkle-" + std::to_string(GetCurrentProcessId()) + ".log");
        // The double appends, so a file left by an earlier process with the same id would add its
        // calls to this test's.
        fs::remove(log_);
        SetEnvironmentVariableW(L"RIDURIDIZ_WINSPARKLE_LOG", log_.c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"RIDURIDIZ_WINSPARKLE_LOG", nullptr);
        // Null deletes the variable. Left set, it would make the double refuse the key in later
        // tests of this process.
        SetEnvironmentVariableW(L"RIDURIDIZ_WINSPARKLE_REFUSE_KEY", nullptr);
        fs::remove(log_);
    }
    fs::path log_;
};

TEST_F(UpdateCheckWindows, FiveCallsOnceInOrderOnTheCallingThread) {
    update::start_update_check();
    const auto calls = read_calls(log_);
    ASSERT_EQ(calls.size(), 5u);
    const char* expected[] = {"win_sparkle_set_appcast_url", "win_sparkle_set_eddsa_public_key",
                              "win_sparkle_set_automatic_check_for_updates",
                              "win_sparkle_set_update_check_interval", "win_sparkle_init"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(calls[i].function, expected[i]);
        // The double logs the id of the thread it is called on, so a check moved to a worker
        // thread fails here.
        EXPECT_EQ(calls[i].thread, GetCurrentThreadId());
    }
    // Both texts arrive NUL-terminated, as UTF-8 bytes.
    const std::string url = std::string("https://") + build::UPDATE_HOST + "/appcast/riduridiz-windows.xml";
    EXPECT_EQ(calls[0].text, url);
    EXPECT_EQ(calls[0].number, static_cast<long long>(url.size()));
    EXPECT_EQ(calls[1].text, build::EDDSA_PUBLIC_KEY);
    EXPECT_EQ(calls[1].number, 44);
    EXPECT_EQ(calls[2].number, 1);
    // The interval is in seconds: 24 * 3600 = 86400, one day.
    EXPECT_EQ(calls[3].number, 86400);
}

TEST_F(UpdateCheckWindows, RefusedKeyChangesNothingElse) {
    SetEnvironmentVariableW(L"RIDURIDIZ_WINSPARKLE_REFUSE_KEY", L"1");
    // The double logs the call before it answers 0, so this direct call counts too: 1 + 5 from
    // start_update_check() makes the 6 below.
    EXPECT_FALSE(update::sparkle::set_eddsa_public_key(build::EDDSA_PUBLIC_KEY));
    update::start_update_check();
    const auto calls = read_calls(log_);
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls.back().function, "win_sparkle_init");
}

TEST_F(UpdateCheckWindows, WrapperPassesUtf8Bytes) {
    const std::string text = "https://h\xc3\xb6st.example/\xe2\x82\xac.xml";
    update::sparkle::set_appcast_url(text);
    const auto calls = read_calls(log_);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, text);
    // The length counts bytes, not characters: the o-umlaut takes two and the euro sign three.
    EXPECT_EQ(calls[0].number, static_cast<long long>(text.size()));
}

TEST(UpdateLibraryImport, WinSparkleIsImportedAtLoadTime) {
    const auto image = test::read_pe_image(test::own_executable());
    ASSERT_TRUE(image.has_value());
    // Windows ignores case in DLL names, so the import table may spell them in any case. The
    // unsigned char parameter keeps std::tolower from receiving a negative value.
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    };
    std::vector<std::string> imports;
    for (const auto& name : image->imports) imports.push_back(lower(name));
    EXPECT_NE(std::find(imports.begin(), imports.end(), "winsparkle.dll"), imports.end());
    // A delay import would be resolved at the first call instead of at load time.
    for (const auto& name : image->delay_imports) EXPECT_NE(lower(name), "winsparkle.dll");
}

}  // namespace
}  // namespace riduridiz
