/*
 * Follows the active window on an X display through xcb. Connect picks the screen named by DISPLAY
 * and interns _NET_ACTIVE_WINDOW and _NET_WM_PID; Watch runs Loop, which listens for property
 * changes on the root and on the window currently followed, and on any change that Matters rereads
 * the active window's WM_CLASS and process id. FollowWindow moves the property subscription from
 * window to window, and Matters filters events against root_, followed_ and the interned atoms.
 * The program file is named only when the window's machine name equals this host's.
 */
#include "platform/linux/X11ForegroundSource.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/linux/WindowNames.h"

namespace keylume::platform {

namespace {

// Replies and events come from xcb's malloc.
struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using XcbPointer = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t InternAtom(xcb_connection_t* connection, std::string_view name) {
    // only_if_exists is 0, so the server creates the atom when it is new.
    const auto cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
    XcbPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    // With no reply the atom is XCB_ATOM_NONE.
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string HostName() {
    std::array<char, 256> name{};
    // Passing one byte less than the buffer keeps its zero-filled last byte, so the name stays
    // terminated even when gethostname cuts it.
    if (::gethostname(name.data(), name.size() - 1) != 0)
        return {};
    return name.data();
}

}  // namespace

std::unique_ptr<X11ForegroundSource> X11ForegroundSource::Connect(std::string& problem) {
    const char* display = std::getenv("DISPLAY");
    const std::string name = display != nullptr ? display : "";
    int screenNumber = 0;
    // xcb_connect(nullptr) reads DISPLAY itself and returns a connection object even on failure,
    // which still has to be disconnected.
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        problem = "cannot connect to the X display \"" + name + "\"";
        return nullptr;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps through the setup's screens to the one DISPLAY named: ":0.1" gives screenNumber 1 and
    // one step.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem <= 0) {
        xcb_disconnect(connection);
        problem = "the X display \"" + name + "\" has no screen " + std::to_string(screenNumber);
        return nullptr;
    }
    std::unique_ptr<X11ForegroundSource> source(
        new X11ForegroundSource(connection, screens.data->root, name));
    source->activeWindowAtom_ = InternAtom(connection, "_NET_ACTIVE_WINDOW");
    source->pidAtom_ = InternAtom(connection, "_NET_WM_PID");
    // Only the active-window atom is required: without the pid atom ReadProperty returns nothing
    // and no executable is reported. Returning null disconnects through the destructor.
    if (source->activeWindowAtom_ == XCB_ATOM_NONE) {
        problem = "the X display \"" + name + "\" did not answer";
        return nullptr;
    }
    return source;
}

X11ForegroundSource::X11ForegroundSource(xcb_connection_t* connection, xcb_window_t root,
                                         std::string display)
    : connection_(connection), root_(root), display_(std::move(display)) {}

X11ForegroundSource::~X11ForegroundSource() {
    if (connection_ != nullptr)
        xcb_disconnect(connection_);
}

std::optional<std::string> X11ForegroundSource::Watch(ForegroundReports& reports) {
    if (connection_ == nullptr)
        return "the X display \"" + display_ + "\" is no longer connected";
    std::optional<std::string> why = Loop(reports);
    // A connection nobody reads would pile up the server's events for us.
    xcb_disconnect(connection_);
    connection_ = nullptr;
    return why;
}

std::optional<std::string> X11ForegroundSource::Loop(ForegroundReports& reports) {
    // Our own event mask on the root; the window manager's and other clients' are their own.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Queued ahead of the first ReadActiveApp's requests, so a change after that first read is
    // seen.
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    bool changed = true;  // the first report goes out at once
    while (!reports.StopRequested()) {
        if (changed) {
            changed = false;
            // Waiting for replies can pull events into xcb's queue, which the loop below takes up.
            reports.Report(ReadActiveApp());
        }
        // Events read while waiting for replies sit in xcb's queue: take them all before sleeping.
        while (XcbPointer<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
            if (Matters(*event))
                changed = true;
        }
        if (xcb_connection_has_error(connection_) != 0)
            return "the X display \"" + display_ + "\" closed the connection";
        // A change seen while draining is reported before sleeping.
        if (changed)
            continue;
        // Requests queued by FollowWindow go out only on a flush; without it the poll would wait
        // with them unsent.
        xcb_flush(connection_);
        std::array<pollfd, 2> waits{
            {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wake_.Fd(), POLLIN, 0}}};
        // EINTR and a timeout both fall through to recheck StopRequested and read the queue.
        if (::poll(waits.data(), waits.size(), reports.Settle()) < 0 && errno != EINTR)
            return std::string("waiting for the X display failed: ") + std::strerror(errno);
        if (waits[1].revents != 0)
            wake_.Drain();
        // A readable or closed connection: the next xcb_poll_for_event reads it or notes the end.
    }
    return std::nullopt;
}

