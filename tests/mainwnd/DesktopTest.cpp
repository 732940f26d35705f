// The main window's place on a Linux desktop: a keyboard the user may not open yet, starting with
// the session, and a minimise button that promises the tray only where there is one.
#include <QHelpEvent>
#include <QMenu>

#include "MainDlgFixture.h"
#include "app/ScreenFit.h"
#include "app/SimulatorPanel.h"
#include "mainwnd/SessionAutostart.h"
#include "ui/Menu.h"
#include "ui/ShellNotifyIcon.h"

namespace keylume::test {
namespace {

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

const QString kMayNotOpen =
    "Warning: The keyboard is attached, but you may not open it: its device files are not yet set "
    "up for you. A one-time set-up with administrator rights fixes this.";

struct AccessCase {
    const char* name;
    bool offered;       // the program has a set-up to offer
    bool setUpRuns;     // the user agrees and the set-up runs
    bool setUpUnlocks;  // after it the keyboard may be opened
    bool windowGoesOn;
    std::vector<QString> boxes;
};

class KeyboardAccess : public MainDlgTest, public ::testing::WithParamInterface<AccessCase> {};

// An attached keyboard that may not be opened is told as such, never as a missing one, and the
// set-up is offered; the window goes on only when the keyboard opens afterwards.
TEST_P(KeyboardAccess, AttachedButLockedKeyboardOffersTheSetUp) {
    const AccessCase& c = GetParam();
    int setUps = 0;
    beforeInit_ = [&](CMainDlg& main) {
        platform_->bus.locked = true;
        if (c.offered)
            main.SetKeyboardAccessSetUp([&] {
                ++setUps;
                if (c.setUpUnlocks)
                    platform_->bus.locked = false;
                return c.setUpRuns;
            });
    };
    Start();
    EXPECT_EQ(main_->IsWindow(), c.windowGoesOn);
    EXPECT_EQ(boxes_, c.boxes);
    EXPECT_EQ(setUps, c.offered ? 1 : 0);
    EXPECT_EQ(main_->ThreadsStarted(), c.windowGoesOn);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyboardAccess,
    ::testing::Values(
        AccessCase{"NothingToOffer", false, false, false, false, {kMayNotOpen}},
        AccessCase{"Declined", true, false, false, false, {kMayNotOpen}},
        AccessCase{"SetUpOpensIt", true, true, true, true, {kMayNotOpen}},
        AccessCase{"StillLocked",
                   true,
                   true,
                   false,
                   false,
                   {kMayNotOpen,
                    "Warning: The keyboard still may not be opened after the set-up. Unplug it "
                    "and plug it in again, then start Keylume again."}}),
    [](const auto& param) { return std::string(param.param.name); });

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

// A window too large for the screen at the desktop's scale is drawn smaller, just enough to fit,
// but never below half a device pixel per logical one.
TEST(ScreenFit, ShrinksJustEnoughToFit) {
    struct Case {
        QSize available;
        QSize needed;
        double dpr;
        double shrink;
    };
    for (const Case& c : {
             Case{{960, 540}, {1000, 660}, 2.0, 0.81},   // 200% on 1920x1080
             Case{{1280, 720}, {1000, 660}, 1.5, 1.0},   // 150% on 1920x1080: fits
             Case{{1000, 660}, {1000, 660}, 1.0, 1.0},   // exactly
             Case{{1366, 600}, {1000, 660}, 1.0, 0.90},  // a short screen, width to spare
             Case{{200, 100}, {1000, 660}, 2.0, 0.25},   // the floor at 200%
             Case{{200, 100}, {1000, 660}, 1.0, 0.5},    // the floor at 100%
             Case{{960, 540}, QSize(), 2.0, 1.0},        // no layout size: nothing changes
         }) {
        const double shrink = ShrinkToFit(c.available, c.needed, c.dpr);
        EXPECT_DOUBLE_EQ(shrink, c.shrink) << c.available.width() << "x" << c.available.height();
        if (shrink > 0.5 / c.dpr && c.needed.isValid()) {
            EXPECT_LE(c.needed.width() * shrink, c.available.width());
            EXPECT_LE(c.needed.height() * shrink, c.available.height());
        }
    }
    EXPECT_FALSE(LayoutFileSize("/nonexistent/layout.xml").isValid());
}

// The simulator panel goes beside the main window, or where it leaves the window's title bar and
// footer free, and on the screen.
TEST(SimulatorPanelPlace, BesideOrClearOfTheTitleAndFooter) {
    struct Case {
        QRect main;
        QSize panel;
        QRect area;
        QPoint at;
    };
    for (const Case& c : {
             Case{{100, 50, 1000, 660}, {400, 300}, {0, 0, 1920, 1080}, {1111, 50}},
             // 200% on 1920x1080, the window drawn smaller: at the right edge, mid-height.
             Case{{149, 5, 1620, 1069}, {680, 421}, {0, 0, 1920, 1080}, {1240, 329}},
             // Larger than the screen: its top left corner stays on it.
             Case{{0, 0, 800, 600}, {900, 700}, {0, 0, 800, 600}, {0, 0}},
         }) {
        EXPECT_EQ(SimulatorPanel::PlaceBeside(c.main, c.panel, c.area), c.at)
            << c.main.x() << "," << c.main.y();
    }
}

// The minimise button's tip follows the tray as it is when the tip is about to show.
TEST_F(MainDlgTest, MinimiseTipPromisesTheTrayOnlyWhereThereIsOne) {
    Start();
    ui::SWindow* button = main_->FindChildByName("btn_min");
    ASSERT_NE(button, nullptr);
    for (const bool tray : {false, true, false}) {
        ui::OverrideSystemTrayAvailable(tray);
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(button, &help);
        EXPECT_EQ(button->toolTip(), tray ? "Minimise to tray" : "Minimise") << "tray " << tray;
    }
    ui::OverrideSystemTrayAvailable(std::nullopt);
}

}  // namespace
}  // namespace keylume::test
