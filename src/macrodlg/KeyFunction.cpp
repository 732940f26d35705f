/*
 * Turns the macro editor's stored choices into a key binding, reads a profile choice back out of a
 * binding, and builds the text shown on a bound key. BuildKeyRecord branches on store.type: a copy
 * of a macro group, a remap to the captured single key, a media key from config.funkeys, a key
 * combination from config.combkeys, or a profile switch; an index outside its list gives nothing.
 * ProfileChoiceOf undoes the profile-switch branch: an empty group means "next profile", otherwise
 * the group holds the name. KeyRecordLabel uses it to choose its wording.
 */
#include "macrodlg/KeyFunction.h"

#include "core/macros/KeyNameTable.h"
#include "ui/SWindow.h"

namespace keylume {

namespace {

// True only for an index in [0, size). The sign test comes first, so -1 is refused before the cast
// could turn it into a huge unsigned value.
bool Inside(int index, std::size_t size) {
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

}  // namespace

std::optional<KeyRecord> BuildKeyRecord(const MacroStore& store, const AppConfig& config,
                                        std::uint32_t code, const std::wstring& name,
                                        const ProfileChoice& profile) {
    KeyRecord record;
    record.code = code;
    record.type = store.type;
    record.name = name;
    // Each case takes its index or key from a different store field: group, skcode, media or
    // function.
    switch (store.type) {
        case 0: {
            // A stored group index that points past the library, or is -1, yields no binding
            // rather than an out-of-range read.
            if (!Inside(store.group, store.groups.size()))
                return std::nullopt;
            const MacroGroup& group = store.groups[static_cast<std::size_t>(store.group)];
            record.play = store.playData;
            record.repeat = store.repeat;
            record.group = group.name;
            record.items = group.items;
            return record;
        }
        case 1: {
            // The captured key is used as it is, with no range check; its KeyName becomes the
            // label's target.
            const auto key = static_cast<std::uint32_t>(store.skcode);
            record.SetMode(PlayMode::Remap);
            record.repeat = 1;
            record.group = KeyName(key);
            record.items.push_back(MacroItem{key, 0, 0, {}});
            return record;
        }
        case 2: {
            if (!Inside(store.media, config.funkeys.size()))
                return std::nullopt;
            const FunKeyEntry& entry = config.funkeys[static_cast<std::size_t>(store.media)];
            record.SetMode(PlayMode::Remap);
            record.repeat = 1;
            record.group = entry.name;
            record.items.push_back(MacroItem{entry.code, 0, 0, {}});
            return record;
        }
        case 3: {
            if (!Inside(store.function, config.combkeys.size()))
                return std::nullopt;
            const CombKeyEntry& entry = config.combkeys[static_cast<std::size_t>(store.function)];
            if (entry.keys.empty())
                return std::nullopt;
            // A combination with keys plays as a counted sequence, once.
            record.SetMode(PlayMode::Count);
            record.repeat = 1;
            record.group = entry.name;
            // Every key is pressed in order, then released in the same order.
            for (const CombKeyPair& pair : entry.keys)
                record.items.push_back(MacroItem{static_cast<std::uint32_t>(pair.code),
                                                 1,
                                                 static_cast<std::uint32_t>(pair.delay) + 1,
                                                 {}});
            // The release half mirrors the press half. For pairs {A, 10} and {B, 20} the items are
            // A with 1 and 11, B with 1 and 21, then A with 0 and 10, B with 0 and 20: presses
            // carry the delay plus one, releases the delay itself.
            for (const CombKeyPair& pair : entry.keys)
                record.items.push_back(MacroItem{static_cast<std::uint32_t>(pair.code),
                                                 0,
                                                 static_cast<std::uint32_t>(pair.delay),
                                                 {}});
            return record;
        }
        case kKeyTypeProfileSwitch: {
            // Either "next" or a name is needed. ChosenProfile returns next false with an empty
            // name when no profile is selected, and that choice is refused here.
            if (!profile.next && profile.name.empty())
                return std::nullopt;
            // Nothing to play: the session switches when the key goes down.
            record.play = 0;
            record.repeat = 0;
            // The group field carries the target: empty for "next", otherwise the UTF-8 name
            // widened. ProfileChoiceOf reads it back the same way.
            record.group =
                profile.next ? std::wstring() : QString::fromStdString(profile.name).toStdWString();
            return record;
        }
        default:
            return std::nullopt;
    }
}

std::optional<ProfileChoice> ProfileChoiceOf(const KeyRecord& record) {
    if (!record.SwitchesProfile())
        return std::nullopt;
    // An empty group maps back to the default choice, which has next set to true.
    if (record.group.empty())
        return ProfileChoice{};
    return ProfileChoice{false, QString::fromStdWString(record.group).toStdString()};
}

QString KeyRecordLabel(const KeyRecord& record) {
    QString label = QString::fromStdWString(record.name);
    // A profile's name is the user's own and is not translated.
    if (const auto profile = ProfileChoiceOf(record))
        return label + " : " +
               (profile->next
                    ? ui::TrText("Next profile")
                    : ui::TrText("Profile: %1").arg(QString::fromStdString(profile->name)));
    // Any other binding shows its target (group, key, media or combination name) through the
    // translator. A record with no group shows only its name.
    if (!record.group.empty())
        label += " : " + ui::TrText(QString::fromStdWString(record.group));
    return label;
}

}  // namespace keylume
