/*
 * Tracks which application is in front on a compositor that offers the wlr foreign-toplevel window
 * list. Connect makes one registry round trip to find the manager global; Watch binds it, adds a
 * sync whose answer marks the first full list, and runs Loop until stop, disconnect or the end of
 * the list, after which Release tears every proxy down and disconnects. Each window's listeners
 * stage its app id and activated state in pending fields that OnDone commits. Each commit or
 * close, and the initial sync, sets changed_, and PublishIfChanged reports the front window only
 * after all queued events are dispatched.
 */
#include "platform/linux/WlrForegroundSource.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/linux/WindowNames.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace keylume::platform {

// One entry per window handle, owned through toplevels_; its address is the listener data for that
// handle, so it must live until the handle is destroyed in OnClosed or Release.
struct WlrForegroundSource::Toplevel {
    WlrForegroundSource* owner = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    // What the compositor announced since the last `done`, and what holds since then.
    std::string pendingAppId;
    bool pendingActivated = false;
    std::string appId;
    bool activated = false;
    std::uint64_t activatedAt = 0;  // when it became activated, in the order of activations
};

namespace {

// The protocol's version this code speaks: 3 added the parent event, which is ignored.
constexpr std::uint32_t kManagerVersion = 3;
constexpr std::uint32_t kStateActivated = ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;

// The states array holds 32-bit values packed one after another; a trailing partial value is never
// read, and memcpy reads each value without relying on the array's alignment.
bool ContainsActivated(const wl_array* states) {
    const auto* bytes = static_cast<const unsigned char*>(states->data);
    for (std::size_t at = 0; at + sizeof(std::uint32_t) <= states->size;
         at += sizeof(std::uint32_t)) {
        std::uint32_t state = 0;
        std::memcpy(&state, bytes + at, sizeof state);
        if (state == kStateActivated)
            return true;
    }
    return false;
}

// Recovers the Toplevel that OnToplevel registered as the listener data of a handle.
WlrForegroundSource::Toplevel& Of(void* data) {
    return *static_cast<WlrForegroundSource::Toplevel*>(data);
}

}  // namespace

std::unique_ptr<WlrForegroundSource> WlrForegroundSource::Connect(WaylandWindowList& outcome,
                                                                  std::string& problem) {
    // The name only feeds messages; wl_display_connect(nullptr) reads the environment itself.
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const std::string displayName = name != nullptr ? name : "";
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        outcome = WaylandWindowList::kNoDisplay;
        problem = "cannot connect to the Wayland display \"" + displayName +
                  "\": " + std::strerror(errno);
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<WlrForegroundSource> source(new WlrForegroundSource(display, displayName));
    static const wl_registry_listener kRegistryListener = {.global = &OnGlobal,
                                                           .global_remove = &OnGlobalRemove};
    source->registry_ = wl_display_get_registry(display);
    wl_registry_add_listener(source->registry_, &kRegistryListener, source.get());
    // The round trip makes the compositor send all globals, so OnGlobal has recorded the manager,
    // if offered, by the time it returns.
    if (wl_display_roundtrip(display) < 0) {
        outcome = WaylandWindowList::kNoDisplay;
        // Returning null destroys the source, and its destructor's Release disconnects the
        // display.
        problem = source->ConnectionLost();
        return nullptr;
    }
    if (source->managerName_ == 0) {
        outcome = WaylandWindowList::kNotOffered;
        return nullptr;
    }
    outcome = WaylandWindowList::kOffered;
    return source;
}

WlrForegroundSource::WlrForegroundSource(wl_display* display, std::string displayName)
    : display_(display), displayName_(std::move(displayName)) {}

WlrForegroundSource::~WlrForegroundSource() {
    Release();
}

// Only records the global's name and version; binding happens in Watch, once there is a reports
// target.
void WlrForegroundSource::OnGlobal(void* data, wl_registry*, std::uint32_t name,
                                   const char* interface, std::uint32_t version) {
    auto& self = *static_cast<WlrForegroundSource*>(data);
    if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
        self.managerName_ = name;
        self.managerVersion_ = version;
    }
}

// Only matters after Watch has bound the manager: the loop then ends as if the compositor had
// finished the list.
void WlrForegroundSource::OnGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto& self = *static_cast<WlrForegroundSource*>(data);
    if (name == self.managerName_ && self.manager_ != nullptr)
        self.finished_ = true;
}

