#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "core/settings/AppConfig.h"
#include "core/settings/KeyRecord.h"
#include "core/settings/MacroStore.h"

namespace keylume {

// The editor's "switch profile" choice: the next profile in the list, or the one named (UTF-8).
struct ProfileChoice {
    bool next = true;
    std::string name;

    bool operator==(const ProfileChoice&) const = default;
};

// The binding the editor's current choices give the key `code` named `name`: a macro, another
// key, a media key, a key combination or a profile switch (`profile`). Nothing when the choice
// points at no group or entry, at a combination without keys, or at a profile without a name.
std::optional<KeyRecord> BuildKeyRecord(const MacroStore& store, const AppConfig& config,
                                        std::uint32_t code, const std::wstring& name,
                                        const ProfileChoice& profile = {});
// The profile choice a binding holds; nothing when it does not switch profile.
std::optional<ProfileChoice> ProfileChoiceOf(const KeyRecord& record);

// What the keyboard picture shows on a bound key: its name, then " : " and the translated target.
QString KeyRecordLabel(const KeyRecord& record);

}  // namespace keylume
