// A test double of WinSparkle.dll with the same five exports. Every call is
// appended as one line to the file named by RIDURIDIZ_WINSPARKLE_LOG:
//   <function> <thread id> <integer argument or string length> <string as hex>
// The string is read up to its NUL terminator, as the real library reads it.
// set_eddsa_public_key returns 1 unless RIDURIDIZ_WINSPARKLE_REFUSE_KEY is set.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Read from the process environment, which every module shares.
std::string environment(const char* name) {
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

void record(const char* function, long long number, const char* text) {
    const std::string path = environment("RIDURIDIZ_WINSPARKLE_LOG");
    if (path.empty()) return;
    std::string line = function;
    line += ' ' + std::to_string(GetCurrentThreadId()) + ' ';
    if (text) {
        const std::size_t length = std::strlen(text);
        line += std::to_string(length) + ' ';
        static const char HEX[] = "0123456789abcdef";
        for (std::size_t i = 0; i < length; ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            line += HEX[byte >> 4];
            line += HEX[byte & 0xF];
        }
    } else {
        line += std::to_string(number) + " -";
    }
    line += '\n';
    if (FILE* f = std::fopen(path.c_str(), "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" {

__declspec(dllexport) void __cdecl win_sparkle_set_appcast_url(const char* url) {
    record("win_sparkle_set_appcast_url", 0, url ? url : "");
}

__declspec(dllexport) int __cdecl win_sparkle_set_eddsa_public_key(const char* pubkey) {
    record("win_sparkle_set_eddsa_public_key", 0, pubkey ? pubkey : "");
    return environment("RIDURIDIZ_WINSPARKLE_REFUSE_KEY").empty() ? 1 : 0;
}

__declspec(dllexport) void __cdecl win_sparkle_set_automatic_check_for_updates(int state) {
    record("win_sparkle_set_automatic_check_for_updates", state, nullptr);
}

__declspec(dllexport) void __cdecl win_sparkle_set_update_check_interval(int interval) {
    record("win_sparkle_set_update_check_interval", interval, nullptr);
}

__declspec(dllexport) void __cdecl win_sparkle_init() { record("win_sparkle_init", 0, nullptr); }

}  // extern "C"