std::optional<std::string> WlrForegroundSource::Watch(ForegroundReports& reports) {
    // Release at the end of any Watch nulls display_, so a source watches once; later calls get
    // this message.
    if (display_ == nullptr)
        return "the Wayland display \"" + displayName_ + "\" is no longer connected";
    reports_ = &reports;
    static const zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {
        .toplevel = &OnToplevel, .finished = &OnFinished};
    static const wl_callback_listener kSyncListener = {.done = &OnInitialSync};
    manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(registry_, managerName_, &zwlr_foreign_toplevel_manager_v1_interface,
                         std::min(managerVersion_, kManagerVersion)));
    zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &kManagerListener, this);
    // The compositor announces every window right after the bind; the answer to this sync comes
    // after them, so the first report is made from the whole list.
    initialSync_ = wl_display_sync(display_);
    wl_callback_add_listener(initialSync_, &kSyncListener, this);
    std::optional<std::string> why = Loop(reports);
    // Release runs whatever ended the loop, so the display is disconnected before Watch returns.
    Release();
    reports_ = nullptr;
    return why;
}

std::optional<std::string> WlrForegroundSource::Loop(ForegroundReports& reports) {
    // Each pass follows libwayland's read protocol: every path after a successful prepare_read
    // ends in read_events or cancel_read.
    const int fd = wl_display_get_fd(display_);
    while (true) {
        // prepare_read fails while events are already queued; dispatching them first lets it
        // succeed.
        while (wl_display_prepare_read(display_) != 0) {
            if (wl_display_dispatch_pending(display_) < 0)
                return ConnectionLost();
        }
        // Publishing after a full dispatch sees both halves of a switch, so the old window's
        // deactivation and the new one's activation go out as one report.
        PublishIfChanged();
        if (reports.StopRequested() || finished_) {
            wl_display_cancel_read(display_);
            if (reports.StopRequested())
                return std::nullopt;
            return "the Wayland compositor stopped its list of windows";
        }
        short wanted = POLLIN;
        // Flush sends queued requests such as the bind and the sync; EAGAIN means only part was
        // sent.
        if (wl_display_flush(display_) < 0) {
            if (errno != EAGAIN) {
                wl_display_cancel_read(display_);
                return ConnectionLost();
            }
            wanted |= POLLOUT;  // the socket is full: wait until it takes the rest
        }
        std::array<pollfd, 2> waits{{{fd, wanted, 0}, {wake_.Fd(), POLLIN, 0}}};
        // Settle is the timeout in milliseconds; on a timeout no POLLIN is set and the read is
        // cancelled further down. On EINTR the read is cancelled before the loop prepares a new
        // one.
        if (::poll(waits.data(), waits.size(), reports.Settle()) < 0) {
            wl_display_cancel_read(display_);
            if (errno == EINTR)
                continue;
            return std::string("waiting for the Wayland display failed: ") + std::strerror(errno);
        }
        const short seen = waits[0].revents;
        // A hung-up socket stays readable: once nothing is left to read, the compositor is gone.
        int unread = 0;
        if ((seen & (POLLHUP | POLLERR)) != 0 &&
            (::ioctl(fd, FIONREAD, &unread) != 0 || unread == 0)) {
            wl_display_cancel_read(display_);
            return ConnectionLost();
        }
        if ((seen & POLLIN) != 0) {
            // read_events ends the prepared read itself, so no cancel follows, even when it fails.
            if (wl_display_read_events(display_) < 0)
                return ConnectionLost();
        } else {
            wl_display_cancel_read(display_);
        }
        // Draining resets the eventfd so the next poll sleeps again; the wake only makes the loop
        // recheck StopRequested.
        if (waits[1].revents != 0)
            wake_.Drain();
        if (wl_display_dispatch_pending(display_) < 0)
            return ConnectionLost();
        PublishIfChanged();
    }
}

// wl_display_get_error gives the errno of a fatal error, EPROTO for a protocol error, or 0 when
// none is recorded.
std::string WlrForegroundSource::ConnectionLost() const {
    const int error = wl_display_get_error(display_);
    if (error == EPROTO)
        return "the Wayland display \"" + displayName_ + "\" ended the connection (protocol error)";
    if (error != 0)
        return "lost the Wayland display \"" + displayName_ + "\": " + std::strerror(error);
    return "the Wayland display \"" + displayName_ + "\" closed the connection";
}

