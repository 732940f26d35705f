// The main window's place on a desktop: a keyboard the user may not open yet, a window that fits
// its screen, and a minimise button that promises the tray only where there is one.
#include <QHelpEvent>
#include <QMenu>

#include "MainDlgFixture.h"
#include "app/ScreenFit.h"
#include "app/SimulatorPanel.h"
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
