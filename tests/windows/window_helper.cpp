// Looks at the program's top-level window from another process, as the
// desktop sees it, for the scripts that run the program under Wine.
//   riduridiz-window-helper wait TITLE SECONDS
//       waits until a visible top-level window with that title exists;
//       prints "client W H topmost 0|1 pid P"; exit 1 on timeout
//   riduridiz-window-helper close TITLE
//       asks that window to close (WM_CLOSE, what the title bar's close
//       button sends); exit 1 when there is no such window
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

HWND find_visible(const wchar_t* title) {
    HWND window = FindWindowW(nullptr, title);
    return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: riduridiz-window-helper wait TITLE SECONDS | close TITLE\n");
        return 2;
    }
    const std::wstring command = argv[1];
    const wchar_t* title = argv[2];
    if (command == L"wait" && argc == 4) {
        const DWORD deadline = GetTickCount() + static_cast<DWORD>(std::wcstol(argv[3], nullptr, 10)) * 1000;
        HWND window = nullptr;
        while ((window = find_visible(title)) == nullptr) {
            if (static_cast<LONG>(GetTickCount() - deadline) >= 0) {
                std::printf("no window\n");
                return 1;
            }
            Sleep(50);
        }
        RECT client{};
        GetClientRect(window, &client);
        const bool topmost = (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        std::printf("client %ld %ld topmost %d pid %lu\n", client.right - client.left, client.bottom - client.top,
                    topmost ? 1 : 0, static_cast<unsigned long>(pid));
        return 0;
    }
    if (command == L"close" && argc == 3) {
        HWND window = find_visible(title);
        if (window == nullptr) return 1;
        return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    std::fprintf(stderr, "unknown command\n");
    return 2;
}
