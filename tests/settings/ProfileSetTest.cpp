/*
 * Tests ProfileSet directly on a temporary folder. The three files in the data folder are the
 * active profile's copy, and the profiles folder holds pN folders and index.xml. Helpers build
 * file sets that differ by a tag, write and read them in kFiles order, and snapshot a whole tree
 * so "nothing changed" checks compare every file and folder. The tests cover adopting an existing
 * folder, name rules, switching both ways, application matching, removal, export and import, and
 * recovery from a damaged index or an interrupted switch, including a fork-and-kill loop on POSIX.
 */
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "core/settings/LedEffectStore.h"
#include "core/settings/ProfileSet.h"
#include "core/settings/RecordStore.h"
#include "core/settings/SideLightStore.h"

namespace keylume {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// The order shared by Files, WriteFiles and ReadFiles: effects, side lights, records.
constexpr std::array<const char*, 3> kFiles = {"ledeffect.xml", "sidemodel.xml", "record.xml"};
using Files = std::array<std::string, 3>;

// The three files of a profile whose every value carries `tag`, with `bindings` bindings.
Files ProfileFiles(int tag, int bindings) {
    LedEffectStore effects;
    // Taking the tag modulo the item count keeps the selection in range for any tag.
    effects.SetSel(tag % LedEffectStore::kItemCount);
    SideLightStore sides;
    sides.SetSel(tag % SideLightStore::kItemCount);
    RecordStore records;
    RecordStore::List list;
    for (int i = 0; i < bindings; ++i) {
        // Codes rise from 0x70004, one per binding. Each record carries 40 items, so the file
        // grows with `bindings`: 60 bindings give a larger record.xml than 30.
        KeyRecord record{0x70004u + static_cast<std::uint32_t>(i), 0, 2, tag, L"K", L"G", {}};
        for (std::uint32_t e = 0; e < 40; ++e)
            record.items.push_back({0x70004 + e, e % 2, static_cast<std::uint32_t>(tag), L"k"});
        list.push_back(std::move(record));
    }
    records.Replace(std::move(list));
    return {effects.ToXml(), sides.ToXml(), records.ToXml()};
}

void WriteFiles(const fs::path& folder, const Files& files) {
    for (std::size_t i = 0; i < kFiles.size(); ++i)
        WriteFile(folder / kFiles[i], files[i]);
}

Files ReadFiles(const fs::path& folder) {
    Files files;
    for (std::size_t i = 0; i < kFiles.size(); ++i)
        files[i] = ReadFile(folder / kFiles[i]);
    return files;
}

// Every file name under `folder`, with its content, for "nothing changed".
std::vector<std::pair<std::string, std::string>> Snapshot(const fs::path& folder) {
    // Paths are relative with '/' separators, and folders are marked "<folder>". Sorting makes the
    // result independent of directory iteration order.
    std::vector<std::pair<std::string, std::string>> all;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        all.emplace_back(fs::relative(entry.path(), folder).generic_string(),
                         entry.is_regular_file() ? ReadFile(entry.path()) : "<folder>");
    }
    std::sort(all.begin(), all.end());
    return all;
}

// Profile names in the order the set lists them.
std::vector<std::string> Names(const ProfileSet& set) {
    std::vector<std::string> names;
    for (const ProfileInfo& info : set.Profiles())
        names.push_back(info.name);
    return names;
}

TEST(ProfileSet, AnExistingFolderBecomesTheFirstProfileUntouched) {
    TempFolder folder;
    const Files mine = ProfileFiles(3, 2);
    WriteFiles(folder.Path(), mine);
    WriteFile(folder.File("macro.xml"), "<macros/>");
    const auto before = Snapshot(folder.Path());

    ProfileSet set(folder.Path());
    std::string problem;
    // The Chinese first name applies because no index exists yet. Reopening with the English name
    // at 735 keeps "配置 1", since the name is stored in the index.
    ASSERT_TRUE(set.Open(kFirstProfileNameZh, problem)) << problem;
    EXPECT_EQ(Names(set), std::vector<std::string>{"配置 1"});
    EXPECT_EQ(set.Active(), "配置 1");
    EXPECT_EQ(set.Chosen(), "配置 1");
    EXPECT_EQ(Snapshot(folder.Path()), before) << "reading alone writes nothing";

    // Creating a profile writes only under the profiles folder. The data folder's files and
    // macro.xml, which is not one of the three profile files, are left as they were.
    ASSERT_TRUE(set.Create("Games", std::nullopt, problem)) << problem;
    EXPECT_EQ(ReadFiles(folder.Path()), mine) << "the files in use stay as they were";
    EXPECT_EQ(ReadFile(folder.File("macro.xml")), "<macros/>");

    // A new set on the same folder reads what the first one wrote.
    ProfileSet again(folder.Path());
    ASSERT_TRUE(again.Open(kFirstProfileNameEn, problem)) << problem;
    EXPECT_EQ(Names(again), (std::vector<std::string>{"配置 1", "Games"}));
    EXPECT_EQ(again.Active(), "配置 1");
}

