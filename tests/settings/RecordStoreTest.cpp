/*
 * Tests RecordStore, which holds the key records in memory, reads them from XML text or a file,
 * writes them back, and hands out snapshots; it also tests the play-mode numbers and MakeKeyTable,
 * which packs records into a fixed byte table. Load remembers the file path even when the file is
 * missing, and later saves go to that path. Adding a new record and Clear save at once, replacing
 * or removing a record does not, and Save writes on demand. Snapshot returns a shared list that
 * later changes never alter, so another thread can walk it. File tests run inside a TempFolder.
 */
#include "core/settings/RecordStore.h"

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "SettingsTestSupport.h"
#include "core/settings/KeyTable.h"
#include "core/settings/SettingsNotices.h"

namespace keylume {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Fields in order are code, type, play, repeat, name, group, then items of code, state, delay and
// name; play 2 is PlayMode::Count, which the older-reader test relies on.
KeyRecord KeyA() {
    return KeyRecord{0x70004,
                     0,
                     2,
                     3,
                     L"A",
                     L"Group 0",
                     {{0x700E0, 1, 11, L"Left Ctrl"}, {0x700E0, 0, 10, L"Left Ctrl"}}};
}

// Load of a missing file returns false and leaves the list empty, but still sets the path that
// AddOrReplace saves to. Codes are written in lowercase hex without a prefix, other numbers in
// decimal, and record attributes in the order code, play, type, repeat, name, group.
TEST(RecordStore, SavesHexadecimalCodesAndDecimalNumbers) {
    TempFolder folder;
    auto path = folder.File("record.xml");
    RecordStore store;
    EXPECT_FALSE(store.Load(path));
    EXPECT_TRUE(store.Snapshot()->empty());
    store.AddOrReplace(KeyA());  // a new record is saved at once
    EXPECT_EQ(ReadFile(path),
              "<?xml version=\"1.0\"?>\n"
              "<record code=\"70004\" play=\"2\" type=\"0\" repeat=\"3\" name=\"A\" "
              "group=\"Group 0\">\n"
              "\t<item code=\"700e0\" state=\"1\" delay=\"11\" name=\"Left Ctrl\" />\n"
              "\t<item code=\"700e0\" state=\"0\" delay=\"10\" name=\"Left Ctrl\" />\n"
              "</record>\n");
}

// The records cover non-ASCII text, XML special and control characters, negative play and repeat
// values, the largest 32-bit values, and empty items and names. Equality of the lists also checks
// their order.
TEST(RecordStore, SaveAndLoadGiveTheSameRecordsInOrder) {
    TempFolder folder;
    auto path = folder.File("record.xml");
    RecordStore store;
    store.Load(path);
    store.AddOrReplace(KeyA());
    store.AddOrReplace({0xC00CD, 2, 1, 1, L"\u64AD\u653E", L"Play/Pause", {{0xC00CD, 0, 0, L""}}});
    store.AddOrReplace({0x10001, 3, -1, -7, L"<&>\"'\x01\n\r end", L"", {}});
    store.AddOrReplace(
        {0xFFFFFFFF, 1, 8, 0, L"", L"", {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, L"x"}}});
    ASSERT_TRUE(store.Save());
    RecordStore reread;
    ASSERT_TRUE(reread.Load(path));
    EXPECT_EQ(*reread.Snapshot(), *store.Snapshot());
}

// Numbers 0, 7, 9 and negatives name no mode. For each number that does, PlayModeNumber must give
// the same number back.
TEST(PlayMode, EachStoredNumberNamesItsModeAndNoOtherNumberNamesOne) {
    const std::pair<int, std::optional<PlayMode>> cases[] = {
        {-1, std::nullopt},           {0, std::nullopt},          {1, PlayMode::Remap},
        {2, PlayMode::Count},         {3, PlayMode::WhileHeld},   {4, PlayMode::Toggle},
        {5, PlayMode::UntilOtherKey}, {6, PlayMode::UntilAnyKey}, {7, std::nullopt},
        {8, PlayMode::StopOnly},      {9, std::nullopt},
    };
    for (const auto& [number, mode] : cases) {
        EXPECT_EQ(PlayModeFromNumber(number), mode) << number;
        if (mode) {
            EXPECT_EQ(PlayModeNumber(*mode), number);
        }
    }
}

