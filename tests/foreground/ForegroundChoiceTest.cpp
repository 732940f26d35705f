/*
 * Checks how ChooseForegroundWatcher picks a watcher from the session's names, using connectors
 * built per case from a table. The table gives what the Wayland probe finds, whether X answers,
 * and the bus's answer. Each connector appends its kind to `tried` and returns a NamedSource whose
 * Kind shows which connector made the chosen watcher. The test compares that kind, the reason
 * given when there is none, and the exact order of the tries.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/ForegroundChoice.h"

namespace keylume {
namespace {

using platform::ChooseForegroundWatcher;
using platform::ForegroundConnectors;
using platform::ForegroundReports;
using platform::ForegroundSource;
using platform::ReportingDesktop;
using platform::SessionNames;
using platform::WaylandWindowList;

// Carries only a kind for comparison; Watch and Wake do nothing, and no source is started in this
// test.
class NamedSource final : public ForegroundSource {
  public:
    explicit NamedSource(std::string kind) : kind_(std::move(kind)) {}
    std::string Kind() const override { return kind_; }
    std::optional<std::string> Watch(ForegroundReports&) override { return std::nullopt; }
    void Wake() override {}

  private:
    std::string kind_;
};

TEST(ForegroundChoice, TheSessionDecidesTheWatcherOrSaysWhyThereIsNone) {
    struct Case {
        const char* name;
        // The three strings in the cases are the Wayland display, the X display and the desktop
        // name.
        SessionNames session;
        WaylandWindowList wayland;  // what the Wayland connection finds, when tried
        bool x11Reachable;
        std::string watcher;  // the kind chosen, empty for none
        std::string whyNone;
        std::vector<std::string> tried;
        std::string busProblem = {};  // the session bus's answer: a source unless set
    };
    // Per the cases, GNOME and KDE on Wayland go to the desktop bus after the Wayland list is not
    // offered, even with X reachable. X is tried only after the Wayland display fails or when only
    // DISPLAY is set. The problems of failed tries are joined with "; ".
    const std::vector<Case> cases = {
        {"sway, with Xwayland beside it",
         {"wayland-1", ":0", "sway"},
         WaylandWindowList::kOffered,
         true,
         "wayland",
         "",
         {"wayland"}},
        {"GNOME on Wayland is told by its extension, never by Xwayland",
         {"wayland-0", ":0", "ubuntu:GNOME"},
         WaylandWindowList::kNotOffered,
         true,
         "gnome",
         "",
         {"wayland", "gnome"}},
        {"KDE Plasma on Wayland is told by its KWin script",
         {"wayland-0", ":1", "KDE"},
         WaylandWindowList::kNotOffered,
         true,
         "kde",
         "",
         {"wayland", "kde"}},
        {"KDE Plasma while another process holds the bus name",
         {"wayland-0", ":1", "KDE"},
         WaylandWindowList::kNotOffered,
         true,
         "",
         "name held",
         {"wayland", "kde"},
         "name held"},
        {"GNOME on X11 is an X display like any other",
         {"", ":0", "GNOME"},
         WaylandWindowList::kOffered,
         true,
         "x11",
         "",
         {"x11"}},
        {"another compositor without the window list",
         {"wayland-0", "", "weston"},
         WaylandWindowList::kNotOffered,
         true,
         "",
         "not available on this desktop: weston on Wayland does not tell other programs which "
         "window is in front",
         {"wayland"}},
        {"a stale WAYLAND_DISPLAY on an X session",
         {"wayland-9", ":0", ""},
         WaylandWindowList::kNoDisplay,
         true,
         "x11",
         "",
         {"wayland", "x11"}},
        {"neither display answers",
         {"wayland-9", ":5", ""},
         WaylandWindowList::kNoDisplay,
         false,
         "",
         "no wayland; no x11",
         {"wayland", "x11"}},
        {"X11 only", {"", ":0", "XFCE"}, WaylandWindowList::kOffered, true, "x11", "", {"x11"}},
        {"an X display that does not answer",
         {"", ":7", ""},
         WaylandWindowList::kOffered,
         false,
         "",
         "no x11",
         {"x11"}},
        {"no display at all",
         {"", "", ""},
         WaylandWindowList::kOffered,
         true,
         "",
         "no window system to ask: neither WAYLAND_DISPLAY nor DISPLAY is set",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> tried;
        ForegroundConnectors connect;
        // A problem is set only for kNoDisplay, so for kNotOffered the chooser writes its own
        // reason, such as the weston message.
        connect.wayland = [&](WaylandWindowList& outcome,
                              std::string& problem) -> std::unique_ptr<ForegroundSource> {
            tried.push_back("wayland");
            outcome = c.wayland;
            if (c.wayland == WaylandWindowList::kNoDisplay)
                problem = "no wayland";
            if (c.wayland != WaylandWindowList::kOffered)
                return nullptr;
            return std::make_unique<NamedSource>("wayland");
        };
        connect.x11 = [&](std::string& problem) -> std::unique_ptr<ForegroundSource> {
            tried.push_back("x11");
            if (!c.x11Reachable) {
                problem = "no x11";
                return nullptr;
            }
            return std::make_unique<NamedSource>("x11");
        };
        connect.desktopBus = [&](ReportingDesktop desktop,
                                 std::string& problem) -> std::unique_ptr<ForegroundSource> {
            // Any desktop other than kKde is recorded as "gnome".
            const std::string kind = desktop == ReportingDesktop::kKde ? "kde" : "gnome";
            tried.push_back(kind);
            if (!c.busProblem.empty()) {
                problem = c.busProblem;
                return nullptr;
            }
            return std::make_unique<NamedSource>(kind);
        };
        const auto choice = ChooseForegroundWatcher(c.session, connect);
        // An empty kind stands for no watcher, matching the cases that expect one with whyNone
        // set.
        EXPECT_EQ(choice.watcher ? choice.watcher->Kind() : "", c.watcher);
        EXPECT_EQ(choice.whyNone, c.whyNone);
        EXPECT_EQ(tried, c.tried);
    }
}

}  // namespace
}  // namespace keylume