struct NameCase {
    std::string name;
    ProfileNameProblem problem;
};

TEST(ProfileSet, NamesAreCheckedAndABadOneChangesNothing) {
    TempFolder folder;
    ProfileSet set(folder.Path());
    std::string problem;
    ASSERT_TRUE(set.Open(kFirstProfileNameEn, problem));
    ASSERT_TRUE(set.Create("Games", std::nullopt, problem)) << problem;

    std::string fortyWide;
    // Forty copies of a character that takes three bytes in UTF-8, so 120 bytes. It passes while
    // 41 ASCII characters fail, which shows the limit counts characters, not bytes.
    for (int i = 0; i < 40; ++i)
        fortyWide += "配";
    // "." and ".." are reserved only as whole names, so "Work .." is accepted. The labelled C1
    // character, malformed bytes and overlong form all come out as kControl.
    const NameCase cases[] = {
        {"", ProfileNameProblem::kEmpty},
        {"   ", ProfileNameProblem::kEmpty},
        {std::string(41, 'x'), ProfileNameProblem::kTooLong},
        {fortyWide, ProfileNameProblem::kNone},
        {fortyWide + "x", ProfileNameProblem::kTooLong},
        {"a/b", ProfileNameProblem::kSeparator},
        {"a\\b", ProfileNameProblem::kSeparator},
        {"tab\there", ProfileNameProblem::kControl},
        {"new\nline", ProfileNameProblem::kControl},
        {"c1 \xc2\x85", ProfileNameProblem::kControl},
        {"bad \xff utf-8", ProfileNameProblem::kControl},
        {"over\xc0\xaflong", ProfileNameProblem::kControl},
        {"GAMES", ProfileNameProblem::kTaken},
        {"profile 1", ProfileNameProblem::kTaken},
        {".", ProfileNameProblem::kReserved},
        {"..", ProfileNameProblem::kReserved},
        {"Work ..", ProfileNameProblem::kNone},
    };
    const auto before = Snapshot(folder.Path());
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set.CheckName(c.name), c.problem);
        if (c.problem == ProfileNameProblem::kNone)
            continue;
        std::string why;
        EXPECT_FALSE(set.Create(c.name, std::nullopt, why));
        EXPECT_EQ(why, ProfileNameProblemText(c.problem, c.name));
        EXPECT_FALSE(why.empty());
        // Renamed from the other profile: a profile may take its own name in another case.
        EXPECT_FALSE(set.Rename(c.name == "GAMES" ? "Profile 1" : "Games", c.name, why));
        // The unchanged snapshot shows neither the failed Create nor the failed Rename wrote
        // anything.
        EXPECT_EQ(Snapshot(folder.Path()), before);
        EXPECT_EQ(Names(set), (std::vector<std::string>{"Profile 1", "Games"}));
    }
    // A profile may change the letter case of its own name.
    EXPECT_TRUE(set.Rename("games", "GAMES", problem)) << problem;
    EXPECT_EQ(Names(set), (std::vector<std::string>{"Profile 1", "GAMES"}));
}

