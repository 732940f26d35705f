// Starting with the session on a Linux desktop: the XDG autostart entry the "more" menu adds and
// removes.
#include <QMenu>

#include <fstream>

#include "MainDlgFixture.h"
#include "mainwnd/SessionAutostart.h"
#include "ui/Menu.h"

namespace keylume::test {
namespace {

class SessionAutostartTest : public MainDlgTest {
  protected:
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
    fs::path Entry() const { return config_ / "autostart" / SessionAutostart::kFileName; }
    void Toggle() {
        ui::EventArgs e;
        e.type = ui::EventType::Command;
        e.name = "autostart";
        EXPECT_TRUE(main_->OnControlEvent(e));
    }
    // The check mark the "more" menu shows for the entry right now.
    bool MenuChecked() {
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
    std::ofstream(config_ / "autostart" / "keylume-mine.desktop") << mine;

    EXPECT_FALSE(MenuChecked());
    Toggle();
    ASSERT_TRUE(fs::exists(Entry()));
    const std::string text = Slurp(Entry());
    EXPECT_NE(text.find("\nExec="), std::string::npos) << text;
    EXPECT_NE(text.find(" -hid\n"), std::string::npos) << text;
    EXPECT_TRUE(MenuChecked());
    // Written whole, through a temporary file that does not stay.
    EXPECT_EQ(std::distance(fs::directory_iterator(config_ / "autostart"), {}), 2);

    Toggle();
    EXPECT_FALSE(fs::exists(Entry()));
    EXPECT_FALSE(MenuChecked());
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
    EXPECT_EQ(Slurp(config_), "not a folder");

    // Something of the entry's name that cannot be removed (a folder with a file in it) stays
    // as it is, and the user is told.
    fs::remove(config_);
    fs::create_directories(Entry());
    std::ofstream(Entry() / "kept") << "kept";
    Toggle();
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_TRUE(boxes_[1].startsWith(
        "Warning: Keylume could not be kept from starting with the session.\n\n"))
        << boxes_[1].toStdString();
    EXPECT_EQ(Slurp(Entry() / "kept"), "kept");
}

TEST(SessionAutostartEntry, ExecQuotesThePathAsDesktopEntriesWant) {
    struct Case {
        const char* path;
        const char* exec;
    };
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
    EXPECT_EQ(SessionAutostart("/c", "/p").EntryPath(),
              fs::path("/c/autostart/org.keylume.Keylume.desktop"));
}

TEST(SessionAutostartEntry, ConfigHomeIgnoresARelativeXdgConfigHome) {
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", "/home/u");
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(SessionAutostart::ConfigHome(), fs::path("/home/u/.config"));
    qputenv("XDG_CONFIG_HOME", "/elsewhere");
    EXPECT_EQ(SessionAutostart::ConfigHome(), fs::path("/elsewhere"));
    qputenv("XDG_CONFIG_HOME", savedXdg);
    qputenv("HOME", savedHome);
}

}  // namespace
}  // namespace keylume::test
