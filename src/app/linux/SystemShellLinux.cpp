// The shell on Linux: signals, /proc/self/exe, hidapi with the uinput virtual keyboard, the driver
// set-up script that must be owned by root, and a socket in the user's private runtime folder.
#include "app/LinuxPlatform.h"
#include "app/SystemShell.h"
#include "platform/DataFiles.h"
#include "platform/linux/LinuxProcess.h"
#include "platform/linux/LinuxProgramFolder.h"
#include "platform/linux/RootOnlyPath.h"
#include "platform/linux/RuntimeFolder.h"

namespace keylume::shell {

bool WatchStopRequests(std::function<void(int reason)> onStop, std::function<void()> onForcedEnd) {
    return platform::WatchStopSignals(std::move(onStop), std::move(onForcedEnd));
}

void SetUpConsole() {}

std::string ExecutableFolder() {
    return platform::LinuxProgramFolder().ExecutableFolder();
}

std::unique_ptr<platform::ProcessRunner> MakeProcessRunner() {
    return std::make_unique<platform::LinuxProcessRunner>();
}

std::unique_ptr<platform::ProgramFolder> MakeProgramFolder() {
    return std::make_unique<platform::LinuxProgramFolder>();
}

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

platform::HidBus& VirtualKeyboardBus(platform::Platform& platform) {
    // The uinput virtual keyboard is one more interface of the platform's own bus.
    return platform.Hid();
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

std::string KeyboardAccessTool(const DataLocations& where) {
    return (where.driverFolder / LinuxDriverTool().toolName).string();
}

void LetRunningInstanceComeForward() {}

}  // namespace keylume::shell