TEST(ProfileSet, ASwitchMovesTheFilesBothWaysAndKeepsEachProfileWhole) {
    TempFolder folder;
    const Files a = ProfileFiles(1, 1);
    WriteFiles(folder.Path(), a);
    ProfileSet set(folder.Path());
    std::string problem;
    ASSERT_TRUE(set.Open(kFirstProfileNameEn, problem));
    ASSERT_TRUE(set.Create("B", std::nullopt, problem)) << problem;
    // The source is given in lower case, so the copy's source is also looked up without case.
    ASSERT_TRUE(set.Create("A copy", std::string("profile 1"), problem)) << problem;

    ASSERT_TRUE(set.SwitchFiles("A copy", ProfileSwitchCause::kCommand, problem)) << problem;
    EXPECT_EQ(ReadFiles(folder.Path()), a) << "a copy holds what the profile held";
    // A key switch to "b" sets both Active and Chosen to "B".
    ASSERT_TRUE(set.SwitchFiles("b", ProfileSwitchCause::kKey, problem)) << problem;
    EXPECT_EQ(set.Active(), "B");
    EXPECT_EQ(set.Chosen(), "B");
    const Files factory = ReadFiles(folder.Path());
    EXPECT_NE(factory, a);
    RecordStore records;
    ASSERT_TRUE(records.Load(folder.File("record.xml")));
    EXPECT_TRUE(records.Snapshot()->empty()) << "a new profile has no bindings";

    // Back: the first profile's bytes exactly, and B keeps what it had.
    ASSERT_TRUE(set.SwitchFiles("Profile 1", ProfileSwitchCause::kUser, problem)) << problem;
    EXPECT_EQ(ReadFiles(folder.Path()), a);
    EXPECT_EQ(set.NextAfterActive(), "B");
    ASSERT_TRUE(set.SwitchFiles("B", ProfileSwitchCause::kUser, problem));
    EXPECT_EQ(ReadFiles(folder.Path()), factory);
    EXPECT_EQ(set.NextAfterActive(), "A copy");
    EXPECT_FALSE(set.SwitchFiles("nobody", ProfileSwitchCause::kUser, problem));
}

TEST(ProfileSet, SwitchingByApplicationLeavesTheChoiceAndTheChoiceSurvives) {
    TempFolder folder;
    ProfileSet set(folder.Path());
    std::string problem;
    ASSERT_TRUE(set.Open(kFirstProfileNameEn, problem));
    ASSERT_TRUE(set.Create("Game", std::nullopt, problem));
    // An application switch moves Active only. A second set opened on the folder reads both values
    // back.
    ASSERT_TRUE(set.SwitchFiles("Game", ProfileSwitchCause::kApplication, problem));
    EXPECT_EQ(set.Active(), "Game");
    EXPECT_EQ(set.Chosen(), "Profile 1");
    ProfileSet again(folder.Path());
    ASSERT_TRUE(again.Open(kFirstProfileNameEn, problem));
    EXPECT_EQ(again.Active(), "Game");
    EXPECT_EQ(again.Chosen(), "Profile 1");
}

TEST(ProfileSet, RemovingKeepsTheLastAndTheActiveOne) {
    TempFolder folder;
    ProfileSet set(folder.Path());
    std::string problem;
    ASSERT_TRUE(set.Open(kFirstProfileNameEn, problem));
    // With one profile, Remove refuses and gives the reason. At 848 it refuses because "Profile 1"
    // is active.
    EXPECT_FALSE(set.Remove("Profile 1", problem));
    EXPECT_EQ(problem, "the last profile cannot be deleted");
    ASSERT_TRUE(set.Create("Two", std::nullopt, problem));
    EXPECT_FALSE(set.Remove("Profile 1", problem)) << "the active one";
    // A stranger file inside the removed profile's folder, p2. Remove must delete the profile's
    // files and leave this one.
    WriteFile(folder.Path() / "profiles" / "p2" / "notes.txt", "mine");
    ASSERT_TRUE(set.Remove("two", problem)) << problem;
    EXPECT_EQ(Names(set), std::vector<std::string>{"Profile 1"});
    EXPECT_FALSE(fs::exists(folder.Path() / "profiles" / "p2" / "record.xml"));
    EXPECT_EQ(ReadFile(folder.Path() / "profiles" / "p2" / "notes.txt"), "mine")
        << "only the profile's own files go";
}

