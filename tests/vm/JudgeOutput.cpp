/*
 * Turns lines printed by evtest, libinput debug-events and libinput list-devices into plain
 * structs. Lines a parser does not recognise give nullopt, and the list forms start at index
 * `from`, so a caller can look only at lines after a mark it took earlier. evtest's kernel time
 * stamps become milliseconds; libinput's relative seconds become milliseconds too, with the line's
 * arrival time kept alongside for latency measurements.
 */
#include "JudgeOutput.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace keylume::vmtest {

namespace {

// Trims spaces and tabs only; a line that is all blanks gives an empty string.
std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

}  // namespace

std::optional<EvtestEvent> ParseEvtest(const std::string& line) {
    long sec = 0;
    long usec = 0;
    int consumed = 0;
    // %n is not counted in sscanf's return, and it is only set once ", " has matched, so consumed
    // == 0 rejects a line whose prefix stopped short.
    if (std::sscanf(line.c_str(), "Event: time %ld.%ld, %n", &sec, &usec, &consumed) != 2 ||
        consumed == 0)
        return std::nullopt;
    EvtestEvent e;
    // For example "time 12.000345" gives 12 * 1000 + 345 / 1000 = 12000.345 ms.
    e.timeMs = static_cast<double>(sec) * 1e3 + static_cast<double>(usec) / 1e3;
    const std::string rest = line.substr(static_cast<std::size_t>(consumed));
    // A SYN_REPORT line keeps only its time; type, code and value are left at their defaults.
    if (rest.find("SYN_REPORT") != std::string::npos)
        return e;
    char value[32] = {};
    // %*[^)] skips the names in parentheses; the value is taken as one word of at most 31
    // characters.
    if (std::sscanf(rest.c_str(), "type %d (%*[^)]), code %d (%*[^)]), value %31s", &e.type,
                    &e.code, value) != 3)
        return std::nullopt;
    // An MSC_SCAN value is read as hex, for example "70004" becomes 0x70004 = 458756.
    const bool hex = rest.find("(MSC_SCAN)") != std::string::npos;
    e.value = static_cast<int>(std::strtol(value, nullptr, hex ? 16 : 10));
    return e;
}

std::vector<EvtestEvent> EvtestEvents(const std::vector<ToolProcess::Line>& lines,
                                      std::size_t from) {
    std::vector<EvtestEvent> out;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (auto e = ParseEvtest(lines[i].text))
            out.push_back(*e);
    }
    return out;
}

std::optional<LibinputEvent> ParseLibinput(const ToolProcess::Line& line) {
    // "%c%-7s  %-23s " then what the kind prints.
    const std::string& text = line.text;
    // Only lines that start with '-' or a space followed by "event" are events; headers and other
    // output are rejected.
    if (text.size() < 4 || (text[0] != '-' && text[0] != ' ') || text.compare(1, 5, "event") != 0)
        return std::nullopt;
    std::istringstream words(text.substr(1));
    LibinputEvent e;
    e.arrivedUs = line.arrivedUs;
    if (!(words >> e.sysname >> e.kind))
        return std::nullopt;
    std::string rest;
    std::getline(words, rest);
    if (e.kind == "DEVICE_ADDED" || e.kind == "DEVICE_REMOVED") {
        // The device name is everything before " seat"; the words after it are scanned for the
        // group and the "cap:" capabilities.
        const auto seat = rest.find(" seat");
        if (seat == std::string::npos)
            return std::nullopt;
        e.deviceName = Trim(rest.substr(0, seat));
        std::istringstream tail(rest.substr(seat));
        for (std::string word; tail >> word;) {
            if (word.rfind("group", 0) == 0)
                e.group = word;
            else if (word.rfind("cap:", 0) == 0)
                e.capabilities = word.substr(4);
        }
        return e;
    }
    rest = Trim(rest);
    char sign = '+';
    double seconds = 0;
    int consumed = 0;
    // A line without a leading time is still returned, with its sysname and kind only.
    if (std::sscanf(rest.c_str(), "%c%lfs%n", &sign, &seconds, &consumed) != 2)
        return e;
    // For example "+1.234s" gives 1234 ms.
    e.timeMs = (sign == '-' ? -seconds : seconds) * 1e3;
    const std::string detail = Trim(rest.substr(static_cast<std::size_t>(consumed)));
    if (e.kind == "KEYBOARD_KEY") {
        std::istringstream parts(detail);
        std::string code;
        std::string state;
        // For example "KEY_B (48) pressed" gives key "KEY_B"; any state but "pressed" counts as
        // released.
        parts >> e.key >> code >> state;
        e.pressed = state == "pressed";
    } else if (e.kind == "POINTER_MOTION") {
        double dyRaw = 0;
        // Reads "dx/dy (raw dx/raw dy)"; the raw dy is read but not kept, and fields that do not
        // match keep their earlier values.
        std::sscanf(detail.c_str(), "%lf/%lf (%lf/%lf)", &e.dx, &e.dy, &e.dxRaw, &dyRaw);
    }
    return e;
}

std::vector<LibinputEvent> LibinputEvents(const std::vector<ToolProcess::Line>& lines,
                                          std::size_t from) {
    std::vector<LibinputEvent> out;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (auto e = ParseLibinput(lines[i]))
            out.push_back(*e);
    }
    return out;
}

std::string SysnameOf(const std::vector<LibinputEvent>& events, const std::string& deviceName) {
    std::string sysname;
    for (const auto& e : events) {
        // The last DEVICE_ADDED wins, so after a device is re-added its newest sysname is
        // returned; with none at all the result is empty.
        if (e.kind == "DEVICE_ADDED" && e.deviceName == deviceName)
            sysname = e.sysname;
    }
    return sysname;
}

std::vector<ListedDevice> ParseListDevices(const std::vector<ToolProcess::Line>& lines) {
    std::vector<ListedDevice> out;
    for (const auto& line : lines) {
        const auto colon = line.text.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string field = line.text.substr(0, colon);
        const std::string value = Trim(line.text.substr(colon + 1));
        // A "Device" line opens a new record; field lines seen before the first one are ignored.
        if (field == "Device")
            out.push_back({value, "", "", "", ""});
        if (out.empty())
            continue;
        if (field == "Kernel")
            out.back().kernel = value;
        else if (field == "Group")
            out.back().group = value;
        else if (field == "Capabilities")
            out.back().capabilities = value;
        else if (field == "Accel profiles")
            out.back().accel = value;
    }
    return out;
}

}  // namespace keylume::vmtest
