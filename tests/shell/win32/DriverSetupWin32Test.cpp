#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/drivers/VHidev.h"
#include "platform/SystemDevices.h"
#include "shell/SystemShell.h"
#include "shell/win32/PlatformWin32.h"
#include "support/Portable.h"

namespace keylume {
namespace {

std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The program's driver check with its real pieces (the Windows platform, CreateProcessW, the
// folder beside the executable) against a stand-in devcon.exe in driver\x64 beside this test,
// which records the command lines it is given. No virtual keyboard is there (wine has none; on
// Windows without the drivers the same), so the check removes and installs.
TEST(DriverSetupWin32, RunsDevconFromTheFolderBesideTheProgramWithItsExactCommandLines) {
    const std::filesystem::path folder =
        std::filesystem::path(platform::MakeProgramFolder()->ExecutableFolder()) / "driver" / "x64";
    ASSERT_TRUE(std::filesystem::is_regular_file(folder / "devcon.exe"));
    const std::filesystem::path scratch = test::MakeTempFolder("keylume-devcon");
    ASSERT_FALSE(scratch.empty());
    const std::filesystem::path log = scratch / "devcon.log";
    ::SetEnvironmentVariableW(L"KEYLUME_DEVCON_LOG", log.wstring().c_str());
    const std::string dir = folder.string();

    struct Case {
        bool filterPackagePresent;
        std::string installed;  // the .inf the install line names
    };
    for (const Case& c : {Case{true, "vhidflt.inf"}, Case{false, "vhidev.inf"}}) {
        SCOPED_TRACE(c.installed);
        std::error_code ec;
        std::filesystem::remove(log, ec);
        std::filesystem::remove(folder / "vhidflt.inf", ec);
        if (c.filterPackagePresent)
            std::ofstream(folder / "vhidflt.inf") << "; stand-in\n";

        WindowsPlatform platform;
        DriverInstallation with{VHidev::Instance(), platform.VirtualKeyboardBus(),
                                platform.Processes(), platform.Folder(), shell::SystemDriverTool()};
        EXPECT_FALSE(EnsureVirtualKeyboard(with, shell::DriverSetupFolder({})));
        EXPECT_EQ(Lines(log), (std::vector<std::string>{
                                  " remove root\\vhidev",
                                  " install \"" + dir + "\\" + c.installed + "\" root\\vhidev",
                              }));
        std::filesystem::remove(folder / "vhidflt.inf", ec);
    }
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    ::SetEnvironmentVariableW(L"KEYLUME_DEVCON_LOG", nullptr);
}

}  // namespace
}  // namespace keylume
