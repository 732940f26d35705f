/*
 * Checks what the real keyboard needs on Linux and reports it with fixes. ProbeSystem gathers the
 * facts: it finds hidraw nodes through a udev scan and event nodes through the filter's own
 * lookup, tests /dev/uinput and the rule folders with access(), and makes a trial virtual
 * keyboard. DescribeSystem turns those facts into exactly five lines, always in the same order:
 * hidraw, input event, uinput, udev rule, virtual keyboard. Each fix names the set-up tool, quoted
 * for the shell. RunSystemCheck loads the configuration, builds the tool path from its driver
 * folder, and hands the lines to PrintCheckLines.
 */
#include "shell/SystemCheck.h"

#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/settings/AppConfig.h"
#include "platform/HidBus.h"
#include "platform/linux/HidapiHidBus.h"
#include "platform/linux/LinuxFilter.h"
#include "platform/linux/LinuxVirtualKeyboard.h"
#include "shell/DataLocations.h"

namespace keylume {

namespace {

// Gives four lowercase, zero-padded hex digits (0x46d gives "046d"), which is the form of the
// sysfs idVendor and idProduct values that the scan compares against exactly.
std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// Wraps the text in single quotes for a POSIX shell; each embedded quote closes the quoting, adds
// an escaped quote and reopens it, so "it's" becomes 'it'\''s'. A path with spaces can then be
// pasted as it stands.
std::string Quote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// There are three outcomes: nothing found means plug the keyboard in; fewer openable than found
// fails with the set-up fix (found 2, openable 1 gives "2 found, 1 openable"); otherwise the line
// is ok.
CheckLine Nodes(const char* what, int found, int openable, const std::string& usb,
                const std::string& setup) {
    if (found == 0)
        return {false, std::string("the keyboard's ") + what + " nodes: none found (USB " + usb +
                           ") - fix: plug the keyboard in"};
    const std::string counts =
        std::to_string(found) + " found, " + std::to_string(openable) + " openable";
    if (openable < found)
        return {false, std::string("the keyboard's ") + what + " nodes: " + counts +
                           " - fix: the keyboard is there but you may not open it: run " + setup +
                           ", then unplug and plug in the keyboard"};
    return {true, std::string("the keyboard's ") + what + " nodes: " + counts};
}

}  // namespace

std::vector<CheckLine> DescribeSystem(const SystemFacts& f, const std::string& setupTool,
                                      std::uint16_t vendor, std::uint16_t product) {
    const std::string usb = Hex4(vendor) + ":" + Hex4(product);
    const std::string setup = "sudo " + Quote(setupTool) + " install";
    std::vector<CheckLine> lines;
    lines.push_back(Nodes("hidraw", f.hidrawFound, f.hidrawOpenable, usb, setup));
    lines.push_back(Nodes("input event", f.eventFound, f.eventOpenable, usb, setup));
    // Missing is tested before writable, because writability means nothing for a node that is
    // absent.
    if (!f.uinputPresent)
        lines.push_back({false, "/dev/uinput: missing - fix: run " + setup +
                                    " (it loads the uinput module now and at every start)"});
    else if (!f.uinputWritable)
        lines.push_back({false, "/dev/uinput: present, not writable - fix: run " + setup +
                                    ", then log out and in again"});
    else
        lines.push_back({true, "/dev/uinput: present, writable"});
    if (f.ruleFile.empty())
        lines.push_back({false, "udev rule: not installed - fix: run " + setup});
    else
        lines.push_back({true, "udev rule: " + f.ruleFile});
    // The fix depends on the uinput line: if uinput was present and writable, the cause must lie
    // in the kernel, not in permissions.
    if (f.virtualKeyboard)
        lines.push_back({true, "virtual keyboard: can be created"});
    else
        lines.push_back({false, std::string("virtual keyboard: cannot be created - fix: ") +
                                    (f.uinputPresent && f.uinputWritable
                                         ? "check that the kernel allows uinput devices"
                                         : "make /dev/uinput writable (see above)")});
    return lines;
}

SystemFacts ProbeSystem(std::uint16_t vendor, std::uint16_t product) {
    SystemFacts facts;
    // If no udev context can be made, the hidraw counts stay 0 and are reported as "none found".
    if (udev* context = udev_new()) {
        const std::string vid = Hex4(vendor);
        const std::string pid = Hex4(product);
        auto scan = [&](const char* subsystem, int openFlags, int& found, int& openable) {
            udev_enumerate* enumerate = udev_enumerate_new(context);
            if (enumerate == nullptr)
                return;
            udev_enumerate_add_match_subsystem(enumerate, subsystem);
            udev_enumerate_scan_devices(enumerate);
            udev_list_entry* entry = nullptr;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
                udev_device* device =
                    udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
                if (device == nullptr)
                    continue;
                // The vendor and product live on the parent usb_device. Nodes without such a
                // parent yield null attributes and are skipped.
                udev_device* usbDevice =
                    udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
                const char* devnode = udev_device_get_devnode(device);
                const char* v =
                    usbDevice ? udev_device_get_sysattr_value(usbDevice, "idVendor") : nullptr;
                const char* p =
                    usbDevice ? udev_device_get_sysattr_value(usbDevice, "idProduct") : nullptr;
                // The null checks must come first, because comparing a std::string with a null
                // char pointer is undefined.
                if (devnode != nullptr && v != nullptr && p != nullptr && vid == v && pid == p) {
                    ++found;
                    // The node is opened only to test permission and is closed at once. O_NONBLOCK
                    // keeps the open from waiting on the device.
                    const int fd = ::open(devnode, openFlags | O_CLOEXEC | O_NONBLOCK);
                    if (fd >= 0) {
                        ++openable;
                        ::close(fd);
                    }
                }
                // Every device made from a syspath is released, whether it matched or not.
                udev_device_unref(device);
            }
            udev_enumerate_unref(enumerate);
        };
        scan("hidraw", O_RDWR, facts.hidrawFound, facts.hidrawOpenable);
        udev_unref(context);
    }
    // The event nodes the filter would grab, found the way it finds them.
    for (const std::string& devnode : platform::KeyboardEventNodes(vendor, product)) {
        // Each node counts as found even when opening it fails, so found minus openable is the
        // number of nodes refused.
        ++facts.eventFound;
        const int fd = ::open(devnode.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            ++facts.eventOpenable;
            ::close(fd);
        }
    }
    // access() tests the permissions of the real user, which are the ones the program will open
    // the node with.
    facts.uinputPresent = ::access("/dev/uinput", F_OK) == 0;
    facts.uinputWritable = facts.uinputPresent && ::access("/dev/uinput", W_OK) == 0;
    // The folders are searched in this order and the first readable rule file wins, so a copy in
    // /etc hides one in /lib.
    for (const char* folder : {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                               "/lib/udev/rules.d", "/usr/local/lib/udev/rules.d"}) {
        const std::string file = std::string(folder) + "/70-keylume.rules";
        if (::access(file.c_str(), R_OK) == 0) {
            facts.ruleFile = file;
            break;
        }
    }
    // The trial is made only when uinput is writable. Open's result is only tested against null,
    // and the bus is local to this block.
    if (facts.uinputWritable) {
        platform::HidapiHidBus devices;
        platform::LinuxVirtualKeyboardBus bus(devices);
        facts.virtualKeyboard =
            bus.Open(platform::LinuxVirtualKeyboardBus::kPath,
                     platform::kAccessRead | platform::kAccessWrite, 0) != nullptr;
    }
    return facts;
}

int RunSystemCheck(const std::string& executableFolder, const std::string& dataDir) {
    DataLocations where;
    const AppConfig config = LoadCheckedConfig(executableFolder, dataDir, where);
    // The cast keeps the low 16 bits of the configured ids, so 0x1046d would be checked as 046d.
    const auto vendor = static_cast<std::uint16_t>(config.vid);
    const auto product = static_cast<std::uint16_t>(config.pid);
    // This path is used only in the fix texts; the probe itself never runs it.
    const std::string tool = (where.driverFolder / "keylume-driver-setup").string();
    return PrintCheckLines(DescribeSystem(ProbeSystem(vendor, product), tool, vendor, product));
}

}  // namespace keylume
