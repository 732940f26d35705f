// Starting with the session on a Linux desktop: the XDG autostart entry the "more" menu adds and
// removes.
#include <QMenu>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "MainDlgFixture.h"
#include "mainwnd/SessionAutostart.h"
#include "mainwnd/SessionStart.h"
#include "ui/Menu.h"

namespace keylume::test {
namespace {

class SessionAutostartTest : public MainDlgTest {
  protected:
    // The entry is written under the test's own folder, and the earlier value is kept in saved_
    // for TearDown.
    void SetUp() override {
        MainDlgTest::SetUp();
        config_ = data_ / "config";
        saved_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_.string()));
    }
    void TearDown() override {
        qputenv("XDG_CONFIG_HOME", saved_);
        MainDlgTest::TearDown();
    }
    // The path SessionAutostart writes its entry to, under the config folder set in SetUp.
    fs::path Entry() const { return config_ / "autostart" / SessionAutostart::kFileName; }
    // Sends the same command event the "autostart" menu item sends. The event must be handled.
    void Toggle() {
        ui::EventArgs e;
        e.type = ui::EventType::Command;
        e.name = "autostart";
        EXPECT_TRUE(main_->OnControlEvent(e));
    }
    // The check mark the "more" menu shows for the entry right now.
    bool MenuChecked() {
        // The menu is built afresh from menu_more each time, so the check mark reflects the file
        // as it is now.
        auto doc = app_->LoadXml("smenuex:menu_more");
        std::unique_ptr<QMenu> menu(ui::BuildMenu(*doc, nullptr, main_.get()));
        for (QAction* action : menu->actions()) {
            if (action->objectName() == "autostart") {
                EXPECT_TRUE(action->isCheckable());
                return action->isChecked();
            }
        }
        ADD_FAILURE() << "no autostart entry in the menu";
        return false;
    }

    fs::path config_;
    QByteArray saved_;
};

TEST_F(SessionAutostartTest, MenuEntryAddsAndRemovesOnlyItsOwnEntry) {
    Start();
    // The user's own entry for the program, under another name, is never touched.
    fs::create_directories(config_ / "autostart");
    const std::string mine = "[Desktop Entry]\nType=Application\nExec=keylume --my-way\n";
    // A file of the user's own, which the test checks is never touched.
    std::ofstream(config_ / "autostart" / "keylume-mine.desktop") << mine;

    EXPECT_FALSE(MenuChecked());
    Toggle();
    ASSERT_TRUE(fs::exists(Entry()));
    const std::string text = Slurp(Entry());
    EXPECT_NE(text.find("\nExec="), std::string::npos) << text;
    // The Exec line must end with the -hid argument.
    EXPECT_NE(text.find(" -hid\n"), std::string::npos) << text;
    EXPECT_TRUE(MenuChecked());
    // Written whole, through a temporary file that does not stay.
    EXPECT_EQ(std::distance(fs::directory_iterator(config_ / "autostart"), {}), 2);

    Toggle();
    EXPECT_FALSE(fs::exists(Entry()));
    EXPECT_FALSE(MenuChecked());
    // The user's file must be unchanged byte for byte.
    EXPECT_EQ(Slurp(config_ / "autostart" / "keylume-mine.desktop"), mine);
    EXPECT_TRUE(boxes_.empty());

    // An entry switched off by the desktop counts as absent; switching on rewrites it.
    std::ofstream(Entry()) << "[Desktop Entry]\nExec=x -hid\nHidden=true\n";
    EXPECT_FALSE(MenuChecked());
    Toggle();
    EXPECT_EQ(Slurp(Entry()).find("Hidden=true"), std::string::npos);
    EXPECT_TRUE(MenuChecked());
}

TEST_F(SessionAutostartTest, FailuresAreToldInWordsAndChangeNothing) {
    Start();
    // No folder can be made where a file has its name.
    std::ofstream(config_.string()) << "not a folder";
    Toggle();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(
        boxes_[0].startsWith("Warning: Keylume could not be set to start with the session.\n\n" +
                             QString::fromStdString((config_ / "autostart").string()) + ": "))
        << boxes_[0].toStdString();
    // The file standing in the folder's place is left as it was.
    EXPECT_EQ(Slurp(config_), "not a folder");

    // A folder of the entry's name is not an entry: turning the option on leaves the folder and
    // what is in it as they are, and the user is told.
    fs::remove(config_);
    // A folder stands at the entry's path, with a file inside it.
    fs::create_directories(Entry());
    std::ofstream(Entry() / "kept") << "kept";
    Toggle();
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_TRUE(
        boxes_[1].startsWith("Warning: Keylume could not be set to start with the session."))
        << boxes_[1].toStdString();
    EXPECT_TRUE(boxes_[1].endsWith("a folder has this name; it was left as it is"))
        << boxes_[1].toStdString();
    EXPECT_EQ(Slurp(Entry() / "kept"), "kept");
}