void WlrForegroundSource::OnToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                                     zwlr_foreign_toplevel_handle_v1* handle) {
    // Title, outputs and parent are ignored, but each still gets a handler, since libwayland calls
    // the listener entry for each event it receives.
    static const zwlr_foreign_toplevel_handle_v1_listener kHandleListener = {
        .title = [](void*, zwlr_foreign_toplevel_handle_v1*, const char*) {},
        .app_id = [](void* toplevel, zwlr_foreign_toplevel_handle_v1*,
                     const char* appId) { Of(toplevel).pendingAppId = TextAsUtf8(appId); },
        .output_enter = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
        .output_leave = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
        .state =
            [](void* toplevel, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
                Of(toplevel).pendingActivated = ContainsActivated(states);
            },
        .done = &OnDone,
        .closed = &OnClosed,
        .parent = [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
    };
    auto& self = *static_cast<WlrForegroundSource*>(data);
    // Heap allocation keeps the Toplevel's address, handed to the listener, fixed as the vector
    // grows.
    auto toplevel = std::make_unique<Toplevel>();
    toplevel->owner = &self;
    toplevel->handle = handle;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, toplevel.get());
    self.toplevels_.push_back(std::move(toplevel));
}

void WlrForegroundSource::OnFinished(void* data, zwlr_foreign_toplevel_manager_v1*) {
    static_cast<WlrForegroundSource*>(data)->finished_ = true;
}

void WlrForegroundSource::OnInitialSync(void* data, wl_callback* callback, std::uint32_t) {
    auto& self = *static_cast<WlrForegroundSource*>(data);
    wl_callback_destroy(callback);
    self.initialSync_ = nullptr;
    self.listed_ = true;
    self.changed_ = true;
}

// Only a change from not activated to activated takes a new number, so repeated dones for the
// front window keep its place: A activated gets 1, then B gets 2, and while both stay activated B
// wins.
void WlrForegroundSource::OnDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
    Toplevel& toplevel = Of(data);
    WlrForegroundSource& self = *toplevel.owner;
    if (toplevel.pendingActivated && !toplevel.activated)
        toplevel.activatedAt = ++self.activations_;
    // Applying pending values here, at done, keeps half-sent updates out of the reports.
    toplevel.activated = toplevel.pendingActivated;
    toplevel.appId = toplevel.pendingAppId;
    self.changed_ = true;
}

void WlrForegroundSource::OnClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    // The owner is taken first: erase_if destroys the Toplevel that the data reference points to.
    WlrForegroundSource& self = *Of(data).owner;
    // The handle is destroyed before its entry goes, so every handle in toplevels_ is still live
    // for Release.
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
    std::erase_if(self.toplevels_,
                  [&](const auto& toplevel) { return toplevel->handle == handle; });
    self.changed_ = true;
}

void WlrForegroundSource::PublishIfChanged() {
    // Only once everything that has arrived is applied: a switch comes as the old window's
    // `done` (no longer activated) and then the new one's, and reporting between the two would
    // show a moment with nothing in front.
    if (!changed_ || !listed_ || reports_ == nullptr)
        return;
    changed_ = false;
    // Several windows can be activated at once (one per seat): the latest to become so wins.
    const Toplevel* front = nullptr;
    for (const auto& toplevel : toplevels_) {
        if (toplevel->activated && (front == nullptr || toplevel->activatedAt > front->activatedAt))
            front = toplevel.get();
    }
    // With no activated window the report carries an empty appId.
    ForegroundApp app;
    if (front != nullptr)
        app.appId = front->appId;
    reports_->Report(app);
}

// Destroys the proxies child-first (handles, sync callback, manager, registry) before
// disconnecting; the display_ check makes a second call do nothing.
void WlrForegroundSource::Release() {
    if (display_ == nullptr)
        return;
    for (const auto& toplevel : toplevels_)
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    toplevels_.clear();
    if (initialSync_ != nullptr)
        wl_callback_destroy(initialSync_);
    initialSync_ = nullptr;
    if (manager_ != nullptr) {
        // stop is sent only while the list still runs; once finished, the manager is just
        // destroyed.
        if (!finished_)
            zwlr_foreign_toplevel_manager_v1_stop(manager_);
        zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    }
    manager_ = nullptr;
    if (registry_ != nullptr)
        wl_registry_destroy(registry_);
    registry_ = nullptr;
    wl_display_disconnect(display_);
    display_ = nullptr;
}

}  // namespace keylume::platform
