#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/ForegroundWatcherThread.h"
#include "platform/WakeFd.h"

namespace keylume::platform {

// The application in front on an X display: the root window's _NET_ACTIVE_WINDOW, which the
// window manager keeps up to date, and that window's WM_CLASS and _NET_WM_PID. Changes arrive
// as property events on the root window (and on the active window, for a name set after it
// came to the front), so the thread sleeps in poll on the connection and the wake-up descriptor.
// Without a window manager nothing sets _NET_ACTIVE_WINDOW and every report is empty.
class X11ForegroundSource final : public ForegroundSource {
  public:
    // Connects to $DISPLAY. Null, with `problem` in words, when it cannot.
    static std::unique_ptr<X11ForegroundSource> Connect(std::string& problem);
    ~X11ForegroundSource() override;

    std::string Kind() const override { return "X11"; }
    std::optional<std::string> Watch(ForegroundReports& reports) override;
    void Wake() override { wake_.Signal(); }

  private:
    X11ForegroundSource(xcb_connection_t* connection, xcb_window_t root, std::string display);

    std::optional<std::string> Loop(ForegroundReports& reports);
    ForegroundApp ReadActiveApp();
    void FollowWindow(xcb_window_t window);
    std::optional<std::string> ReadProperty(xcb_window_t window, xcb_atom_t property,
                                            std::uint8_t format, std::uint32_t maxBytes);
    std::uint32_t ReadCardinal(xcb_window_t window, xcb_atom_t property);
    bool RunsOnThisMachine(xcb_window_t window);
    // Whether an event can change what is reported.
    bool Matters(const xcb_generic_event_t& event) const;

    xcb_connection_t* connection_;
    xcb_window_t root_;
    std::string display_;
    xcb_atom_t activeWindowAtom_ = XCB_ATOM_NONE;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
    xcb_window_t followed_ = XCB_WINDOW_NONE;  // the active window whose names we listen to
    WakeFd wake_;
};

}  // namespace keylume::platform
