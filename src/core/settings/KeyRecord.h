#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/MacroItem.h"
#include "core/settings/PlayMode.h"

namespace keylume {

// The record type of a key that switches profile: `group` names the profile (UTF-8 as wide text),
// empty for the next one in the list; `play` is 0 and `items` are empty, so playback does nothing
// with it. In record.xml such a binding is a <profileswitch key=".." profile=".." keyname=".."/>
// element, not a <record>: an older copy of the program reads every element of the file as a
// record but only by the attributes code, play, type, repeat, name and group, so it sees a
// binding of no key (code 0) that does nothing, instead of taking the key away.
inline constexpr int kKeyTypeProfileSwitch = 4;

// One key binding in force: what the key with `code` does.
struct KeyRecord {
    // The bound key: usage page << 16 | usage id.
    std::uint32_t code = 0;
    // 0 macro, 1 single key, 2 media key, 3 function key (key combination), 4 profile switch.
    int type = 0;
    // The play mode's number as stored (see PlayMode). A number that names no mode stays as it was
    // read, so a file written by another version keeps it.
    int play = 0;
    // Repeat count for the count play mode.
    int repeat = 0;
    // Display name of the bound key.
    std::wstring name;
    // What the key was bound to: macro group, single key, media or function entry name.
    std::wstring group;
    // The key events to send.
    std::vector<MacroItem> items;

    // The play mode; nothing when `play` names none (the key then does nothing).
    std::optional<PlayMode> Mode() const { return PlayModeFromNumber(play); }
    void SetMode(PlayMode mode) { play = PlayModeNumber(mode); }
    bool SwitchesProfile() const { return type == kKeyTypeProfileSwitch; }

    bool operator==(const KeyRecord&) const = default;
};

}  // namespace keylume
