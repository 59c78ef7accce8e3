// A GUI-subsystem executable carrying the program's version resource and
// icon group. It starts the update check as the program's start-up does
// (before any window exists), then opens and closes a window, and exits
// with status 0. Tests read its resources and run it.
#include <windows.h>

#include "update/update_check.h"

namespace {

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    return DefWindowProcW(window, message, w, l);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    riduridiz::update::start_update_check();

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    window_class.lpszClassName = L"OrvaneRiduridizProbe";
    if (!RegisterClassExW(&window_class)) return 2;
    // A message-only window: no display is needed.
    HWND window = CreateWindowExW(0, window_class.lpszClassName, L"Orvane Riduridiz", 0, 0, 0, 0, 0,
                                  HWND_MESSAGE, nullptr, instance, nullptr);
    if (window == nullptr) return 3;
    if (window_class.hIcon == nullptr) return 4;
    DestroyWindow(window);
    return 0;
}
