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

// The simulator panel covers nothing of the main window wherever there is room for both: beside
// it, beside it with the window moved, below it, or narrowed down. Only a screen too small for
// both has it cover the window, and then clear of its title bar and footer.
TEST(SimulatorPanelPlace, WhereItCoversNothingOfTheWindow) {
    struct Case {
        const char* name;
        QRect main;
        QRect area;
        QPoint mainAt;
        QRect panel;
        bool clear;
    };
    const QSize preferred(400, 300);
    const QSize narrowest(260, 340);
    for (const Case& c : {
             Case{"right of it",
                  {100, 50, 1000, 660},
                  {0, 0, 1920, 1080},
                  {100, 50},
                  {1112, 50, 400, 300},
                  true},
             Case{"left of it",
                  {700, 50, 1000, 660},
                  {0, 0, 1920, 1080},
                  {700, 50},
                  {288, 50, 400, 300},
                  true},
             Case{"beside it, the window moved",
                  {300, 170, 1000, 660},
                  {0, 0, 1600, 1000},
                  {94, 170},
                  {1106, 170, 400, 300},
                  true},
             Case{"below it",
                  {100, 0, 1000, 660},
                  {0, 0, 1200, 1000},
                  {100, 0},
                  {100, 672, 400, 300},
                  true},
             Case{"below it, the pair centred",
                  {100, 300, 1000, 660},
                  {0, 0, 1200, 1000},
                  {100, 14},
                  {100, 686, 400, 300},
                  true},
             Case{"narrowed beside it",
                  {140, 70, 1000, 660},
                  {0, 0, 1280, 800},
                  {0, 70},
                  {1012, 70, 268, 340},
                  true},
             // 200% on 1920x1080, the window drawn smaller: at the right edge, mid-height.
             Case{"no room",
                  {92, 3, 1000, 660},
                  {0, 0, 1185, 666},
                  {92, 3},
                  {785, 182, 400, 300},
                  false},
         }) {
        SCOPED_TRACE(c.name);
        const auto place = SimulatorPanel::Place(c.main, preferred, narrowest, c.area);
        EXPECT_EQ(place.main, c.mainAt);
        EXPECT_EQ(place.panel, c.panel);
        EXPECT_EQ(!QRect(place.main, c.main.size()).intersects(place.panel), c.clear);
        EXPECT_TRUE(c.area.contains(place.panel));
        EXPECT_TRUE(c.area.contains(QRect(place.main, c.main.size())));
    }
}

// The real panel beside the real window, centred on common screens at 100% and at 200% (where
// the program draws itself smaller to fit).
TEST(SimulatorPanelPlace, TheRealPanelLeavesTheWindowFreeOnCommonScreens) {
    const QSize layout = LayoutFileSize(KEYLUME_PROGRAM_DIR "/uires/layout/mainwnd.xml");
    ASSERT_TRUE(layout.isValid());
    SimulatedPlatform sim;
    SimulatorPanel panel(sim);
    struct Screen {
        QSize pixels;
        double scale;
    };
    for (const Screen& screen : {Screen{{1280, 800}, 1.0}, Screen{{1600, 1000}, 1.0},
                                 Screen{{1920, 1080}, 1.0}, Screen{{2560, 1440}, 2.0}}) {
        SCOPED_TRACE(std::to_string(screen.pixels.width()) + "x" +
                     std::to_string(screen.pixels.height()) + " at " +
                     std::to_string(screen.scale));
        const QSize atScale = screen.pixels / screen.scale;
        const double shrink = ShrinkToFit(atScale, layout, screen.scale);
        const QRect area(QPoint(0, 0), screen.pixels / (screen.scale * shrink));
        const QRect main(ui::SHostWnd::CenteredInside(area, layout), layout);
        const auto place =
            SimulatorPanel::Place(main, panel.PreferredSize(), panel.NarrowestSize(), area);
        const QRect moved(place.main, layout);
        EXPECT_FALSE(moved.intersects(place.panel)) << place.panel.x() << "," << place.panel.y();
        EXPECT_TRUE(area.contains(moved));
        EXPECT_TRUE(area.contains(place.panel));
        EXPECT_GE(place.panel.width(), panel.NarrowestSize().width());
        EXPECT_GE(place.panel.height(), panel.NarrowestSize().height());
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
