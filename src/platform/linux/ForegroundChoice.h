#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ForegroundApps.h"
#include "platform/ForegroundWatcherThread.h"
#include "platform/linux/WlrForegroundSource.h"

namespace keylume::platform {

// What decides the watcher on Linux: the session's variables.
struct SessionNames {
    std::string waylandDisplay;  // $WAYLAND_DISPLAY
    std::string x11Display;      // $DISPLAY
    std::string desktop;         // $XDG_CURRENT_DESKTOP ("GNOME", "ubuntu:GNOME", "KDE", "sway")
};

// Whether the colon-separated desktop list ($XDG_CURRENT_DESKTOP) names `desktop`.
bool DesktopListNames(std::string_view list, std::string_view desktop);

// The desktops whose compositor reports the window in front from inside, over the session bus.
enum class ReportingDesktop { kKde, kGnome };

// The connections the choice tries, each only when its variable is set; real ones in
// MakeForegroundWatcher, stand-ins in tests.
struct ForegroundConnectors {
    // Null unless the list is offered; `problem` in words when there is no connection.
    std::function<std::unique_ptr<ForegroundSource>(WaylandWindowList& outcome,
                                                    std::string& problem)>
        wayland;
    std::function<std::unique_ptr<ForegroundSource>(std::string& problem)> x11;
    // The session bus, for KDE Plasma and GNOME on Wayland: null, with `problem`, when the bus
    // cannot be reached or another process holds our name.
    std::function<std::unique_ptr<ForegroundSource>(ReportingDesktop desktop, std::string& problem)>
        desktopBus;
};

// A Wayland session is asked first; X11 only when there is none or it cannot be reached. A
// Wayland compositor without the window list never falls back to X11: Xwayland sees only the
// X programs, so it would report the wrong application for every Wayland window. KDE Plasma and
// GNOME on Wayland (by $XDG_CURRENT_DESKTOP) are watched through the session bus instead.
ForegroundWatcherChoice ChooseForegroundWatcher(const SessionNames& session,
                                                const ForegroundConnectors& connect);

}  // namespace keylume::platform