TEST(ProfileSet, OpenFinishesASwitchThatWasCutShort) {
    TempFolder folder;
    const Files a = ProfileFiles(1, 1);
    const Files b = ProfileFiles(2, 3);
    WriteFiles(folder.Path(), a);
    ProfileSet set(folder.Path());
    std::string problem;
    ASSERT_TRUE(set.Open(kFirstProfileNameEn, problem));
    ASSERT_TRUE(set.Create("B", std::nullopt, problem));
    // B's files are written straight into its folder. Switching there and back then leaves both
    // folders and the index holding full copies.
    WriteFiles(folder.Path() / "profiles" / "p2", b);
    ASSERT_TRUE(set.SwitchFiles("B", ProfileSwitchCause::kUser, problem));
    ASSERT_TRUE(set.SwitchFiles("Profile 1", ProfileSwitchCause::kUser, problem));

    // As a kill after the index said "switching" and one file of B had been copied.
    const fs::path index = folder.Path() / "profiles" / "index.xml";
    // Inserting switching="p2" before the chosen attribute, then copying only B's first file,
    // recreates the state of a switch interrupted halfway.
    std::string text = ReadFile(index);
    const auto at = text.find("chosen=");
    ASSERT_NE(at, std::string::npos);
    text.insert(at, "switching=\"p2\" ");
    WriteFile(index, text);
    WriteFile(folder.File("ledeffect.xml"), b[0]);

    ProfileSet after(folder.Path());
    // Open completes the pending switch: the data folder holds all of b, p1 holds a, and the
    // marker is gone from the index.
    ASSERT_TRUE(after.Open(kFirstProfileNameEn, problem)) << problem;
    EXPECT_TRUE(after.FinishedSwitch());
    EXPECT_EQ(after.Active(), "B");
    EXPECT_EQ(ReadFiles(folder.Path()), b);
    EXPECT_EQ(ReadFiles(folder.Path() / "profiles" / "p1"), a);
    EXPECT_EQ(ReadFile(index).find("switching"), std::string::npos);
}

TEST(ProfileSet, ADamagedOrHostileIndexIsKeptAsideAndTheProfilesFoundAgain) {
    // The indexes are cut short, point outside the folder, repeat a folder, use names that differ
    // only by case, or name an active folder that does not exist.
    const char* const indexes[] = {
        "<profiles active=",
        "<profiles active=\"p1\"><profile folder=\"../../etc\" name=\"A\"/></profiles>",
        "<profiles active=\"p1\"><profile folder=\"p1\" name=\"A\"/>"
        "<profile folder=\"p1\" name=\"B\"/></profiles>",
        "<profiles active=\"p1\"><profile folder=\"p1\" name=\"A\"/>"
        "<profile folder=\"p2\" name=\"a\"/></profiles>",
        "<profiles active=\"p9\"><profile folder=\"p1\" name=\"A\"/></profiles>",
    };
    for (const char* index : indexes) {
        SCOPED_TRACE(index);
        TempFolder folder;
        const Files a = ProfileFiles(1, 1);
        WriteFiles(folder.Path(), a);
        fs::create_directories(folder.Path() / "profiles" / "p7");
        fs::create_directories(folder.Path() / "profiles" / "not mine");
        WriteFile(folder.Path() / "profiles" / "index.xml", index);
        ProfileSet set(folder.Path());
        std::string problem;
        // Each bad index makes Open return false with a reason. The set is rebuilt from the
        // folders: p7 by its folder name, the data folder as "Profile 1", and "not mine" left out.
        EXPECT_FALSE(set.Open(kFirstProfileNameEn, problem));
        EXPECT_FALSE(problem.empty());
        EXPECT_EQ(Names(set), (std::vector<std::string>{"Profile 1", "p7"}));
        EXPECT_EQ(set.Active(), "Profile 1");
        EXPECT_EQ(ReadFiles(folder.Path()), a);
        int kept = 0;
        // The bad index is moved aside exactly once, under a name beginning
        // "index.xml.unreadable-".
        for (const auto& entry : fs::directory_iterator(folder.Path() / "profiles"))
            kept += entry.path().filename().string().starts_with("index.xml.unreadable-");
        EXPECT_EQ(kept, 1);
    }
}

