// keylume --check on Windows: the keyboard's HID interfaces, the virtual keyboard's driver and the
// administrator's rights the driver set-up needs, each with what to do about it.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/device/HidEnumeration.h"
#include "core/drivers/VHidev.h"
#include "platform/DataFiles.h"
#include "platform/win32/HidBusWin32.h"
#include "shell/SystemCheck.h"

namespace keylume {

int RunSystemCheck(const std::string& executableFolder, const std::string& dataDir) {
    DataLocations where;
    const AppConfig config = LoadCheckedConfig(executableFolder, dataDir, where);
    char usb[32];
    std::snprintf(usb, sizeof usb, "vid_%04x&pid_%04x", static_cast<unsigned>(config.vid & 0xffff),
                  static_cast<unsigned>(config.pid & 0xffff));

    std::vector<CheckLine> lines;
    // Every interface of the keyboard on the bus, read by the rule the program opens them by.
    const std::vector<std::int32_t> products = config.ProductIds();
    platform::win32::HidBusWin32 bus;
    const std::size_t found = FindHidInterfaces(bus, config.vid, products, -1, -1).size();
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
    return PrintCheckLines(lines);
}

}  // namespace keylume
