/*
 * Checks how BuildKeyRecord turns the editor's stored state and the application's key lists into
 * one key binding, and how such a binding reads back. A parameterized suite sends one shared store
 * and config through each kind, chosen by type (0 macro, 1 single key, 2 media, 3 combination) and
 * a single index. Each row expects either no record, or a record whose play mode, items, repeat
 * and target name fit that kind. Two more tests cover profile-switch bindings with
 * ProfileChoiceOf, and the label KeyRecordLabel builds from a record's name, target and type.
 */
#include <gtest/gtest.h>

#include "core/macros/KeyNameTable.h"
#include "macrodlg/KeyFunction.h"

namespace keylume {
namespace {

// One row of the table. When built is false, only the absence of a record is checked and the
// remaining fields are not read.
struct Case {
    const char* what;
    int type;
    int index;  // group, media or function index, by type
    bool built;
    int play;
    std::vector<MacroItem> items;
};

class BuildKeyRecordTest : public ::testing::TestWithParam<Case> {};

TEST_P(BuildKeyRecordTest, GivesTheItemsOfEachKind) {
    const Case& c = GetParam();
    MacroStore store;
    // The store holds a single group, so 0 is the only valid macro index; -1 and 1 both fall
    // outside and give no record.
    store.groups = {{L"Macro", {{0x70004, 1, 30, L"A"}, {0x70004, 0, 0, L"A"}}}};
    store.playData = 4;
    store.repeat = 3;
    // skcode feeds the single-key row, which expects this code as its one item, with play 1 and
    // the target name "Volume Up".
    store.skcode = 0xC00E9;
    store.type = c.type;
    // The same index goes into all three selectors, so whichever field the chosen type reads holds
    // the row's index.
    store.group = store.media = store.function = c.index;
    AppConfig config;
    // Only one function key is listed, so media index 1 is outside.
    config.funkeys = {{L"Mute", 0xC00E2, {}, {}}};
    // The second combination has no keys, so index 1 builds nothing, and index 2 is past the end.
    config.combkeys = {{L"Copy", {{458976, 0}, {458758, 20}}}, {L"Nothing", {}}};

    const auto record = BuildKeyRecord(store, config, 0x7003A, L"F1");
    ASSERT_EQ(record.has_value(), c.built) << c.what;
    if (!c.built)
        return;
    EXPECT_EQ(record->code, 0x7003Au);
    EXPECT_EQ(record->type, c.type);
    EXPECT_EQ(record->name, L"F1");
    EXPECT_EQ(record->play, c.play) << c.what;
    EXPECT_EQ(record->items, c.items) << c.what;
    // Only a macro takes the store's repeat of 3; every other kind gets 1.
    EXPECT_EQ(record->repeat, c.type == 0 ? 3 : 1) << c.what;
    // Indexed by type: the group name, the single key's name, the function key's name and the
    // combination's name.
    const wchar_t* targets[] = {L"Macro", L"Volume Up", L"Mute", L"Copy"};
    EXPECT_EQ(record->group, targets[c.type]) << c.what;
}

// In the combination row, the keys of "Copy" are pressed in order and then released in the same
// order. Each press carries a delay one above the stored one (0 becomes 1, 20 becomes 21), and
// each release keeps the stored delay with state 0.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BuildKeyRecordTest,
    ::testing::Values(
        Case{"macro", 0, 0, true, 4, {{0x70004, 1, 30, L"A"}, {0x70004, 0, 0, L"A"}}},
        Case{"macro, negative group", 0, -1, false, 0, {}},
        Case{"macro, group one past the end", 0, 1, false, 0, {}},
        Case{"single key Volume Up", 1, 0, true, 1, {{0xC00E9, 0, 0, {}}}},
        Case{"media key", 2, 0, true, 1, {{0xC00E2, 0, 0, {}}}},
        Case{"media index outside", 2, 1, false, 0, {}},
        Case{"combination",
             3,
             0,
             true,
             2,
             {{458976, 1, 1, {}}, {458758, 1, 21, {}}, {458976, 0, 0, {}}, {458758, 0, 20, {}}}},
        Case{"combination without keys", 3, 1, false, 0, {}},
        Case{"combination index outside", 3, 2, false, 0, {}}));

// A key that switches profile: to the next one, or to a named one (kept whatever its letters);
// a named choice without a name binds nothing. What the editor shows again reads it back.
TEST(BuildKeyRecord, ProfileSwitchNamesItsTargetAndPlaysNothing) {
    struct ProfileCase {
        ProfileChoice choice;
        bool built;
        std::wstring group;
    };
    // The next-profile choice drops its name and leaves the target empty. A named choice keeps its
    // name as the target, non-ASCII letters included. An empty name builds nothing.
    const ProfileCase cases[] = {
        {{true, "ignored"}, true, L""},
        {{false, "Work"}, true, L"Work"},
        {{false, "配置 2"}, true, L"配置 2"},
        {{false, ""}, false, L""},
    };
    MacroStore store;
    store.type = kKeyTypeProfileSwitch;
    // The store still holds a macro group, so the empty items show that a profile switch copies
    // none of it.
    store.groups = {{L"Macro", {{0x70004, 1, 30, L"A"}}}};
    for (const ProfileCase& c : cases) {
        const auto record = BuildKeyRecord(store, AppConfig{}, 0x7003A, L"F1", c.choice);
        ASSERT_EQ(record.has_value(), c.built) << c.choice.name;
        if (!c.built)
            continue;
        EXPECT_TRUE(record->SwitchesProfile());
        EXPECT_EQ(record->code, 0x7003Au);
        EXPECT_EQ(record->group, c.group);
        EXPECT_EQ(record->play, 0) << "playback does nothing with it";
        EXPECT_TRUE(record->items.empty());
        const auto back = ProfileChoiceOf(*record);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->next, c.choice.next);
        // Only a named choice's name is compared, because the name of a next-profile choice is not
        // kept.
        if (!c.choice.next) {
            EXPECT_EQ(back->name, c.choice.name);
        }
    }
    // This record keeps its default type, so a group that matches a profile name is still not read
    // back as a profile choice.
    KeyRecord macro;
    macro.group = L"Work";
    EXPECT_FALSE(ProfileChoiceOf(macro).has_value()) << "a macro named like a profile";
}

// The label is the name alone, "name : target", "name : Profile: target" for a profile switch, or
// "name : Next profile" for a profile switch without a target.
TEST(KeyRecordLabel, NameAloneWithoutTarget) {
    KeyRecord record;
    record.name = L"F1";
    EXPECT_EQ(KeyRecordLabel(record), "F1");
    record.group = L"Copy";
    EXPECT_EQ(KeyRecordLabel(record), "F1 : Copy");
    record.type = kKeyTypeProfileSwitch;
    EXPECT_EQ(KeyRecordLabel(record), "F1 : Profile: Copy");
    record.group.clear();
    EXPECT_EQ(KeyRecordLabel(record), "F1 : Next profile");
}

}  // namespace
}  // namespace keylume