// Whatever takes the entry's place, looking at it never blocks or reads without end, turning it on
// never writes through a link into another file, and a folder is told, never removed.
TEST(SessionAutostartEntry, HostileThingsInTheEntrysPlace) {
    QTemporaryDir temp;
    const fs::path config = temp.path().toStdString();
    // Built straight from a config folder and a program path, with no window involved.
    const SessionAutostart autostart(config, "/usr/bin/keylume");
    const fs::path entry = autostart.EntryPath();
    const fs::path usersFile = config / "notes.txt";
    struct Case {
        const char* name;
        std::function<void()> make;
        bool turnsOn;  // false: the thing is the user's and stays, the failure is told
    };
    // A pipe would block a reader with no writer. /dev/zero never ends. A link to the user's file
    // must not be written through. When turnsOn is true the thing must be replaced by a regular
    // file; when it is false, both on and off fail and the folder stays.
    const Case cases[] = {
        {"named pipe", [&] { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); }, true},
        {"link to a device", [&] { fs::create_symlink("/dev/zero", entry); }, true},
        {"link to a file of the user's", [&] { fs::create_symlink(usersFile, entry); }, true},
        {"empty folder", [&] { fs::create_directories(entry); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty config folder that holds only the user's file.
        fs::remove_all(config);
        fs::create_directories(entry.parent_path());
        std::ofstream(usersFile) << "the user's own";
        c.make();
        const auto start = std::chrono::steady_clock::now();
        // None of them is an entry that starts the program.
        EXPECT_FALSE(autostart.IsEnabled());
        std::string error;
        EXPECT_EQ(autostart.SetEnabled(true, error), c.turnsOn) << error;
        // The two second bound covers both IsEnabled and SetEnabled, so a blocked open or an
        // endless read fails here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(Slurp(usersFile), "the user's own");
        if (c.turnsOn) {
            // symlink_status does not follow links, so this checks that the path itself is now a
            // regular file and no longer a link.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry)));
            EXPECT_TRUE(autostart.IsEnabled());
            EXPECT_TRUE(autostart.SetEnabled(false, error)) << error;
            // After switching off, nothing at all is left at the path, not even a dangling link.
            EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));
        } else {
            EXPECT_NE(error.find("a folder has this name"), std::string::npos) << error;
            EXPECT_FALSE(autostart.IsEnabled());
            EXPECT_FALSE(autostart.SetEnabled(false, error));
            EXPECT_TRUE(fs::is_directory(entry));
        }
    }
}

TEST(SessionAutostartEntry, ExecQuotesThePathAsDesktopEntriesWant) {
    struct Case {
        const char* path;
        const char* exec;
    };
    // A plain path stays unquoted. A space makes the path quoted. A $ is quoted with a backslash,
    // and the entry's own escaping doubles that backslash, giving two before $. A backslash in the
    // path becomes four. A % is doubled without quoting.
    for (const Case& c : {
             Case{"/usr/bin/keylume", "Exec=/usr/bin/keylume -hid\n"},
             Case{"/opt/my tools/keylume", "Exec=\"/opt/my tools/keylume\" -hid\n"},
             Case{"/home/a$b/keylume", "Exec=\"/home/a\\\\$b/keylume\" -hid\n"},
             Case{"/x\\y/keylume", "Exec=\"/x\\\\\\\\y/keylume\" -hid\n"},
             Case{"/100%/keylume", "Exec=/100%%/keylume -hid\n"},
         }) {
        const std::string text = SessionAutostart("/c", c.path).EntryText();
        EXPECT_NE(text.find(c.exec), std::string::npos) << c.path << "\n" << text;
    }
    // The entry always sits at autostart/org.keylume.Keylume.desktop under the given config
    // folder.
    EXPECT_EQ(SessionAutostart("/c", "/p").EntryPath(),
              fs::path("/c/autostart/org.keylume.Keylume.desktop"));
}