TEST(ProfileSet, ApplicationsMatchByAnyNameWithoutCaseInListOrder) {
    TempFolder folder;
    ProfileSet set(folder.Path());
    std::string problem;
    ASSERT_TRUE(set.Open(kFirstProfileNameEn, problem));
    ASSERT_TRUE(set.Create("Web", std::nullopt, problem));
    ASSERT_TRUE(set.Create("Edit", std::nullopt, problem));
    // Names are trimmed, empty ones dropped, and duplicates dropped without case, keeping the
    // first spelling, which gives {"Firefox", "foot"}. "FOOT" also appears in Edit's list.
    ASSERT_TRUE(set.SetApps("web", {" Firefox ", "firefox", "", "foot"}, problem)) << problem;
    ASSERT_TRUE(set.SetApps("Edit", {"notepad", "FOOT", "gvim.exe"}, problem)) << problem;
    EXPECT_EQ(set.Find("web")->apps, (std::vector<std::string>{"Firefox", "foot"}));
    EXPECT_FALSE(set.SetApps("Edit", {"bad\nname"}, problem));

    struct Case {
        platform::ForegroundApp app;
        std::optional<std::string> profile;
    };
    // Any field may equal a name without case. ".exe" is ignored on either side, as in NOTEPAD.EXE
    // against notepad and gvim against gvim.exe. There is no partial match. "Foot" goes to Web
    // because Web comes first in the list.
    const Case cases[] = {
        {{"", "firefox", "Navigator", ""}, "Web"},
        {{"", "Navigator", "FIREFOX", ""}, "Web"},
        {{"Foot", "", "", ""}, "Web"},
        {{"", "", "", "NOTEPAD.EXE"}, "Edit"},
        {{"", "", "", "notepad"}, "Edit"},
        {{"", "", "", "gvim"}, "Edit"},
        {{"", "", "", "notepad2.exe"}, std::nullopt},
        {{"", "", "", ""}, std::nullopt},
        {{"firefox-esr", "", "", ""}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app.appId + "|" + c.app.windowClass + "|" + c.app.executable);
        EXPECT_EQ(set.Match(c.app), c.profile);
    }
}

struct ImportCase {
    const char* what;
    std::string content;
    std::optional<std::string> name;
};

