/*
 * Windows versions of the platform's start-up hooks: factories that hand out new Win32 objects for
 * the hid bus, program folder and process runner, which the caller owns, and helpers for
 * arguments, the settings folder and console output.
 */
#include <windows.h>

#include <shellapi.h>

#include "platform/SystemDevices.h"
#include "platform/win32/HidBusWin32.h"
#include "platform/win32/ProcessWin32.h"
#include "platform/win32/Win32Util.h"

namespace keylume::platform {

std::unique_ptr<HidBus> MakeSystemHidBus() {
    return std::make_unique<win32::HidBusWin32>();
}

std::unique_ptr<ProgramFolder> MakeProgramFolder() {
    return std::make_unique<win32::ProgramFolderWin32>();
}

std::unique_ptr<ProcessRunner> MakeProcessRunner() {
    return std::make_unique<win32::ProcessRunnerWin32>();
}

std::vector<std::string> Utf8Arguments(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    // The argc and argv given are not used: the wide command line is split again, so arguments
    // outside the ANSI code page come through whole; index 0, the program itself, is skipped.
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return args;
    for (int i = 1; i < count; ++i)
        args.push_back(win32::Narrow(wide[i]));
    LocalFree(wide);
    return args;
}

// An empty result means success, and a folder that already exists counts as one; otherwise the
// text names the folder and says why.
std::string MakePrivateFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto shown = folder.u8string();
    const std::string name(shown.begin(), shown.end());
    if (ec)
        return "cannot create the settings folder " + name + ": " + ec.message();
    if (!std::filesystem::is_directory(folder, ec))
        return "the settings folder " + name + " is not a folder";
    return {};
}

void LetOversizedWritesFail() {}

void UseUtf8Console() {
    SetConsoleOutputCP(CP_UTF8);
}

}  // namespace keylume::platform