// An unknown play number is kept as read, so Mode() is empty, yet Save writes out the same value,
// including a negative one.
TEST(RecordStore, APlayModeNumberThatNamesNoModeIsWrittenBackAsItWasRead) {
    TempFolder folder;
    auto path = folder.File("record.xml");
    WriteFile(path, R"(<record code="70004" play="7"/><record code="70005" play="-3"/>)");
    RecordStore store;
    ASSERT_TRUE(store.Load(path));
    EXPECT_EQ(store.Snapshot()->front().Mode(), std::nullopt);
    ASSERT_TRUE(store.Save());
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find(R"(<record code="70004" play="7")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(<record code="70005" play="-3")"), std::string::npos) << text;
}

// Element names are ignored and a "0x" prefix is accepted on codes. Unreadable or empty codes
// become 0, "0x1" as a state reads as 0, and a delay of -1 wraps to 0xFFFFFFFF. Missing attributes
// default to 0 or empty, and type and play keep negative values.
TEST(RecordStore, ReadsEveryTopLevelElementAsARecordAndEveryChildAsAnItem) {
    RecordStore store;
    ASSERT_TRUE(store.LoadFromText(R"(<?xml version="1.0"?>
        <record code="0x70004" type="1" play="-2" repeat="2" name="A" group="B">
            <item code="0x700e1" state="1" delay="5"/><x code="zz" state="0x1" delay="-1"/>
        </record>
        <anything code="" type="-1"/>
        <r code="g"/>)"));
    auto list = store.Snapshot();
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0],
              (KeyRecord{
                  0x70004, 1, -2, 2, L"A", L"B", {{0x700E1, 1, 5, L""}, {0, 0, 0xFFFFFFFF, L""}}}));
    EXPECT_EQ((*list)[1], (KeyRecord{0, -1, 0, 0, L"", L"", {}}));
    EXPECT_EQ((*list)[2].code, 0u);
}

// record.xml read as copies of the program before profiles read it: every top-level element is a
// record by its attributes code, type, play, repeat, name and group; every child is an item.
RecordStore::List ReadAsAnOlderCopy(const std::string& xml) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str()));
    RecordStore::List list;
    for (pugi::xml_node node : doc.children()) {
        if (node.type() != pugi::node_element)
            continue;
        KeyRecord record;
        // The leading "0" makes an empty code attribute parse as zero instead of making stoul
        // throw.
        record.code = static_cast<std::uint32_t>(
            std::stoul(std::string("0") + node.attribute("code").value(), nullptr, 16));
        record.type = node.attribute("type").as_int();
        record.play = node.attribute("play").as_int();
        record.repeat = node.attribute("repeat").as_int();
        // Only whether a name exists matters here, so "?" stands in for any non-empty name and no
        // text is converted.
        record.name = node.attribute("name").empty() ? L"" : L"?";
        record.group = node.attribute("group").empty() ? L"" : L"?";
        for (pugi::xml_node item : node.children())
            record.items.push_back({item.attribute("code").as_uint(), 0, 0, L""});
        list.push_back(std::move(record));
    }
    return list;
}

// Whatever ToXml writes for a profile-switch record, the older reading must find code 0, type 0, a
// play number with no mode, and no name, group or items. Only then does the older reader ignore
// it.
TEST(RecordStore, AProfileKeyIsABindingOfNoKeyToAnOlderCopy) {
    RecordStore store;
    KeyRecord next{0x7003A, kKeyTypeProfileSwitch, 0, 0, L"F1", L"", {}};
    // The group of a profile key may hold non-ASCII text and quotes, which must survive the round
    // trip.
    KeyRecord named{0x7003B, kKeyTypeProfileSwitch, 0, 0, L"F2", L"游戏 \"1\"", {}};
    store.Replace({KeyA(), next, named});
    const std::string xml = store.ToXml();

    // This program reads them back as they were.
    RecordStore again;
    ASSERT_TRUE(again.LoadFromText(xml));
    EXPECT_EQ(*again.Snapshot(), (RecordStore::List{KeyA(), next, named}));

    // An older copy keeps the ordinary binding and sees the profile keys as bindings of no key
    // that play nothing: F1 and F2 stay out of its key table and type as before.
    const RecordStore::List old = ReadAsAnOlderCopy(xml);
    ASSERT_EQ(old.size(), 3u);
    EXPECT_EQ(old[0].code, KeyA().code);
    EXPECT_EQ(old[0].Mode(), PlayMode::Count);
    for (std::size_t i = 1; i < old.size(); ++i) {
        EXPECT_EQ(old[i].code, 0u);
        EXPECT_EQ(old[i].Mode(), std::nullopt);
        EXPECT_EQ(old[i].type, 0);
        EXPECT_TRUE(old[i].name.empty() && old[i].group.empty() && old[i].items.empty());
    }
    const KeyTable table = MakeKeyTable(old);
    // Each table entry is 4 bytes with the usage's low byte first. 0x3A and 0x3B are the low bytes
    // of the two profile keys' codes.
    for (std::size_t i = 0; i < kKeyTableEntries; ++i) {
        EXPECT_NE(table[4 * i], 0x3A);
        EXPECT_NE(table[4 * i], 0x3B);
    }
}

