#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ToolProcess.h"

namespace keylume::vmtest {

// What the judges print, read back. Written from their output as Debian's evtest 1.35 and
// libinput 1.22 print it.

// One line of evtest: "Event: time 12.345678, type 1 (EV_KEY), code 32 (KEY_D), value 2", or a
// SYN_REPORT line (type 0, code 0).
struct EvtestEvent {
    double timeMs = 0;  // the kernel's time stamp
    int type = 0;
    int code = 0;
    int value = 0;  // scan codes (MSC_SCAN) are printed in hex and read as such
};
std::optional<EvtestEvent> ParseEvtest(const std::string& line);
std::vector<EvtestEvent> EvtestEvents(const std::vector<ToolProcess::Line>& lines,
                                      std::size_t from = 0);

// One event of `libinput debug-events`.
struct LibinputEvent {
    double arrivedUs = 0;  // when its line arrived
    std::string sysname;   // "event5"
    std::string kind;      // "KEYBOARD_KEY", "POINTER_MOTION", "DEVICE_ADDED", ...
    double timeMs = 0;     // libinput's time stamp, from its first event on (ms resolution)
    std::string key;       // KEY_B
    bool pressed = false;
    double dx = 0;  // pointer motion, accelerated
    double dy = 0;
    double dxRaw = 0;          // and as the device sent it
    std::string deviceName;    // DEVICE_ADDED / DEVICE_REMOVED
    std::string group;         // "group3"
    std::string capabilities;  // "k", "p", "kp"
};
std::optional<LibinputEvent> ParseLibinput(const ToolProcess::Line& line);
std::vector<LibinputEvent> LibinputEvents(const std::vector<ToolProcess::Line>& lines,
                                          std::size_t from = 0);
// The sysname libinput gave the device of that name (the last one added), empty if none.
std::string SysnameOf(const std::vector<LibinputEvent>& events, const std::string& deviceName);

// One device of `libinput list-devices`.
struct ListedDevice {
    std::string name;
    std::string kernel;        // /dev/input/eventN
    std::string group;         // "1"
    std::string capabilities;  // "keyboard", "pointer", "keyboard pointer"
    std::string accel;         // "flat *adaptive custom", "n/a"
};
std::vector<ListedDevice> ParseListDevices(const std::vector<ToolProcess::Line>& lines);

}  // namespace keylume::vmtest
