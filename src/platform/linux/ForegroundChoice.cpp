/*
 * Chooses how the program learns the application in front, from WAYLAND_DISPLAY, DISPLAY and
 * XDG_CURRENT_DESKTOP. The compositor's own Wayland window list comes first. If the compositor
 * does not offer one, a KDE or GNOME session gets the session-bus reporter instead. Otherwise, or
 * on other Wayland failures, X11 is tried when DISPLAY is set. ChooseForegroundWatcher receives
 * its connectors as functions, and MakeForegroundWatcher supplies the real ones and reads the
 * environment.
 */
#include "platform/linux/ForegroundChoice.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/linux/DesktopReporters.h"
#include "platform/linux/FocusBusSource.h"
#include "platform/linux/WlrForegroundSource.h"
#include "platform/linux/X11ForegroundSource.h"

namespace keylume::platform {

namespace {

std::optional<ReportingDesktop> Reporting(const std::string& desktop) {
    // KDE is checked first, so a list naming both desktops chooses KDE.
    if (DesktopListNames(desktop, "KDE"))
        return ReportingDesktop::kKde;
    if (DesktopListNames(desktop, "GNOME"))
        return ReportingDesktop::kGnome;
    return std::nullopt;
}

std::string WithoutWindowList(const std::string& desktop) {
    const std::string which = desktop.empty() ? "this Wayland compositor" : desktop + " on Wayland";
    return "not available on this desktop: " + which +
           " does not tell other programs which "
           "window is in front";
}

ForegroundWatcherChoice Watching(std::unique_ptr<ForegroundSource> source) {
    ForegroundWatcherChoice choice;
    choice.watcher = std::make_unique<ForegroundWatcherThread>(std::move(source));
    return choice;
}

ForegroundWatcherChoice None(std::string why) {
    ForegroundWatcherChoice choice;
    choice.whyNone = std::move(why);
    return choice;
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable reads the same as one set to empty.
    return value != nullptr ? value : "";
}

}  // namespace

// Each colon-separated entry must equal desktop in full. For "ubuntu:GNOME" and "GNOME", "ubuntu"
// fails, remove_prefix(7) leaves "GNOME", which matches. When there is no colon, substr(0, npos)
// compares the whole remainder, and an empty list never matches.
bool DesktopListNames(std::string_view list, std::string_view desktop) {
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        if (list.substr(0, colon) == desktop)
            return true;
        if (colon == std::string_view::npos)
            break;
        list.remove_prefix(colon + 1);
    }
    return false;
}

ForegroundWatcherChoice ChooseForegroundWatcher(const SessionNames& session,
                                                const ForegroundConnectors& connect) {
    std::string waylandProblem;
    if (!session.waylandDisplay.empty()) {
        // The connector overwrites this with the reason it returned nothing.
        WaylandWindowList outcome = WaylandWindowList::kNoDisplay;
        if (auto source = connect.wayland(outcome, waylandProblem))
            return Watching(std::move(source));
        // Only a compositor without the window list leads to the bus reporter. A failure there
        // ends the choice without trying X11, while other Wayland failures fall through with
        // waylandProblem kept.
        if (outcome == WaylandWindowList::kNotOffered) {
            const std::optional<ReportingDesktop> reporting = Reporting(session.desktop);
            if (!reporting)
                return None(WithoutWindowList(session.desktop));
            std::string problem;
            if (auto source = connect.desktopBus(*reporting, problem))
                return Watching(std::move(source));
            return None(problem);
        }
    }
    if (!session.x11Display.empty()) {
        std::string problem;
        if (auto source = connect.x11(problem))
            return Watching(std::move(source));
        // Both reasons are given, the Wayland one first, for example "…; …".
        return None(waylandProblem.empty() ? problem : waylandProblem + "; " + problem);
    }
    if (!waylandProblem.empty())
        return None(waylandProblem);
    return None("no window system to ask: neither WAYLAND_DISPLAY nor DISPLAY is set");
}

ForegroundWatcherChoice MakeForegroundWatcher() {
    ForegroundConnectors connect;
    connect.wayland = [](WaylandWindowList& outcome,
                         std::string& problem) -> std::unique_ptr<ForegroundSource> {
        return WlrForegroundSource::Connect(outcome, problem);
    };
    connect.x11 = [](std::string& problem) -> std::unique_ptr<ForegroundSource> {
        return X11ForegroundSource::Connect(problem);
    };
    connect.desktopBus = [](ReportingDesktop desktop,
                            std::string& problem) -> std::unique_ptr<ForegroundSource> {
        std::unique_ptr<DesktopReporter> reporter;
        // The path may be empty when the script file is not found; Install then refuses with a
        // message naming kKWinScriptFile.
        if (desktop == ReportingDesktop::kKde)
            reporter = std::make_unique<KWinFocusScript>(FindShippedFile(kKWinScriptFile));
        else
            reporter = std::make_unique<GnomeFocusExtension>();
        return FocusBusSource::Connect(std::move(reporter), problem);
    };
    return ChooseForegroundWatcher(
        {Variable("WAYLAND_DISPLAY"), Variable("DISPLAY"), Variable("XDG_CURRENT_DESKTOP")},
        connect);
}

}  // namespace keylume::platform