// The list is filled from text first, so a failed Load of an unclosed element can be seen to keep
// that record.
TEST(RecordStore, ABrokenFileLeavesTheListAsItWas) {
    TempFolder folder;
    RecordStore store;
    store.LoadFromText("<record code='4'/>");
    WriteFile(folder.File("record.xml"), "<record code='5'");
    EXPECT_FALSE(store.Load(folder.File("record.xml")));
    ASSERT_EQ(store.Snapshot()->size(), 1u);
    EXPECT_EQ(store.Snapshot()->front().code, 4u);
}

// Duplicate codes are all loaded. AddOrReplace replaces the first record with the code in place,
// Remove deletes only the first, and Remove returns false when no record has the code.
TEST(RecordStore, DuplicatesLoadAndTheFirstIsReplacedOrRemoved) {
    TempFolder folder;
    auto path = folder.File("record.xml");
    const std::string content =
        "<record code='70004' name='first'/><record code='70005'/>"
        "<record code='70004' name='second'/>";
    WriteFile(path, content);
    RecordStore store;
    ASSERT_TRUE(store.Load(path));
    ASSERT_EQ(store.Snapshot()->size(), 3u);

    KeyRecord replacement = KeyA();
    replacement.name = L"replaced";
    store.AddOrReplace(replacement);
    auto list = store.Snapshot();
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0], replacement);
    EXPECT_EQ((*list)[2].name, L"second");
    EXPECT_EQ(ReadFile(path), content) << "a replacement is not saved";

    EXPECT_TRUE(store.Remove(0x70004));
    list = store.Snapshot();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].code, 0x70005u);
    EXPECT_EQ((*list)[1].name, L"second");
    EXPECT_FALSE(store.Remove(0x70006));
    EXPECT_EQ(ReadFile(path), content) << "a removal is not saved";
}

// Every change publishes a new list, so the shared list held in before still shows the first
// record after a replace, an add, a remove and a clear.
TEST(RecordStore, SnapshotsNeverChangeAfterTheyAreTaken) {
    TempFolder folder;
    RecordStore store;
    store.Load(folder.File("record.xml"));
    store.AddOrReplace(KeyA());
    auto before = store.Snapshot();
    KeyRecord other = KeyA();
    other.repeat = 99;
    store.AddOrReplace(other);
    store.AddOrReplace({0x70005, 0, 1, 1, L"B", L"", {}});
    store.Remove(0x70005);
    store.Clear();
    ASSERT_EQ(before->size(), 1u);
    EXPECT_EQ(before->front(), KeyA());
    EXPECT_TRUE(store.Snapshot()->empty());
    // Clear saves: the file holds no record any more.
    EXPECT_EQ(ReadFile(folder.File("record.xml")), "<?xml version=\"1.0\"?>\n");
}

// Every record is built with code % 7 items, so a record the reader sees half-built or torn would
// usually fail that check. Changes to the store come only from this thread, and bad is atomic
// because the reader increments it.
TEST(RecordStore, TheReaderThreadWalksWholeListsWhileTheUiThreadChangesThem) {
    RecordStore store;
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done) {
            auto list = store.Snapshot();
            for (const KeyRecord& record : *list) {
                if (record.items.size() != record.code % 7)
                    ++bad;
            }
        }
    });
    for (std::uint32_t i = 0; i < 2000; ++i) {
        // Codes cycle through 50 values, so most calls replace an existing record rather than add
        // one.
        std::uint32_t code = 0x70000 + i % 50;
        KeyRecord record{code, 0, 2, 1, L"k", L"g", std::vector<MacroItem>(code % 7)};
        store.AddOrReplace(record);  // path empty: the save fails quietly
        if (i % 3 == 0)
            store.Remove(0x70000 + (i * 7) % 50);
        // Clear at i = 0, 500, 1000 and 1500 empties the list while the reader may be walking an
        // earlier snapshot.
        if (i % 500 == 0)
            store.Clear();
    }
    done = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}

