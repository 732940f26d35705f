// The shell on Linux: signals, hidapi with the uinput virtual keyboard, and the driver set-up
// script that must be owned by root.
#include "platform/DataFiles.h"
#include "platform/linux/LinuxProcess.h"
#include "platform/linux/RootOnlyPath.h"
#include "shell/SystemShell.h"
#include "shell/linux/PlatformLinux.h"

namespace keylume::shell {

// Hands both callbacks, moved, to the platform's signal watcher; its result tells whether anything
// is being watched.
bool WatchStopRequests(std::function<void(int reason)> onStop, std::function<void()> onForcedEnd) {
    return platform::WatchStopSignals(std::move(onStop), std::move(onForcedEnd));
}

// Nothing to do on Linux: there is no console to attach to or to let go.
void SetUpConsole() {}

// Warns only when the process has administrator rights, which on Linux means root.
std::string RightsWarning() {
    if (!platform::RunsAsAdministrator())
        return {};
    return "should not run as root: it needs no root rights (the driver set-up asks for them "
           "itself), and new settings files would belong to root";
}

std::unique_ptr<platform::Platform> MakeSystemPlatform(std::uint16_t vendor,
                                                       std::uint16_t product) {
    return std::make_unique<LinuxPlatform>(vendor, product);
}

const DriverTool& SystemDriverTool() {
    return LinuxDriverTool();
}

std::string DriverSetupFolder(const DataLocations& where) {
    return where.driverFolder.string();
}

std::string WhyToolMayNotRun(const std::string& tool) {
    return platform::WhyNotRootOnly(tool);
}

// The tool is LinuxDriverTool's toolName inside the same driver folder that DriverSetupFolder
// returns. Refused keyboard access is therefore fixed by the same set-up tool.
std::string KeyboardAccessTool(const DataLocations& where) {
    return (where.driverFolder / LinuxDriverTool().toolName).string();
}

// Linux puts no limit on bringing a window forward, so nothing is passed on.
void LetRunningInstanceComeForward() {}

}  // namespace keylume::shell
