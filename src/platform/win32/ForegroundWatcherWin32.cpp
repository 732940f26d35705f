// The application in front on Windows: the foreground window's class and its process's program
// file. The foreground event (SetWinEventHook(EVENT_SYSTEM_FOREGROUND)) says when it changes; the
// watcher's thread sleeps in its message loop, where the system delivers that event. wine (8.0)
// never delivers it, so under wine the thread also looks every 500 ms, woken by a waitable timer.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/ForegroundApps.h"
#include "platform/ForegroundWatcherThread.h"
#include "platform/Trace.h"
#include "platform/win32/Win32Util.h"

namespace keylume::platform {

namespace {

using win32::Narrow;
using win32::UniqueHandle;

constexpr LONGLONG kPollPeriodMs = 500;

// The watcher whose thread this is: the foreground event's callback has no room for a pointer.
thread_local ForegroundReports* tl_reports = nullptr;

std::string ProgramFileName(DWORD processId) {
    if (processId == 0)
        return {};
    // Limited rights are enough for the name; an elevated process may still refuse them.
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process)
        return {};
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!::QueryFullProcessImageNameW(process.Get(), 0, path.data(), &size))
        return {};
    path.resize(size);
    const std::size_t separator = path.find_last_of(L"\\/");
    return Narrow(separator == std::wstring::npos ? path : path.substr(separator + 1));
}

ForegroundApp AppOfWindow(HWND window) {
    ForegroundApp app;
    if (window == nullptr)
        return app;
    wchar_t className[256] = {};
    const int length = ::GetClassNameW(window, className, 256);
    if (length > 0)
        app.windowClass = Narrow(std::wstring_view(className, static_cast<std::size_t>(length)));
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    app.executable = ProgramFileName(processId);
    return app;
}

void CALLBACK OnForeground(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG, DWORD,
                           DWORD) {
    if (event == EVENT_SYSTEM_FOREGROUND && object == OBJID_WINDOW && tl_reports != nullptr)
        tl_reports->Report(AppOfWindow(window));
}

bool RunsUnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class Win32ForegroundSource final : public ForegroundSource {
  public:
    Win32ForegroundSource() : wake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

    std::string Kind() const override { return "Windows"; }
    void Wake() override { ::SetEvent(wake_.Get()); }

    std::optional<std::string> Watch(ForegroundReports& reports) override {
        if (!wake_)
            return "cannot make an event: " + win32::ErrorText(::GetLastError());
        tl_reports = &reports;
        const HWINEVENTHOOK hook =
            ::SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                              &OnForeground, 0, 0, WINEVENT_OUTOFCONTEXT);
        if (hook == nullptr)
            win32::TraceFailure("foreground", "SetWinEventHook");
        UniqueHandle timer;
        if (hook == nullptr || RunsUnderWine()) {
            timer = UniqueHandle(::CreateWaitableTimerW(nullptr, FALSE, nullptr));
            LARGE_INTEGER due;
            due.QuadPart = -kPollPeriodMs * 10000;  // relative, in 100 ns
            if (!timer ||
                !::SetWaitableTimer(timer.Get(), &due, kPollPeriodMs, nullptr, nullptr, FALSE)) {
                win32::TraceFailure("foreground", "SetWaitableTimer");
                timer = UniqueHandle();
            }
        }
        if (Trace::Enabled())
            Trace::Write("foreground", timer ? "looking every 500 ms (no foreground event here)"
                                             : "following the foreground event");
        std::optional<std::string> why;
        if (hook == nullptr && !timer)
            why = "neither the foreground event nor a timer can be had";
        else
            why = Loop(reports, timer.Get());
        if (hook != nullptr)
            ::UnhookWinEvent(hook);
        tl_reports = nullptr;
        return why;
    }

  private:
    std::optional<std::string> Loop(ForegroundReports& reports, HANDLE timer) {
        HWND looked = ::GetForegroundWindow();
        reports.Report(AppOfWindow(looked));
        const HANDLE waits[2] = {wake_.Get(), timer};
        const DWORD count = timer != nullptr ? 2 : 1;
        while (!reports.StopRequested()) {
            const int settle = reports.Settle();
            const DWORD waited = ::MsgWaitForMultipleObjectsEx(
                count, waits, settle < 0 ? INFINITE : static_cast<DWORD>(settle), QS_ALLINPUT,
                MWMO_INPUTAVAILABLE);
            if (waited == WAIT_FAILED)
                return "waiting for window messages failed: " + win32::ErrorText(::GetLastError());
            // A window keeps its class and its process: only another window is described again,
            // which keeps a look that finds nothing new to one call to the window system.
            if (timer != nullptr && waited == WAIT_OBJECT_0 + 1) {
                const HWND front = ::GetForegroundWindow();
                if (front != looked) {
                    looked = front;
                    reports.Report(AppOfWindow(front));
                }
            }
            // The foreground event's callback runs while messages are taken.
            if (waited == WAIT_OBJECT_0 + count) {
                MSG message;
                while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                    ::DispatchMessageW(&message);
            }
        }
        return std::nullopt;
    }

    UniqueHandle wake_;
};

}  // namespace

ForegroundWatcherChoice MakeForegroundWatcher() {
    ForegroundWatcherChoice choice;
    choice.watcher =
        std::make_unique<ForegroundWatcherThread>(std::make_unique<Win32ForegroundSource>());
    return choice;
}

}  // namespace keylume::platform
