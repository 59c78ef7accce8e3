#include "tool.h"

#include "core/timer_resolution.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>

#include <string>
#include <vector>

// Windows: the arguments as UTF-8 (not the ANSI code page), and output
// without line-ending translation, so that the tool reads and prints the
// same bytes as on Linux.
int main() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
        if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
        args.push_back(std::move(arg));
    }
    LocalFree(wide);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // play and connect wait in 4 ms steps, as the program's ticker does.
    const riduridiz::FineTimerResolution fine_timers;
    return riduridiz::tool::run(count, argv.data());
}
#else
int main(int argc, char** argv) { return riduridiz::tool::run(argc, argv); }
#endif
