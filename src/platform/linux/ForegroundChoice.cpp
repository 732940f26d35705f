#include "platform/linux/ForegroundChoice.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/linux/WlrForegroundSource.h"
#include "platform/linux/X11ForegroundSource.h"

namespace keylume::platform {

namespace {

// Whether the colon-separated desktop list names `desktop`.
bool Names(std::string_view list, std::string_view desktop) {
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

std::string WithoutWindowList(const std::string& desktop) {
    if (Names(desktop, "GNOME"))
        return "not available on this desktop yet (GNOME on Wayland)";
    if (Names(desktop, "KDE"))
        return "not available on this desktop yet (KDE Plasma on Wayland)";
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
    return value != nullptr ? value : "";
}

}  // namespace

ForegroundWatcherChoice ChooseForegroundWatcher(const SessionNames& session,
                                                const ForegroundConnectors& connect) {
    std::string waylandProblem;
    if (!session.waylandDisplay.empty()) {
        WaylandWindowList outcome = WaylandWindowList::kNoDisplay;
        if (auto source = connect.wayland(outcome, waylandProblem))
            return Watching(std::move(source));
        if (outcome == WaylandWindowList::kNotOffered)
            return None(WithoutWindowList(session.desktop));
    }
    if (!session.x11Display.empty()) {
        std::string problem;
        if (auto source = connect.x11(problem))
            return Watching(std::move(source));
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
    return ChooseForegroundWatcher(
        {Variable("WAYLAND_DISPLAY"), Variable("DISPLAY"), Variable("XDG_CURRENT_DESKTOP")},
        connect);
}

}  // namespace keylume::platform
