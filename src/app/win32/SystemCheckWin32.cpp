// keylume --check on Windows: the keyboard's HID interfaces, the virtual keyboard's driver and the
// administrator's rights the driver set-up needs, each with what to do about it.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/DataLocations.h"
#include "app/SystemCheck.h"
#include "core/drivers/VHidev.h"
#include "core/settings/AppConfig.h"
#include "platform/DataFiles.h"
#include "platform/win32/HidBusWin32.h"

namespace keylume {

namespace {

// Only ASCII capitals are lowered, so an interface path in any case matches the lowercase pattern
// built below; every other byte is left unchanged.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

int RunSystemCheck(const std::string& executableFolder, const std::string& dataDir) {
    std::error_code ec;
    // A relative data folder is made absolute against the current folder, and an empty one is
    // passed on as an empty path.
    const DataLocations where = ResolveDataLocations(
        executableFolder,
        dataDir.empty() ? std::filesystem::path() : std::filesystem::absolute(dataDir, ec));
    AppConfig config;
    config.Load(where.config);
    // The pattern has four lowercase hex digits each, masked to 16 bits: vid 0x046d and pid 0xc52b
    // give vid_046d&pid_c52b, 21 characters, well within the buffer.
    char usb[32];
    std::snprintf(usb, sizeof usb, "vid_%04x&pid_%04x", static_cast<unsigned>(config.vid & 0xffff),
                  static_cast<unsigned>(config.pid & 0xffff));

    std::vector<CheckLine> lines;
    int found = 0;
    platform::win32::HidBusWin32 bus;
    // Each interface path that contains the pattern counts once, and one keyboard can expose
    // several, so found may be more than one.
    for (const std::string& path : bus.ListInterfaces())
        if (Lower(path).find(usb) != std::string::npos)
            ++found;
    if (found == 0)
        lines.push_back({false, std::string("the keyboard's HID interfaces: none found (") + usb +
                                    ") - fix: plug the keyboard in"});
    else
        lines.push_back(
            {true, "the keyboard's HID interfaces: " + std::to_string(found) + " found"});
    platform::win32::CmHidBusWin32 virtualBus;
    std::unique_ptr<platform::HidPort> virtualKeyboard;
    if (FindVirtualKeyboard(virtualBus, &virtualKeyboard))
        lines.push_back({true, "virtual keyboard: found"});
    else
        lines.push_back({false,
                         "virtual keyboard: not found - fix: start keylume as "
                         "administrator once; it installs the drivers with devcon"});
    if (platform::RunsAsAdministrator())
        lines.push_back({true, "administrator's rights: yes"});
    else
        lines.push_back({false,
                         "administrator's rights: no - fix: start keylume as "
                         "administrator (the driver set-up needs it)"});

    // Every line is printed, even after a failure; ready holds only when all three checks passed,
    // and it gives exit code 0, else 1.
    bool ready = true;
    for (const CheckLine& line : lines) {
        std::printf("%-4s %s\n", line.ok ? "ok" : "FAIL", line.text.c_str());
        ready = ready && line.ok;
    }
    std::printf(ready ? "ready\n" : "not ready: see the lines marked FAIL\n");
    return ready ? 0 : 1;
}

}  // namespace keylume
