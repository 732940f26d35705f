// The shell on Windows: console control events and WM_ENDSESSION, the console, the Windows
// devices, and devcon from the driver folder beside the program.
#include <windows.h>

#include "platform/DataFiles.h"
#include "platform/win32/ProcessWin32.h"
#include "shell/SystemShell.h"
#include "shell/win32/PlatformWin32.h"

namespace keylume {

namespace shell {

bool WatchStopRequests(std::function<void(int reason)> onStop, std::function<void()> onForcedEnd) {
    return platform::win32::WatchStopEvents(std::move(onStop), std::move(onForcedEnd));
}

void SetUpConsole() {
    // Started from a console or with its output redirected, the console stays: it carries the
    // output and Ctrl+C. A visible console window with no other process on it was made for us.
    DWORD processes[2];
    if (::GetConsoleWindow() != nullptr && ::GetConsoleProcessList(processes, 2) == 1)
        ::FreeConsole();
}

std::string RightsWarning() {
    // The manifest asks for the administrator's rights: devcon and the filter's control device
    // need them. Without them the driver check cannot install anything.
    if (platform::RunsAsAdministrator())
        return {};
    return "runs without the administrator's rights: the drivers cannot be installed";
}

std::unique_ptr<platform::Platform> MakeSystemPlatform(std::uint16_t, std::uint16_t) {
    // The filter driver knows its keyboard from its own installation; nothing to tell it here.
    return std::make_unique<WindowsPlatform>();
}

const DriverTool& SystemDriverTool() {
    return WindowsDriverTool();
}

std::string DriverSetupFolder(const DataLocations&) {
    // devcon and the .inf files are in driver\x64 or driver\x86 beside the program, whichever
    // the host is: the tool's default folder.
    return {};
}

std::string WhyToolMayNotRun(const std::string&) {
    // The program itself already runs with the administrator's rights (its manifest asks for
    // them), so devcon gets nothing the program did not have.
    return {};
}

std::string KeyboardAccessTool(const DataLocations&) {
    return {};
}

void LetRunningInstanceComeForward() {
    ::AllowSetForegroundWindow(ASFW_ANY);
}

}  // namespace shell
}  // namespace keylume
