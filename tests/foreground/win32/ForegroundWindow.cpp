// A small program with one top-level window of the class its command line names, for the
// foreground watcher's test (which runs it under two file names). It ends when its window is
// closed, or after two minutes so that it never outlives a test that failed.

#include <windows.h>

namespace {

constexpr UINT_PTR kLifetimeTimer = 1;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY || (message == WM_TIMER && wParam == kLifetimeTimer)) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR className, int) {
    if (className == nullptr || *className == L'\0')
        return 2;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className;
    if (::RegisterClassW(&windowClass) == 0)
        return 1;
    const HWND window = ::CreateWindowExW(0, className, className, WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                          40, 40, 240, 120, nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return 1;
    ::SetTimer(window, kLifetimeTimer, 120000, nullptr);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}