// Each entry is the code's low byte, a zero, the low byte of the page (code >> 16), and 0x02 for
// these records. Record 2's code 0x12340001 gives 01 00 34 02, because only 0x34 of page 0x1234
// fits.
TEST(KeyTable, HoldsTheLowByteOfTheUsageIdAndThePageOfTheFirst256Records) {
    std::vector<KeyRecord> records;
    for (std::uint32_t i = 0; i < 300; ++i) {
        records.push_back(
            {(i % 2 ? 0x000C0000u : 0x00070000u) | (0x100 + i), 0, 1, 1, L"", L"", {}});
    }
    records[0].code = 0x00070004;
    records[1].code = 0x000C01CD;
    records[2].code = 0x12340001;  // only the page's low byte fits
    KeyTable table = MakeKeyTable(records);
    EXPECT_EQ(
        (std::vector<std::uint8_t>(table.begin(), table.begin() + 12)),
        (std::vector<std::uint8_t>{0x04, 0, 0x07, 0x02, 0xCD, 0, 0x0C, 0x02, 0x01, 0, 0x34, 0x02}));
    // Entry 255 is the last one; record 256 and later stay out.
    EXPECT_EQ(table[4 * 255 + 0], static_cast<std::uint8_t>(0x100 + 255));
    EXPECT_EQ(table[4 * 255 + 2], 0x0C);
    EXPECT_EQ(table[4 * 255 + 3], 0x02);

    // Entries past the given records are zero, and so is the whole table for an empty list.
    KeyTable few = MakeKeyTable({records[0]});
    for (std::size_t i = 4; i < kKeyTableSize; ++i)
        ASSERT_EQ(few[i], 0) << i;
    KeyTable none = MakeKeyTable({});
    for (std::uint8_t byte : none)
        ASSERT_EQ(byte, 0);
}

// Snapshot of the process-wide store is never null, even before any Load.
TEST(RecordStore, TheProcessWideStoreIsOneObject) {
    EXPECT_EQ(&GetRecordStore(), &GetRecordStore());
    EXPECT_TRUE(GetRecordStore().Snapshot() != nullptr);
}

}  // namespace
}  // namespace keylume

namespace keylume {
namespace {

// What Clear() writes is read back as an empty list, not as a damaged file to be moved aside;
// a file that is not XML at all still is.
TEST(RecordStore, ReadsBackTheFileOfAnEmptyList) {
    // Clear writes a file holding only the XML declaration; that file is what the later Load
    // reads.
    test::TempFolder folder;
    const auto file = folder.File("record.xml");
    {
        RecordStore store;
        store.Load(file);
        store.AddOrReplace({0x70004, 1, 1, 1, L"A", L"B", {}});
        store.Clear();
    }
    const std::string empty = test::ReadFile(file);
    std::vector<std::string> notices;
    SetSettingsNoticeSink([&](const SettingsNotice& n) { notices.push_back(n.file.string()); });
    RecordStore again;
    // A record is loaded first so that reading the empty file is seen to replace it with an empty
    // list.
    ASSERT_TRUE(again.LoadFromText(R"(<record code="70005" type="1" play="1"/>)"));
    EXPECT_TRUE(again.Load(file));
    EXPECT_TRUE(again.Snapshot()->empty());
    // Reading the empty file raises no notice, leaves the file as it was and creates no other file
    // in the folder.
    EXPECT_EQ(test::ReadFile(file), empty);
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(folder.OtherEntries("record.xml").empty());

    // A declaration or comment with no elements reads as an empty list. An empty string, bare
    // text, text after the declaration, or an unclosed comment fails to load.
    const struct {
        const char* text;
        bool read;
    } kCases[] = {{"<?xml version=\"1.0\"?>\n", true},
                  {"  <!-- nothing bound -->\n", true},
                  {"", false},
                  {"hello", false},
                  {"<?xml version=\"1.0\"?>\nhello", false},
                  {"<!-- open", false}};
    for (const auto& c : kCases)
        EXPECT_EQ(RecordStore().LoadFromText(c.text), c.read) << c.text;
    // The notice sink and the gathered notices are process-wide, so they are reset for later
    // tests.
    SetSettingsNoticeSink(nullptr);
    ForgetSettingsNotices();
}

}  // namespace
}  // namespace keylume