TEST(SessionAutostartEntry, ConfigHomeIgnoresARelativeXdgConfigHome) {
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", "/home/u");
    // A relative XDG_CONFIG_HOME is ignored and HOME/.config is used; an absolute one is used as
    // it is.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(SessionAutostart::ConfigHome(), fs::path("/home/u/.config"));
    qputenv("XDG_CONFIG_HOME", "/elsewhere");
    EXPECT_EQ(SessionAutostart::ConfigHome(), fs::path("/elsewhere"));
    qputenv("XDG_CONFIG_HOME", savedXdg);
    qputenv("HOME", savedHome);
}

TEST(SessionStartChoice, TheServiceWhereItIsInstalled) {
    struct Case {
        const char* service;
        bool unit;
        bool manager;
        SessionStart expected;
    };
    // An empty service path gives the hidden window. The unit is used only when both the unit and
    // a user manager are there; otherwise the XDG entry starts the service.
    for (const Case& c : {
             Case{"", true, true, SessionStart::kHiddenWindow},
             Case{"/usr/bin/keylumed", true, true, SessionStart::kServiceUnit},
             // Without a user manager, or without the unit, the XDG entry starts the service.
             Case{"/usr/bin/keylumed", true, false, SessionStart::kServiceEntry},
             Case{"/usr/bin/keylumed", false, true, SessionStart::kServiceEntry},
         }) {
        EXPECT_EQ(ChooseSessionStart({c.service, c.unit, c.manager}), c.expected) << c.service;
    }
}

TEST(SessionStartChoice, ABuildTreeOrAFolderWithoutTheServiceOffersTheWindow) {
    const fs::path folder = fs::temp_directory_path() / "keylume-session-start-test";
    fs::remove_all(folder);
    fs::create_directories(folder / "uires");
    // keylumed next to a uires folder is not taken as the service.
    std::ofstream(folder / "keylumed") << "";
    EXPECT_TRUE(FindSessionStartFacts(folder).service.empty()) << "beside uires";
    fs::remove_all(folder / "uires");
    // Without uires, the keylumed in the folder is taken as the service.
    EXPECT_EQ(FindSessionStartFacts(folder).service, folder / "keylumed");
    fs::remove(folder / "keylumed");
    EXPECT_TRUE(FindSessionStartFacts(folder).service.empty()) << "no keylumed";
    fs::remove_all(folder);
}

TEST(SessionStartChoice, TheServiceEntryStartsKeylumedAndTurnsTheHiddenWindowOff) {
    const fs::path config = fs::temp_directory_path() / "keylume-session-start-config";
    fs::remove_all(config);
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.string()));
    const SessionAutostart window(config, "/usr/bin/keylume");
    std::string error;
    // The window's entry is turned on first, so the test can see that turning on the service entry
    // switches it off.
    ASSERT_TRUE(window.SetEnabled(true, error)) << error;
    // With no unit and no user manager, these facts choose kServiceEntry, as in the table above.
    const SessionStartSwitch start(SessionStartFacts{"/usr/bin/keylumed", false, false},
                                   "/usr/bin/keylume");
    ASSERT_EQ(start.Kind(), SessionStart::kServiceEntry);
    EXPECT_FALSE(start.IsEnabled());
    ASSERT_TRUE(start.SetEnabled(true, error)) << error;
    EXPECT_TRUE(start.IsEnabled());
    EXPECT_FALSE(window.IsEnabled()) << "both would start";
    std::ifstream in(config / "autostart" / SessionAutostart::kServiceFileName);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The service entry starts keylumed directly, with no arguments.
    EXPECT_NE(text.find("Exec=/usr/bin/keylumed\n"), std::string::npos) << text;
    EXPECT_NE(start.Describe().find("keylumed"), std::string::npos);
    ASSERT_TRUE(start.SetEnabled(false, error)) << error;
    EXPECT_FALSE(start.IsEnabled());
    // The earlier XDG_CONFIG_HOME is put back and the folder removed, so later tests see neither.
    qputenv("XDG_CONFIG_HOME", saved);
    fs::remove_all(config);
}

}  // namespace
}  // namespace keylume::test
