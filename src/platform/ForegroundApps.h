#pragma once

#include <functional>
#include <memory>
#include <string>

namespace keylume::platform {

// The application whose window is in front, as the window system names it. Every field is UTF-8
// and empty where the system does not say.
struct ForegroundApp {
    std::string appId;        // Wayland app id ("foot", "org.gnome.Nautilus")
    std::string windowClass;  // X11 WM_CLASS class ("XTerm"); on Windows the window class name
    std::string instance;     // X11 WM_CLASS instance ("xterm")
    std::string executable;   // the program file's name ("xterm", "notepad.exe"), where the
                              // system says which process owns the window

    bool operator==(const ForegroundApp&) const = default;
};

// What a watcher tells its owner, on the watcher's own thread.
struct ForegroundListener {
    // The application in front: once as soon as the watcher has started, then at every change
    // (never twice the same in a row). All fields empty: no window is in front, or the window
    // system does not say which (an X server without a window manager). Nothing in front is
    // reported only once it has lasted 150 ms, so a switch between two windows, which window
    // managers make through a moment without an active window, is one report.
    std::function<void(const ForegroundApp&)> changed;
    // The watcher has ended on its own: the window system went away or stopped the list. `why`
    // is in words, for the user. Called at most once, never after Stop. It runs on the
    // watcher's thread too: hand it to the owner's thread before destroying the watcher.
    std::function<void(const std::string& why)> ended;
};

// Port: watches which application is in front (X11, wlroots compositors, KDE Plasma and GNOME on
// Wayland, Windows).
//
// Who calls it: the owner (the session) makes one with MakeForegroundWatcher, calls Start once,
// and Stop when it no longer wants to hear; to watch again it makes a new watcher.
// Threads: Start and Stop from any one thread but the watcher's own. The listener runs on the
// watcher's thread, which sleeps in the window system's wait (poll on the display's connection
// and a wake-up descriptor; the message loop on Windows) between changes; a listener that
// blocks holds the watcher up, nothing else. Stop wakes that thread and joins it at once: when
// Stop returns, the listener is not running and is never called again. Stop from inside the
// listener only asks the thread to end; the owner still calls Stop (or destroys the watcher)
// from its own thread.
// Failure: a display or compositor that goes away ends the watcher's thread with `ended` and a
// reason; it never spins or retries. A window that does not name itself gives empty names, not
// an error.
class ForegroundWatcher {
  public:
    virtual ~ForegroundWatcher() = default;

    // "X11", "wlroots", "KDE", "GNOME" or "Windows": which watcher the factory picked, for the
    // trace.
    virtual std::string Kind() const = 0;
    // Starts the thread. False when this watcher was started before.
    virtual bool Start(ForegroundListener listener) = 0;
    virtual void Stop() = 0;
};

struct ForegroundWatcherChoice {
    std::unique_ptr<ForegroundWatcher> watcher;  // null when this desktop offers none
    std::string whyNone;                         // then why, in words, for the window to show
};

// Picks the watcher for this desktop from the environment: a Wayland session (WAYLAND_DISPLAY)
// whose compositor offers the wlroots window list; KDE Plasma or GNOME on Wayland
// (XDG_CURRENT_DESKTOP), whose compositor reports through a KWin script or a Shell extension of
// ours to a name this process then holds on the session bus; else an X display (DISPLAY); on
// Windows the Windows watcher. It connects to the display and the bus to find out, so it may take
// a few round trips; call it off the UI thread if they may be slow. Only one process holds the
// bus name: a second watcher on KDE or GNOME gets none, and `whyNone` says so.
ForegroundWatcherChoice MakeForegroundWatcher();

}  // namespace keylume::platform
