#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ForegroundWatcherThread.h"
#include "platform/WakeFd.h"

struct wl_callback;
struct wl_display;
struct wl_registry;
struct zwlr_foreign_toplevel_handle_v1;
struct zwlr_foreign_toplevel_manager_v1;

namespace keylume::platform {

// What a Wayland session said about its list of windows.
enum class WaylandWindowList {
    kOffered,     // connected, and the compositor offers the list
    kNotOffered,  // connected, but no list (GNOME, KDE, Weston...)
    kNoDisplay,   // no connection to $WAYLAND_DISPLAY
};

// The application in front on a wlroots compositor (sway, Hyprland, river, ...): its list of
// toplevel windows (zwlr_foreign_toplevel_manager_v1) tells each window's app id and state;
// the window whose state says "activated" after a `done` is the one in front. The thread sleeps
// in poll on the display's connection and the wake-up descriptor. The protocol names no
// process, so `executable` stays empty.
class WlrForegroundSource final : public ForegroundSource {
  public:
    // Connects to $WAYLAND_DISPLAY and looks for the window list (one round trip). Null unless
    // the list is offered; `problem` says why in words when there is no connection.
    static std::unique_ptr<WlrForegroundSource> Connect(WaylandWindowList& outcome,
                                                        std::string& problem);
    ~WlrForegroundSource() override;

    std::string Kind() const override { return "wlroots"; }
    std::optional<std::string> Watch(ForegroundReports& reports) override;
    void Wake() override { wake_.Signal(); }

    struct Toplevel;

  private:
    WlrForegroundSource(wl_display* display, std::string displayName);

    std::optional<std::string> Loop(ForegroundReports& reports);
    std::string ConnectionLost() const;
    void PublishIfChanged();
    void Release();

    static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name,
                         const char* interface, std::uint32_t version);
    static void OnGlobalRemove(void* data, wl_registry* registry, std::uint32_t name);
    static void OnToplevel(void* data, zwlr_foreign_toplevel_manager_v1* manager,
                           zwlr_foreign_toplevel_handle_v1* handle);
    static void OnFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager);
    static void OnInitialSync(void* data, wl_callback* callback, std::uint32_t serial);
    static void OnDone(void* data, zwlr_foreign_toplevel_handle_v1* handle);
    static void OnClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle);

    wl_display* display_;
    std::string displayName_;
    wl_registry* registry_ = nullptr;
    std::uint32_t managerName_ = 0;  // the window list's global, 0 when not offered
    std::uint32_t managerVersion_ = 0;
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
    wl_callback* initialSync_ = nullptr;  // answered once the first list has arrived
    bool listed_ = false;                 // the first list has arrived
    bool finished_ = false;               // the compositor stopped the list
    bool changed_ = false;                // a window changed since the last report
    std::vector<std::unique_ptr<Toplevel>> toplevels_;
    std::uint64_t activations_ = 0;
    ForegroundReports* reports_ = nullptr;  // while Watch runs
    WakeFd wake_;
};

}  // namespace keylume::platform