bool X11ForegroundSource::Matters(const xcb_generic_event_t& event) const {
    // Errors (response type 0) only say that a window we asked about is gone: the next read
    // finds that out anyway.
    if ((event.response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    // On the root only a change of the active window matters.
    if (notify.window == root_)
        return notify.atom == activeWindowAtom_;
    // On the followed window, a change of class, pid or machine changes what is reported.
    return notify.window == followed_ &&
           (notify.atom == XCB_ATOM_WM_CLASS || notify.atom == pidAtom_ ||
            notify.atom == XCB_ATOM_WM_CLIENT_MACHINE);
}

ForegroundApp X11ForegroundSource::ReadActiveApp() {
    xcb_window_t active = XCB_WINDOW_NONE;
    // _NET_ACTIVE_WINDOW holds one 32-bit window id; any other size leaves active as NONE.
    if (const auto value = ReadProperty(root_, activeWindowAtom_, 32, 4);
        value && value->size() == 4)
        std::memcpy(&active, value->data(), sizeof active);
    // The subscription goes out before the property reads that follow, so a change to the new
    // window after these reads still triggers another report.
    FollowWindow(active);
    ForegroundApp app;
    if (active == XCB_WINDOW_NONE)
        return app;
    if (const auto wmClass = ReadProperty(active, XCB_ATOM_WM_CLASS, 8, 4096)) {
        WmClass names = ParseWmClass(*wmClass);
        app.instance = std::move(names.instance);
        app.windowClass = std::move(names.windowClass);
    }
    // A process id means something only on the machine the program runs on.
    const std::uint32_t pid = ReadCardinal(active, pidAtom_);
    // Ids above 0x7FFFFFFF would turn negative as pid_t.
    if (pid != 0 && pid <= 0x7FFFFFFF && RunsOnThisMachine(active))
        app.executable = ProgramOfProcess(static_cast<pid_t>(pid));
    return app;
}

void X11ForegroundSource::FollowWindow(xcb_window_t window) {
    // The subscription moves only when the window changes, so rereads of the same window send no
    // extra requests.
    if (window == followed_)
        return;
    // A window that is gone by now answers with an error event, which Matters ignores.
    const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    const std::uint32_t names = XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (followed_ != XCB_WINDOW_NONE)
        xcb_change_window_attributes(connection_, followed_, XCB_CW_EVENT_MASK, &none);
    if (window != XCB_WINDOW_NONE)
        xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &names);
    followed_ = window;
}

std::optional<std::string> X11ForegroundSource::ReadProperty(xcb_window_t window,
                                                             xcb_atom_t property,
                                                             std::uint8_t format,
                                                             std::uint32_t maxBytes) {
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    const auto cookie = xcb_get_property(connection_, 0, window, property,
                                         XCB_GET_PROPERTY_TYPE_ANY, 0, (maxBytes + 3) / 4);
    xcb_generic_error_t* error = nullptr;
    XcbPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, &error));
    // An error, such as for a window already destroyed, is freed here; the reply is then null.
    std::free(error);
    // A missing property has type NONE; a format mismatch, such as 8-bit where 32 is wanted,
    // counts as absent.
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != format)
        return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes (items times format/8), so one 32-bit item gives four bytes.
    return std::string(bytes, static_cast<std::size_t>(length));
}

std::uint32_t X11ForegroundSource::ReadCardinal(xcb_window_t window, xcb_atom_t property) {
    std::uint32_t value = 0;
    // A missing, mis-formatted or multi-item property gives 0, which ReadActiveApp takes as no
    // pid.
    if (const auto bytes = ReadProperty(window, property, 32, 4); bytes && bytes->size() == 4)
        std::memcpy(&value, bytes->data(), sizeof value);
    return value;
}

bool X11ForegroundSource::RunsOnThisMachine(xcb_window_t window) {
    // Programs that set _NET_WM_PID also name their machine; one that names none is taken as
    // local, as window managers do.
    const auto machine = ReadProperty(window, XCB_ATOM_WM_CLIENT_MACHINE, 8, 1024);
    if (!machine)
        return true;
    std::string_view name(*machine);
    // Only the text before the first zero byte is compared.
    if (const std::size_t end = name.find('\0'); end != std::string_view::npos)
        name = name.substr(0, end);
    // When gethostname fails the host name is empty and only an empty machine name matches.
    return name == HostName();
}

}  // namespace keylume::platform