TEST(ProfileSet, ExportAndImportCarryAProfileAndABadFileAddsNothing) {
    TempFolder folder;
    const Files a = ProfileFiles(5, 2);
    WriteFiles(folder.Path(), a);
    ProfileSet set(folder.Path());
    std::string problem;
    ASSERT_TRUE(set.Open(kFirstProfileNameEn, problem));
    std::string exported;
    ASSERT_TRUE(set.Export("Profile 1", exported, problem)) << problem;

    std::string added;
    // Importing under a new name and switching to it yields a's files byte for byte.
    ASSERT_TRUE(set.Import(exported, std::string("Friend"), added, problem)) << problem;
    EXPECT_EQ(added, "Friend");
    ASSERT_TRUE(set.SwitchFiles("Friend", ProfileSwitchCause::kUser, problem));
    EXPECT_EQ(ReadFiles(folder.Path()), a) << "everything of the profile came along";
    ASSERT_TRUE(set.SwitchFiles("Profile 1", ProfileSwitchCause::kUser, problem));

    const auto wrap = [](std::string body) {
        return "<?xml version=\"1.0\"?><keylume-profile format=\"1\" name=\"X\">" + body +
               "</keylume-profile>";
    };
    const std::string lighting = "<lighting><effect sel=\"2\"/></lighting>";
    const std::string side = "<sidelight><effect sel=\"1\"/></sidelight>";
    const std::string bindings = "<bindings><record code=\"0x70004\" play=\"1\"/></bindings>";
    // The cases are one byte over the import limit, not XML, cut short, a foreign root, extra
    // content after the root, a newer format, a missing or repeated section, an empty section, a
    // taken or bad name, and a document type declaration. Each fails with a reason and changes
    // nothing.
    const ImportCase cases[] = {
        {"too large", std::string(kMaxImportBytes + 1, ' '), std::nullopt},
        {"not XML", "PK\x03\x04 zip bytes", std::nullopt},
        {"cut short", exported.substr(0, exported.size() / 2), std::nullopt},
        {"foreign", "<macros><group/></macros>", std::nullopt},
        {"two roots", wrap(lighting + side + bindings) + "<x/>", std::nullopt},
        {"newer format",
         "<keylume-profile format=\"2\" name=\"X\">" + lighting + side + bindings +
             "</keylume-profile>",
         std::nullopt},
        {"no bindings", wrap(lighting + side), std::nullopt},
        {"two lightings", wrap(lighting + lighting + side + bindings), std::nullopt},
        {"empty lighting", wrap("<lighting/>" + side + bindings), std::nullopt},
        {"name taken", exported, std::nullopt},
        {"name with a path", exported, std::string("../../etc")},
        {"hostile name in the file",
         "<keylume-profile format=\"1\" name=\"..\">" + lighting + side + bindings +
             "</keylume-profile>",
         std::nullopt},
        {"document type",
         "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><keylume-profile format=\"1\" name=\"&a;\">" +
             lighting + side + bindings + "</keylume-profile>",
         std::nullopt},
    };
    const auto before = Snapshot(folder.Path());
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_FALSE(set.Import(c.content, c.name, added, why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(Snapshot(folder.Path()), before);
    }
    // Values out of range come in as the stores read them, never as they were written.
    ASSERT_TRUE(set.Import(wrap("<lighting><effect sel=\"99\"><item brightness=\"200\"/></effect>"
                                "</lighting>" +
                                side + bindings),
                           std::nullopt, added, problem))
        << problem;
    LedEffectStore effects;
    ASSERT_TRUE(effects.Load(folder.Path() / "profiles" / "p3" / "ledeffect.xml"));
    EXPECT_EQ(effects.Sel(), 0);
    EXPECT_EQ(effects.Item(0)->brightness, 13);
}

// fork and kill: whenever a kill lands in a run of switches, Open leaves every profile whole and
// the data folder one of the two.
#ifndef _WIN32
TEST(ProfileSet, AKillDuringASwitchLeavesEveryProfileWhole) {
    TempFolder folder;
    // Different sizes, 30 and 60 bindings, make a mixed data folder detectable and give a switch
    // more bytes to copy.
    const Files a = ProfileFiles(1, 30);
    const Files b = ProfileFiles(2, 60);
    WriteFiles(folder.Path(), a);
    {
        ProfileSet set(folder.Path());
        std::string problem;
        ASSERT_TRUE(set.Open(kFirstProfileNameEn, problem));
        ASSERT_TRUE(set.Create("B", std::nullopt, problem));
        WriteFiles(folder.Path() / "profiles" / "p2", b);
    }
    // The time for one switch to B and one back, halved: the average duration of a single switch.
    const auto switchTime = [&] {
        ProfileSet set(folder.Path());
        std::string problem;
        set.Open(kFirstProfileNameEn, problem);
        const auto start = std::chrono::steady_clock::now();
        set.SwitchFiles("B", ProfileSwitchCause::kUser, problem);
        set.SwitchFiles("Profile 1", ProfileSwitchCause::kUser, problem);
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start) /
               2;
    }();

    // A fixed seed, so the sequence of kill delays is the same on every run.
    std::mt19937 random(777);
    int sawB = 0;
    for (int round = 0; round < 30; ++round) {
        int ready[2];
        // The child writes one byte once Open has finished, so the parent's delay starts only when
        // switching is about to begin.
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            ProfileSet set(folder.Path());
            std::string problem;
            set.Open(kFirstProfileNameEn, problem);
            char go = 1;
            (void)!::write(ready[1], &go, 1);
            // The child switches back and forth without end until the parent kills it.
            for (int i = 0;; ++i)
                set.SwitchFiles(set.NextAfterActive(), ProfileSwitchCause::kUser, problem);
        }
        ::close(ready[1]);
        char go = 0;
        ASSERT_EQ(::read(ready[0], &go, 1), 1);
        ::close(ready[0]);
        // random() % 400 gives 0 to 399, so the delay runs from zero up to just under four average
        // switches.
        std::this_thread::sleep_for(switchTime * (random() % 400) / 100);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // WIFSIGNALED confirms the child died by the signal rather than exiting some other way.
        ASSERT_TRUE(WIFSIGNALED(status));

        ProfileSet set(folder.Path());
        std::string problem;
        // After recovery, the data folder must match the active profile exactly, and the profile
        // not in use must be whole in its folder: p1 for Profile 1, p2 for B.
        ASSERT_TRUE(set.Open(kFirstProfileNameEn, problem)) << problem;
        const Files now = ReadFiles(folder.Path());
        const bool onB = set.Active() == "B";
        ASSERT_EQ(now, onB ? b : a) << "round " << round << ": the data folder is mixed";
        ASSERT_EQ(ReadFiles(folder.Path() / "profiles" / (onB ? "p1" : "p2")), onB ? a : b)
            << "round " << round << ": the profile not in use is not whole";
        sawB += onB;
    }
    // Together with the next check, this requires that the 30 rounds landed at least once on each
    // side.
    EXPECT_GT(sawB, 0) << "no kill landed after a switch to the second profile";
    EXPECT_LT(sawB, 30) << "no kill landed after a switch back";
}
#endif

}  // namespace
}  // namespace keylume
