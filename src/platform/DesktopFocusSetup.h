#pragma once

#include <string>

namespace keylume::platform {

// Whether the desktop's own piece that tells us the window in front is in place. Only GNOME on
// Wayland asks something of the user: our Shell extension has to be enabled once. X11, wlroots
// compositors and Windows need nothing; on KDE Plasma the program loads its KWin script itself.
enum class FocusReporterState {
    kNothingToDo,   // this desktop needs nothing from the user
    kEnabled,       // GNOME: the extension is enabled and running
    kDisabled,      // GNOME: installed but not enabled (or all extensions are switched off)
    kNotLoaded,     // GNOME: installed after GNOME Shell started; it is seen after a new login
    kNotInstalled,  // GNOME: the extension is in none of GNOME Shell's extension folders
    kFailed,        // GNOME: GNOME Shell could not run it (`detail` has its words)
    kUnknown,       // GNOME: neither GNOME Shell nor its settings could be asked
};

struct FocusReporterStatus {
    FocusReporterState state = FocusReporterState::kNothingToDo;
    std::string extension;      // the extension's uuid, on GNOME
    std::string enableCommand;  // the command a user runs to enable it, while it is not enabled
    bool canEnable = false;     // EnableFocusReporter can do it here (GNOME Shell answers)
    std::string detail;         // GNOME Shell's own words about a failure, else empty
};

// Asks GNOME Shell over the session bus (org.gnome.Shell.Extensions) about our extension, or,
// when the shell does not answer, its settings (`gsettings get org.gnome.shell
// enabled-extensions`). Elsewhere answers kNothingToDo at once.
// Threads: any; it makes a few round trips on the session bus (or runs gsettings): call it off
// the UI thread, or accept a short wait.
FocusReporterStatus QueryFocusReporter();

// Enables our extension through GNOME Shell (and switches extensions on if they are off). False,
// with the problem in words, where the shell does not answer or refuses.
// Threads: as QueryFocusReporter.
bool EnableFocusReporter(std::string& problem);

}  // namespace keylume::platform
