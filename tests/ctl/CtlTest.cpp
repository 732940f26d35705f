// keylumectl against the built-in keyboard: what it sends, what it stores, what it refuses.
#include "core/channel/ChannelMessage.h"
#include "ctl/Ctl.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace keylume::ctl {
namespace {

namespace fs = std::filesystem;

// Root of the source tree, set at build time; the stock config.xml, the e2e data folders and the
// e2e case traces are all read from under it.
const fs::path kSource = KEYLUME_SOURCE_DIR;

// Reads the whole file as bytes, with no newline translation. A file that cannot be opened gives
// an empty string, because streaming a closed buffer writes nothing, so a missing trace reads as
// having no reports.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates and writes in binary, so the bytes land exactly as given; an empty text leaves an
// empty file.
void WriteText(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The "hid ..." lines of a trace, without their times.
std::vector<std::string> HidLines(const fs::path& trace) {
    std::vector<std::string> lines;
    std::istringstream in(ReadText(trace));
    // Keeps only lines made of a time (digits and dots, with an optional leading +), one space,
    // then "hid ...", and returns the part from "hid" on. For example "+12.5 hid set-feature 07
    // ..." becomes "hid set-feature 07 ...". Lines of other events are dropped, so the result
    // compares directly with kQuery or WindowReports.
    static const std::regex kLine(R"(^\+?[0-9.]+ (hid .*)$)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, kLine))
            lines.push_back(m[1]);
    }
    return lines;
}

// The window's reports after its start-up (the firmware query) in an end-to-end case.
// The reports the window sent in an e2e case after the line that starts with `after`.
std::vector<std::string> WindowReports(const std::string& name,
                                       const std::string& after = "app window shown") {
    std::vector<std::string> lines;
    std::istringstream in(ReadText(kSource / "tests/e2e/cases" / (name + ".trace")));
    bool shown = false;
    // rfind(prefix, 0) == 0 is a starts-with test. Collection begins after the first line starting
    // with `after` and takes each later line starting with "hid " as it stands; a case trace
    // without that marker line yields an empty list.
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(after, 0) == 0)
            shown = true;
        else if (shown && line.rfind("hid ", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

class CtlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder is unique per test name and per run seed. Anything left under that name by an
        // earlier run is removed before it is rebuilt, so each test starts from the stock
        // config.xml alone.
        dir_ = fs::temp_directory_path() /
               ("ctl-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "data");
        // config.xml is copied first; UseData may later overwrite it with a data folder's own
        // copy.
        fs::copy_file(kSource / "data/config.xml", dir_ / "data/config.xml");
        fs::create_directories(dir_ / "run");
        // run becomes the child's XDG_RUNTIME_DIR (see Run), the folder where the instance lock
        // and socket of these tests live. It is made owner-only, the mode that variable's standard
        // asks of a runtime folder.
        fs::permissions(dir_ / "run", fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void UseData(const std::string& folder) {
        // Overwrites same-named files, config.xml included, with the e2e data folder's copies;
        // files already in the data folder that are not in that source are kept.
        for (const auto& entry : fs::directory_iterator(kSource / "tests/e2e/data" / folder))
            fs::copy_file(entry.path(), data() / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
    }

    fs::path data() const { return dir_ / "data"; }
    fs::path trace() const { return dir_ / "trace"; }

    // Runs the keylumectl program on the built-in keyboard with this test's data folder and
    // trace, as a process of its own (the stores are process-wide, as in any run of it).
    int Ctl(std::vector<std::string> args) {
        // Tag "" writes to the files out and err, which are read back into out_ and err_. Because
        // it writes members, only the test's own thread calls it, while worker threads call Run.
        const int code = Run(std::move(args), "");
        out_ = ReadText(dir_ / "out");
        err_ = ReadText(dir_ / "err");
        return code;
    }
    // The same from any thread: the output goes to out<tag> and err<tag>.
    int Run(std::vector<std::string> args, const std::string& tag) const {
        // Each run gets the simulated keyboard, this test's data folder and its trace ahead of the
        // caller's arguments, so tests pass only the command itself.
        std::vector<std::string> all = {"--simulate", "--data-dir", data().string(), "--trace",
                                        trace().string()};
        all.insert(all.end(), args.begin(), args.end());
        // The variable is set for this one child command only, pointing it at the test's run
        // folder instead of the user's.
        std::string command = "XDG_RUNTIME_DIR='" + (dir_ / "run").string() + "' ";
        command += KEYLUME_CTL_PROGRAM;
        for (const std::string& a : all) {
            command += " '";
            // Each argument is wrapped in single quotes, and any quote inside becomes '\'' (close,
            // escaped quote, reopen). So it's reaches the program as one word, written 'it'\''s'.
            for (char c : a)
                command += c == '\'' ? std::string("'\\''") : std::string(1, c);
            command += "'";
        }
        // Output goes to files named by the tag, so parallel runs with distinct tags never write
        // over each other's streams.
        command += " >'" + (dir_ / ("out" + tag)).string() + "' 2>'" +
                   (dir_ / ("err" + tag)).string() + "'";
        // std::system returns a wait status here. A normal exit yields its exit code, and a child
        // ended by a signal yields -1, which no expected code matches.
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

    // The test's scratch folder: data, run, trace, the out and err files, and any files a test
    // writes.
    fs::path dir_;
    std::string out_;
    std::string err_;
};

// The firmware query the tool makes after opening the keyboard, as the window does at start.
const std::vector<std::string> kQuery = {"hid set-feature 07 f1 00 00 00 00 00 00",
                                         "hid get-feature 07 01 00 00 00 00 00 00"};

// One lighting command. Either windowCase names the e2e case whose last report must match, or
// report holds raw bytes that get the "hid set-feature " prefix. file and stored name the store
// and a fragment it must contain afterwards.
struct LightCase {
    std::vector<std::string> args;
    // The end-to-end case whose last report the tool must send, or the report itself.
    std::string windowCase;
    std::string report;
    std::string file;
    std::string stored;
};

// Runs the fixture once for each LightCase given below.
class CtlLightTest : public CtlTest, public ::testing::WithParamInterface<LightCase> {};

TEST_P(CtlLightTest, SendsWhatTheWindowSendsAndStoresIt) {
    const LightCase& c = GetParam();
    UseData("stored0");
    ASSERT_EQ(Ctl(c.args), kDone) << err();
    EXPECT_EQ(err(), "");
    const std::string expected =
        c.windowCase.empty() ? "hid set-feature " + c.report : WindowReports(c.windowCase).back();
    // Exactly one report is expected, so a lighting command sends neither the firmware query nor
    // anything beyond its single set-feature.
    EXPECT_EQ(HidLines(trace()), std::vector<std::string>{expected});
    EXPECT_NE(ReadText(data() / c.file).find(c.stored), std::string::npos)
        << ReadText(data() / c.file);
}

// The first three cases reach one effect by number, by English name with the --opt=value form, and
// by its Chinese name. The loader pair and the side-light pair likewise set a number against a
// name, and raw bytes against a window case.
INSTANTIATE_TEST_SUITE_P(
    Commands, CtlLightTest,
    ::testing::Values(
        LightCase{{"effect", "5", "--brightness", "3"},
                  "pick_effect_5",
                  "",
                  "ledeffect.xml",
                  R"(<effect sel="5">)"},
        LightCase{{"effect", "RIPPLE", "--brightness=3"},
                  "pick_effect_5",
                  "",
                  "ledeffect.xml",
                  R"(<effect sel="5">)"},
        LightCase{{"effect", "涟漪", "--brightness", "3"},
                  "pick_effect_5",
                  "",
                  "ledeffect.xml",
                  R"(<effect sel="5">)"},
        LightCase{{"effect", "loader", "--start", "right"},
                  "",
                  "07 ff ff 01 05 00 02 00",
                  "ledeffect.xml",
                  R"(<effect sel="1">)"},
        LightCase{{"effect", "1", "--start", "left"},
                  "loader_radios",
                  "",
                  "ledeffect.xml",
                  R"(<effect sel="1">)"},
        LightCase{
            {"effect", "20"}, "effect_20_sliders", "", "ledeffect.xml", R"(<effect sel="20">)"},
        LightCase{{"side", "4", "--level", "6"},
                  "side_light",
                  "",
                  "sidemodel.xml",
                  R"(<effect sel="4">)"},
        LightCase{{"side", "steady GREEN", "--level", "6"},
                  "side_light",
                  "",
                  "sidemodel.xml",
                  R"(<effect sel="4">)"},
        // Out of range: put at the slider's nearer end, as the panel's slider would.
        LightCase{{"effect", "5", "--brightness", "9", "--speed", "-4"},
                  "",
                  "07 ff ff 05 05 00 00 00",
                  "ledeffect.xml",
                  R"(<effect sel="5">)"},
        LightCase{{"side", "4", "--level", "12"},
                  "",
                  "07 ff ff 20 00 00 74 00",
                  "sidemodel.xml",
                  R"(<effect sel="4">)"}));

TEST_F(CtlTest, LightingCommandsKeepTheirDistanceAcrossProcesses) {
    UseData("stored0");
    ASSERT_EQ(Ctl({"effect", "5"}), kDone);
    std::ifstream in(trace());
    std::string line;
    // The first trace line starts with its time. substr up to the first space, then stoi, gives
    // its whole part, e.g. "120.5 hid ..." reads as 120, which must be at least 100.
    std::getline(in, line);
    // The command goes out no sooner than the pacing after the keyboard was opened.
    EXPECT_GE(std::stoi(line.substr(0, line.find(' '))), 100) << line;
}

TEST_F(CtlTest, StatusReadsTheKeyboardAndTheStores) {
    UseData("bound");
    ASSERT_EQ(Ctl({"status"}), kDone) << err();
    // status sends only the two query reports of kQuery and takes the rest of its output from the
    // stores of the bound folder.
    EXPECT_EQ(HidLines(trace()), kQuery);
    EXPECT_NE(out().find("keyboard:   present hid#vid_1a2c&pid_2d3e&mi_01&col02#"),
              std::string::npos)
        << out();
    EXPECT_NE(out().find("firmware:   v1.0"), std::string::npos);
    EXPECT_NE(out().find("bound keys: 1"), std::string::npos);

    // The same command with --json, checked by fragments; "bound_keys" is the field that closes
    // the object.
    ASSERT_EQ(Ctl({"--json", "status"}), kDone);
    EXPECT_NE(out().find(R"("firmware":"v1.0")"), std::string::npos) << out();
    EXPECT_NE(out().find(R"("bound_keys":1})"), std::string::npos) << out();
}

TEST_F(CtlTest, FirmwareCheckComparesWithTheLatest) {
    // Without UseData the data folder holds only config.xml, yet the check still reads the
    // firmware through the query.
    ASSERT_EQ(Ctl({"firmware", "--check"}), kDone) << err();
    EXPECT_EQ(out(), "firmware v1.0: the latest version, no upgrade is required\n");
    EXPECT_EQ(HidLines(trace()), kQuery);
}

TEST_F(CtlTest, RestoreNeedsYesAndThenFollowsTheWindow) {
    UseData("bound");
    // A macro store with one group is written so the test can show that restore leaves macro.xml
    // byte for byte as it was.
    WriteText(data() / "macro.xml", R"(<?xml version="1.0"?>
<config type="1" repeat="3" />
<macro><group name="kept"><item code="70004" state="1" delay="10" name="A" /></group></macro>
)");
    const std::string record = ReadText(data() / "record.xml");
    const std::string macro = ReadText(data() / "macro.xml");

    // Without --yes nothing reaches the keyboard and record.xml is untouched; the usage error
    // names the missing option.
    EXPECT_EQ(Ctl({"restore"}), kUsage);
    EXPECT_NE(err().find("--yes"), std::string::npos);
    EXPECT_TRUE(HidLines(trace()).empty());
    EXPECT_EQ(ReadText(data() / "record.xml"), record);

    ASSERT_EQ(Ctl({"restore", "--yes"}), kDone) << err();
    // The window's reports in that case are taken from the message box on, and only the first two
    // are kept.
    std::vector<std::string> window = WindowReports("restore_confirmed", "ui msgbox");
    window.resize(2);  // what follows is the keyboard coming back to the window
    EXPECT_EQ(HidLines(trace()), window);
    // After restore the effect store selects 20, record.xml holds no record element, and macro.xml
    // is unchanged.
    EXPECT_NE(ReadText(data() / "ledeffect.xml").find(R"(<effect sel="20">)"), std::string::npos);
    EXPECT_EQ(ReadText(data() / "record.xml").find("<record"), std::string::npos);
    EXPECT_EQ(ReadText(data() / "macro.xml"), macro);
}

struct BadArgs {
    std::vector<std::string> args;
    // A fragment that the single line of the refusal must contain.
    const char* says;
};

class CtlUsageTest : public CtlTest, public ::testing::WithParamInterface<BadArgs> {};

TEST_P(CtlUsageTest, RefusedWithOneLineAndNothingTouched) {
    UseData("bound");
    // Both stores are read before the command so any write to them shows up as a difference.
    const std::string led = ReadText(data() / "ledeffect.xml");
    const std::string record = ReadText(data() / "record.xml");
    EXPECT_EQ(Ctl(GetParam().args), kUsage);
    EXPECT_EQ(out(), "");
    const std::string e = err();
    // rfind at 0 checks that the error begins with the program's prefix, and counting newlines
    // pins it to a single line.
    EXPECT_EQ(e.rfind("keylumectl: ", 0), 0u) << e;
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
    EXPECT_NE(e.find(GetParam().says), std::string::npos) << e;
    // The trace may not exist at all when a refused command never opens the keyboard; either way
    // it must hold no report.
    EXPECT_TRUE(!fs::exists(trace()) || HidLines(trace()).empty());
    EXPECT_EQ(ReadText(data() / "ledeffect.xml"), led);
    EXPECT_EQ(ReadText(data() / "record.xml"), record);
}

// The cases cover unknown commands and options, missing or non-numeric values, options an effect
// lacks, numbers outside the tables, names with no match, and the --yes rule: delete needs it and
// use refuses it.
INSTANTIATE_TEST_SUITE_P(
    Table, CtlUsageTest,
    ::testing::Values(
        BadArgs{{}, "no command"}, BadArgs{{"glow"}, "unknown command"},
        BadArgs{{"--bogus", "status"}, "unknown option --bogus"},
        BadArgs{{"status", "now"}, "unexpected argument"}, BadArgs{{"effect"}, "missing effect"},
        BadArgs{{"effect", "21"}, "no effect"},
        BadArgs{{"effect", "sparkle"}, "no effect \"sparkle\""},
        BadArgs{{"effect", "5", "--brightness"}, "needs a value"},
        BadArgs{{"effect", "5", "--brightness", "lots"}, "takes a number"},
        BadArgs{{"effect", "0", "--speed", "1"}, "has no speed"},
        BadArgs{{"effect", "20", "--brightness", "1"}, "has no brightness"},
        BadArgs{{"effect", "5", "--start", "left"}, "has no start"},
        BadArgs{{"effect", "1", "--start", "top"}, "--start takes"},
        BadArgs{{"effect", "5", "--direction", "left"}, "direction"},
        BadArgs{{"effect", "5", "--glow", "1"}, "unknown option --glow"},
        BadArgs{{"side", "12"}, "no side-light mode"},
        BadArgs{{"side", "4", "--level", "x"}, "takes a number"},
        BadArgs{{"firmware", "--now"}, "unknown option"},
        BadArgs{{"bindings", "remove"}, "missing"},
        BadArgs{{"bindings", "remove", "NoSuchKey"}, "no key"},
        BadArgs{{"bindings", "remove", "B"}, "has no binding"},
        BadArgs{{"bindings", "rename", "A"}, "bindings takes"}, BadArgs{{"macros"}, "macros takes"},
        BadArgs{{"macros", "export", "nobody", "f.xml"}, "no macro group"},
        BadArgs{{"profile"}, "profile takes"}, BadArgs{{"profile", "switch", "A"}, "profile takes"},
        BadArgs{{"profile", "use"}, "missing profile name"},
        BadArgs{{"profile", "use", "Nobody"}, "no profile \"Nobody\""},
        BadArgs{{"profile", "delete", "Profile 1"}, "add --yes"},
        BadArgs{{"profile", "use", "A", "--yes"}, "--yes does not go"},
        BadArgs{{"profile", "apps", "Profile 1"}, "one of --add APP or --remove"},
        BadArgs{{"profile", "apps", "Profile 1", "--add", "a", "--remove", "b"}, "one of --add"},
        BadArgs{{"profile", "apps", "Profile 1", "--remove", "x"}, "has no application"},
        BadArgs{{"profile", "new", "X", "--copy-of", "Nobody"}, "no profile"}));

TEST_F(CtlTest, ProfilesAreMadeSwitchedCarriedAndDeleted) {
    UseData("bound");
    const std::string record = ReadText(data() / "record.xml");
    ASSERT_EQ(Ctl({"profile", "list"}), kDone) << err();
    // The active profile is marked with "* ". The others get two spaces and, after a tab, their
    // applications, as the list at the end shows.
    EXPECT_EQ(out(), "* Profile 1\n");
    ASSERT_EQ(Ctl({"profile", "new", "Game"}), kDone) << err();
    // Profile names are matched without regard to case: "profile 1", "game", "friend" and "mate"
    // each find their profile.
    ASSERT_EQ(Ctl({"profile", "new", "Copy", "--copy-of", "profile 1"}), kDone) << err();
    ASSERT_EQ(Ctl({"profile", "apps", "game", "--add", "SuperTux"}), kDone) << err();
    EXPECT_EQ(out(), "profile \"Game\" applications: SuperTux\n");

    // A switch sends the new lighting (two paced reports) and puts its files in the data folder.
    ASSERT_EQ(Ctl({"profile", "use", "game"}), kDone) << err();
    EXPECT_EQ(out(), "profile \"Game\" in use\n");
    // The switch to Game writes its lighting as two reports. Game was made empty, so the bindings
    // list that follows prints nothing.
    EXPECT_EQ(HidLines(trace()),
              (std::vector<std::string>{"hid set-feature 07 ff ff 14 05 00 00 00",
                                        "hid set-feature 07 ff ff 20 00 00 40 00"}));
    ASSERT_EQ(Ctl({"bindings", "list"}), kDone);
    EXPECT_EQ(out(), "");
    // The JSON list keeps creation order and names both the active and the chosen profile.
    ASSERT_EQ(Ctl({"--json", "profile", "list"}), kDone);
    EXPECT_EQ(out(), R"({"active":"Game","chosen":"Game","profiles":[)"
                     R"({"name":"Profile 1","active":false,"apps":[]},)"
                     R"({"name":"Game","active":true,"apps":["SuperTux"]},)"
                     R"({"name":"Copy","active":false,"apps":[]}]})"
                     "\n");

    // Export and import carry the bindings along.
    const fs::path file = dir_ / "copy.xml";
    ASSERT_EQ(Ctl({"profile", "export", "Copy", file.string()}), kDone) << err();
    // Importing under a name already in use is refused with kRefused; --name gives the import
    // another name.
    EXPECT_EQ(Ctl({"profile", "import", file.string()}), kRefused);
    EXPECT_NE(err().find("already a profile named \"Copy\""), std::string::npos) << err();
    ASSERT_EQ(Ctl({"profile", "import", file.string(), "--name", "Friend"}), kDone) << err();
    ASSERT_EQ(Ctl({"profile", "rename", "friend", "Mate"}), kDone) << err();
    // Mate comes from an export of Copy, itself a copy of Profile 1, so using it brings back
    // record.xml exactly as it was.
    ASSERT_EQ(Ctl({"profile", "use", "Mate"}), kDone) << err();
    EXPECT_EQ(ReadText(data() / "record.xml"), record);
    // A name holding a slash or backslash is refused with one exact line.
    ASSERT_EQ(Ctl({"profile", "rename", "Mate", "a/b"}), kRefused);
    EXPECT_EQ(err(), "keylumectl: a profile name cannot hold / or \\\n");

    // Deleting the profile in use switches to the first other one.
    ASSERT_EQ(Ctl({"profile", "delete", "mate", "--yes"}), kDone) << err();
    ASSERT_EQ(Ctl({"profile", "list"}), kDone);
    // Deleting the profile in use made Profile 1 active, the first of the others, and its
    // record.xml comes back unchanged.
    EXPECT_EQ(out(), "* Profile 1\n  Game\tSuperTux\n  Copy\n");
    EXPECT_EQ(ReadText(data() / "record.xml"), record);
}

TEST_F(CtlTest, BindingsRoundTripAndRemove) {
    UseData("bound");
    ASSERT_EQ(Ctl({"bindings", "list"}), kDone) << err();
    // Each binding prints as key name, hexadecimal code and target, separated by tabs.
    EXPECT_EQ(out(), "A\t0x70004\tB\n");
    const fs::path file = dir_ / "bindings.xml";
    ASSERT_EQ(Ctl({"bindings", "export", file.string()}), kDone) << err();

    // remove finds the key here by its name, in any case, and further down by its code.
    ASSERT_EQ(Ctl({"bindings", "remove", "a"}), kDone) << err();
    ASSERT_EQ(Ctl({"bindings", "list"}), kDone);
    EXPECT_EQ(out(), "");
    // A file without bindings is read back as such, not set aside as damaged.
    EXPECT_EQ(err(), "");

    ASSERT_EQ(Ctl({"bindings", "import", file.string()}), kDone) << err();
    ASSERT_EQ(Ctl({"--json", "bindings", "list"}), kDone);
    EXPECT_NE(out().find(R"("key":"A","code":"0x70004")"), std::string::npos) << out();
    ASSERT_EQ(Ctl({"bindings", "remove", "0x70004"}), kDone) << err();
    // The trace holds no keyboard report after these bindings commands.
    EXPECT_TRUE(HidLines(trace()).empty());

    // What an export with nothing bound writes clears the bindings when imported.
    const fs::path none = dir_ / "none.xml";
    // none.xml is exported with nothing bound. Importing the first file then restores a binding,
    // so the import of none.xml has something to clear, and the list after it must be empty.
    ASSERT_EQ(Ctl({"bindings", "export", none.string()}), kDone) << err();
    ASSERT_EQ(Ctl({"bindings", "import", file.string()}), kDone) << err();
    ASSERT_EQ(Ctl({"bindings", "import", none.string()}), kDone) << err();
    EXPECT_EQ(out(), "imported 0 bindings from " + none.string() + "\n");
    ASSERT_EQ(Ctl({"bindings", "list"}), kDone);
    EXPECT_EQ(out(), "");
}

TEST_F(CtlTest, AProfileKeyGoesOutAndComesBackWithTheBindings) {
    UseData("bound");
    {
        // Appends a profile-switch binding on F1 to the bound store, as a second record beside
        // A's.
        std::ofstream record(data() / "record.xml", std::ios::app);
        record << "<profileswitch key=\"7003a\" profile=\"Game\" keyname=\"F1\" />\n";
    }
    const fs::path file = dir_ / "bindings.xml";
    ASSERT_EQ(Ctl({"bindings", "export", file.string()}), kDone) << err();
    ASSERT_EQ(Ctl({"bindings", "remove", "F1"}), kDone) << err();
    ASSERT_EQ(Ctl({"bindings", "import", file.string()}), kDone) << err();
    // Both bindings come back after F1 was removed, and the list shows F1's target as the
    // profile's name.
    EXPECT_EQ(out(), "imported 2 bindings from " + file.string() + "\n");
    ASSERT_EQ(Ctl({"bindings", "list"}), kDone);
    EXPECT_EQ(out(), "A\t0x70004\tB\nF1\t0x7003a\tGame\n");
}

TEST_F(CtlTest, MacroGroupsRoundTrip) {
    WriteText(dir_ / "in.xml", R"(<?xml version="1.0"?>
<macro><group name="Fire"><item code="70004" state="1" delay="10" name="A" />
<item code="70004" state="0" delay="20" name="A" /></group><group name="Empty" /></macro>
)");
    // Groups are appended and numbered from 1 in store order; a group with no items is kept as a
    // group of 0 events.
    ASSERT_EQ(Ctl({"macros", "import", (dir_ / "in.xml").string()}), kDone) << err();
    ASSERT_EQ(Ctl({"macros", "list"}), kDone);
    EXPECT_EQ(out(), "1\tFire\t2 events\n2\tEmpty\t0 events\n");
    // A group without events comes back as one.
    ASSERT_EQ(Ctl({"macros", "export", "Empty", (dir_ / "empty.xml").string()}), kDone) << err();
    // Importing a group whose name already exists adds another group instead of merging, which
    // gives group 3. The later export finds "fire" in any case.
    ASSERT_EQ(Ctl({"macros", "import", (dir_ / "empty.xml").string()}), kDone) << err();
    ASSERT_EQ(Ctl({"macros", "list"}), kDone);
    EXPECT_EQ(out(), "1\tFire\t2 events\n2\tEmpty\t0 events\n3\tEmpty\t0 events\n");
    ASSERT_EQ(Ctl({"macros", "export", "fire", (dir_ / "out.xml").string()}), kDone) << err();
    ASSERT_EQ(Ctl({"macros", "import", (dir_ / "out.xml").string()}), kDone) << err();
    ASSERT_EQ(Ctl({"--json", "macros", "list"}), kDone);
    EXPECT_EQ(out(),
              R"([{"number":1,"name":"Fire","events":2},{"number":2,"name":"Empty","events":0},)"
              R"({"number":3,"name":"Empty","events":0},{"number":4,"name":"Fire","events":2}])"
              "\n");
}

TEST_F(CtlTest, ParallelCommandsOnOneFolderLoseNothing) {
    WriteText(dir_ / "in.xml", R"(<?xml version="1.0"?>
<macro><group name="Fire"><item code="70004" state="1" delay="10" name="A" /></group></macro>
)");
    // Each import reads macro.xml, adds its group and saves: run at once without the folder's
    // lock, one would save over another's group.
    constexpr int kCommands = 6;
    // Each thread runs the program with its own tag, so its output files are its own. codes has
    // one slot per thread, written only by that thread and read after every join.
    std::vector<std::thread> commands;
    std::vector<int> codes(kCommands, -1);
    for (int i = 0; i < kCommands; ++i) {
        commands.emplace_back([&, i] {
            codes[static_cast<std::size_t>(i)] =
                Run({"macros", "import", (dir_ / "in.xml").string()}, std::to_string(i));
        });
    }
    for (std::thread& t : commands)
        t.join();
    // A failed import prints that command's own error file.
    for (int i = 0; i < kCommands; ++i)
        EXPECT_EQ(codes[static_cast<std::size_t>(i)], kDone)
            << ReadText(dir_ / ("err" + std::to_string(i)));
    ASSERT_EQ(Ctl({"macros", "list"}), kDone);
    // Six imports of one group each must leave six groups, one list line apiece.
    EXPECT_EQ(std::count(out().begin(), out().end(), '\n'), kCommands) << out();
}

// A file that is not what the command reads changes nothing, and says so.
TEST_F(CtlTest, ImportOfABadFileChangesNothing) {
    UseData("bound");
    // A macro store with one group, whose bytes must survive every refused import.
    WriteText(data() / "macro.xml", R"(<?xml version="1.0"?>
<config type="1" />
<macro><group name="kept"><item code="70004" state="1" delay="10" name="A" /></group></macro>
)");
    const std::string record = ReadText(data() / "record.xml");
    const std::string macro = ReadText(data() / "macro.xml");
    // Each case pairs a command with a file text it must refuse: text that is not XML, a store of
    // the other kind, an empty file, a lone comment, an empty macro element and binary bytes.
    const struct {
        const char* command;
        const char* text;
    } kCases[] = {
        {"bindings", "not xml at all <"},
        {"bindings", R"(<macro><group name="g"/></macro>)"},
        {"bindings", ""},
        {"bindings", "<!-- no declaration, no records -->"},
        {"macros", R"(<record code="70004" type="1"/>)"},
        {"macros", R"(<macro></macro>)"},
        {"macros", "\x01\x02binary"},
    };
    for (const auto& c : kCases) {
        // Labels any failure inside this pass with its command and text.
        SCOPED_TRACE(std::string(c.command) + ": " + c.text);
        WriteText(dir_ / "bad.xml", c.text);
        EXPECT_EQ(Ctl({c.command, "import", (dir_ / "bad.xml").string()}), kRefused);
        EXPECT_NE(err().find("nothing was changed"), std::string::npos) << err();
        EXPECT_EQ(ReadText(data() / "record.xml"), record);
        EXPECT_EQ(ReadText(data() / "macro.xml"), macro);
    }
    // A path that does not exist is refused as unreadable, not as damaged.
    EXPECT_EQ(Ctl({"bindings", "import", (dir_ / "missing.xml").string()}), kRefused);
    EXPECT_NE(err().find("cannot read"), std::string::npos) << err();
}

TEST_F(CtlTest, SettingsNoticesReachStandardError) {
    // A cut-off effect store. status still succeeds but reports, in one line, that the file was
    // set aside.
    WriteText(data() / "ledeffect.xml", "<effect sel=");
    ASSERT_EQ(Ctl({"status"}), kDone) << err();
    EXPECT_NE(err().find("ledeffect.xml could not be read; it was kept as "), std::string::npos)
        << err();
    const std::string e = err();
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
    // Passes if any file in the data folder still holds the damaged text exactly, whatever name it
    // was kept under.
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(data()))
        kept = kept || ReadText(entry.path()) == "<effect sel=";
    EXPECT_TRUE(kept);
}

// A stand-in for the window's instance: listens on its socket and answers each connection with
// `answer` (the bytes as they stand), keeping the request it read.
class FakeWindow {
  public:
    // `owner`: holds the instance lock as a running window does (a lock file with flock).
    FakeWindow(const fs::path& runFolder, std::string answer, bool owner = true)
        : answer_(std::move(answer)) {
        // With owner set, an exclusive non-blocking flock on the lock file acts as a running
        // window. The tests use this file and the socket below as the instance's lock and channel
        // in the run folder.
        if (owner) {
            lock_ = ::open((runFolder / "keylume-Keylume.Instance.7f3a91c2.lock").c_str(),
                           O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            EXPECT_EQ(::flock(lock_, LOCK_EX | LOCK_NB), 0);
        }
        // A socket file left by an earlier FakeWindow is unlinked first, since bind fails on an
        // existing path.
        const std::string path = (runFolder / "keylume-Keylume.Instance.7f3a91c2.sock").string();
        ::unlink(path.c_str());
        server_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed, so copying the path without its terminator still leaves it
        // terminated while it is shorter than sun_path.
        path.copy(address.sun_path, path.size());
        // True only if both bind and listen succeeded; each test asserts it before running the
        // program.
        bound_ =
            ::bind(server_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(server_, 4) == 0;
        thread_ = std::thread([this] {
            // Only one connection is served. When Finish shuts the listening socket before anyone
            // has connected, accept fails and request_ stays empty, which is how a window that was
            // never asked is told apart.
            const int client = ::accept(server_, nullptr, nullptr);
            if (client < 0)
                return;
            keylume::channel::FrameReader reader(keylume::channel::Kind::kRequest);
            char buffer[4096];
            // Reads until the frame is complete or bad, or the peer closes, or a read fails. The
            // payload is decoded whatever state the reader ended in.
            while (reader.Current() == keylume::channel::FrameReader::State::kNeedMore) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
            }
            std::string problem;
            request_ = keylume::channel::DecodeRequest(reader.Payload(), problem);
            // An empty answer closes the connection with nothing written, which the program sees
            // as a reply that broke off.
            if (!answer_.empty()) {
                EXPECT_EQ(::write(client, answer_.data(), answer_.size()),
                          static_cast<ssize_t>(answer_.size()));
            }
            ::close(client);
        });
    }
    ~FakeWindow() {
        // Joins the thread before the socket and lock are closed; closing the lock descriptor also
        // releases its flock.
        Finish();
        ::close(server_);
        if (lock_ >= 0)
            ::close(lock_);
    }
    bool Bound() const { return bound_; }
    // Once keylumectl has ended: the window's thread is waited for, so what it read is complete.
    const std::optional<keylume::channel::Request>& Request() {
        // Joining first makes sure the request_ written by the thread is complete and visible
        // before it is read.
        Finish();
        return request_;
    }

  private:
    void Finish() {
        if (!thread_.joinable())
            return;
        ::shutdown(server_, SHUT_RDWR);
        // The shutdown just above wakes a thread still blocked in accept, so this join does not
        // wait for a connection that never comes. joinable() at the top makes repeated calls do
        // nothing.
        thread_.join();
    }

    std::string answer_;
    int lock_ = -1;
    // The listening socket, owned here and closed in the destructor only after the thread has
    // ended.
    int server_ = -1;
    bool bound_ = false;
    std::thread thread_;
    std::optional<keylume::channel::Request> request_;
};

TEST_F(CtlTest, HandsTheCommandToARunningWindowAndPrintsItsAnswer) {
    UseData("bound");
    const std::string led = ReadText(data() / "ledeffect.xml");
    {
        // The reply carries an exit code and the two streams. The program must exit with that code
        // and print both streams as given, without acting itself.
        FakeWindow window(dir_ / "run", keylume::channel::EncodeReply({3, "what the window did\n",
                                                                       "keylumectl: a notice\n"}));
        ASSERT_TRUE(window.Bound());
        EXPECT_EQ(Ctl({"--json", "effect", "涟漪", "--brightness", "3"}), 3);
        EXPECT_EQ(out(), "what the window did\n");
        EXPECT_EQ(err(), "keylumectl: a notice\n");
        ASSERT_TRUE(window.Request().has_value());
        // The window receives the whole argument list, fixed options included. It also receives
        // the data folder and the program's working folder, inherited from the test through
        // std::system.
        const std::vector<std::string> args = {
            "--simulate", "--data-dir", data().string(), "--trace",      trace().string(),
            "--json",     "effect",     "涟漪",          "--brightness", "3"};
        EXPECT_EQ(window.Request()->args, args);
        EXPECT_EQ(window.Request()->dataDir, data().string());
        EXPECT_EQ(window.Request()->folder, fs::current_path().string());
    }
    // An owner that takes the command but gives no answer that can be read: nothing is done
    // here, since the owner may have done it.
    struct Silent {
        std::string answer;
        const char* problem;
    };
    // The silent owners answer with nothing, with plain text, or with a request frame where a
    // reply belongs. Each must make the program exit with kOwnerSilent, name the reason and change
    // nothing.
    for (const Silent& s :
         {Silent{"", "its answer broke off"},
          Silent{"ok\n", "its answer could not be read (not a keylumectl message)"},
          Silent{keylume::channel::EncodeRequest({"/", "", {"status"}}),
                 "a request where a reply was expected"}}) {
        FakeWindow window(dir_ / "run", s.answer);
        ASSERT_TRUE(window.Bound());
        EXPECT_EQ(Ctl({"effect", "5"}), kOwnerSilent);
        EXPECT_EQ(
            err().rfind("keylumectl: a Keylume program owns the keyboard but did not answer: ", 0),
            0u)
            << err();
        EXPECT_NE(err().find(s.problem), std::string::npos) << err();
        EXPECT_NE(err().find("; nothing was changed\n"), std::string::npos) << err();
        EXPECT_EQ(out(), "");
    }
    // Across all three cases no report reached the keyboard, and the effect store kept its bytes.
    EXPECT_TRUE(!fs::exists(trace()) || HidLines(trace()).empty());
    EXPECT_EQ(ReadText(data() / "ledeffect.xml"), led);

    // The socket file a window left when it died, and nobody holds the lock: keylumectl acts
    // itself.
    ASSERT_TRUE(fs::exists(dir_ / "run/keylume-Keylume.Instance.7f3a91c2.sock"));
    // The last FakeWindow closed its socket and lock but left the socket file behind; with no lock
    // held, the program acts on its own.
    EXPECT_EQ(Ctl({"effect", "5"}), kDone) << err();
}

TEST_F(CtlTest, TheInstanceLockNotTheSocketDecidesWhoActs) {
    UseData("bound");
    const std::string led = ReadText(data() / "ledeffect.xml");
    {
        // Something answers on the socket without the lock: it is not the owner and is not asked.
        FakeWindow impostor(dir_ / "run", keylume::channel::EncodeReply({0, "taken\n", ""}), false);
        // The impostor listens without the lock, so the program acts itself and prints its own
        // result. Request() then finds no request, because Finish woke the impostor's accept.
        ASSERT_TRUE(impostor.Bound());
        EXPECT_EQ(Ctl({"effect", "5"}), kDone) << err();
        EXPECT_EQ(out().rfind("effect 5 Ripple", 0), 0u) << out();
        EXPECT_FALSE(impostor.Request().has_value());
    }
    // The impostor case changed the effect store; its earlier bytes are put back so the later
    // check can compare against them.
    WriteText(data() / "ledeffect.xml", led);
    // The lock held and nothing listens (the owner is starting, or stuck): nothing is done.
    const int lock = ::open((dir_ / "run/keylume-Keylume.Instance.7f3a91c2.lock").c_str(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The test holds the lock itself, and flock locks conflict across processes, so the child
    // program sees an owner. The socket is removed next so that nothing answers.
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    ::unlink((dir_ / "run/keylume-Keylume.Instance.7f3a91c2.sock").c_str());
    EXPECT_EQ(Ctl({"bindings", "remove", "A"}), kOwnerSilent);
    EXPECT_EQ(err(),
              "keylumectl: a Keylume program owns the keyboard but did not answer: nothing listens "
              "on its channel; nothing was changed\n");
    ::close(lock);
    EXPECT_EQ(ReadText(data() / "ledeffect.xml"), led);
    // record.xml must still match the bound source data, so the refused remove never wrote it.
    EXPECT_EQ(ReadText(data() / "record.xml"),
              ReadText(kSource / "tests/e2e/data/bound/record.xml"));
}

// Effects and side-light modes are named as the window names them (the table is checked against
// the layout and the language files where it is kept), by number, in any case or in Chinese.
TEST(CtlNames, FindTheModeByNumberOrName) {
    struct Case {
        std::vector<std::string> args;
        int mode;  // -1: refused
    };
    // mode -1 marks a line that ParseCommandLine refuses; the other values are the mode it picks.
    // Effect numbers stop at 20 and side-light numbers below 12, names match in any case, and 涟漪
    // reaches the same effect 5 as rIpPlE.
    const Case cases[] = {{{"effect", "20"}, 20},        {{"effect", "-1"}, -1},
                          {{"effect", "21"}, -1},        {{"effect", "rIpPlE"}, 5},
                          {{"effect", "涟漪"}, 5},       {{"side", "关闭侧灯"}, 11},
                          {{"side", "Steady Green"}, 4}, {{"side", "12"}, -1}};
    for (const Case& c : cases) {
        std::string error;
        // Parses in this process, with no keyboard or stores involved; a mismatch prints the
        // second argument and the error text.
        const auto line = commands::ParseCommandLine(c.args, error);
        EXPECT_EQ(line ? line->command.mode : -1, c.mode) << c.args[1] << ": " << error;
    }
}

}  // namespace
}  // namespace keylume::ctl
