/*
 * Finds an input event node by its device's name by scanning /dev/input, opening each event node
 * non-blocking and handing it to libevdev, and keeps the descriptor and libevdev handle in a
 * move-only owner that frees both. Reads go through NextFrame, which gathers events up to a
 * SYN_REPORT; ReadFor and Drain build on it, one for a fixed span and one until the device falls
 * quiet. A read that reports ENODEV marks the node gone. Repeat and SetRepeat ask the kernel
 * directly through ioctl, and KeyHeld drains pending events first so libevdev's key state is
 * current.
 */
#include "EventNode.h"

#include <dirent.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <utility>

namespace keylume::vmtest {

namespace {

// Calls `visit` with each event node's descriptor and device until it returns true; the visitor
// then owns both, otherwise they are freed here.
template <class Visit>
bool ForEachNode(Visit visit) {
    // If /dev/input cannot be listed, nothing is visited and the result is false.
    DIR* dir = ::opendir("/dev/input");
    if (dir == nullptr)
        return false;
    bool taken = false;
    while (dirent* entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        // A prefix test: only names that begin with "event" are input event nodes.
        if (file.rfind("event", 0) != 0)
            continue;
        const int fd = ::open(("/dev/input/" + file).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // Nodes that cannot be opened, or that vanished since the listing, are skipped without a
        // message.
        if (fd < 0)
            continue;
        libevdev* dev = nullptr;
        // The visitor runs only when libevdev accepted the descriptor; when it returns true the
        // loop stops before the frees below, so ownership passes to it.
        if (libevdev_new_from_fd(fd, &dev) == 0 && visit(file, fd, dev)) {
            taken = true;
            break;
        }
        // dev stays null when libevdev_new_from_fd failed.
        if (dev != nullptr)
            libevdev_free(dev);
        ::close(fd);
    }
    ::closedir(dir);
    return taken;
}

// Whether the node's device is a uinput device: an input device with no parent of its own (a
// uhid device's input device sits below its HID device).
bool IsUinput(const std::string& file) {
    // Resolves the sysfs link of the node's device; null if the node went away in the meantime.
    char* device = ::realpath(("/sys/class/input/" + file + "/device").c_str(), nullptr);
    if (device == nullptr)
        return false;
    const bool uinput = std::string(device).rfind("/sys/devices/virtual/input/", 0) == 0;
    std::free(device);
    return uinput;
}

}  // namespace

std::optional<EventNode> EventNode::Open(const std::string& deviceName,
                                         std::chrono::milliseconds timeout, bool uinputOnly) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A do-while, so there is always at least one scan, even with a zero timeout.
    do {
        std::optional<EventNode> found;
        ForEachNode([&](const std::string& file, int fd, libevdev* dev) {
            if (deviceName != libevdev_get_name(dev))
                return false;
            if (uinputOnly && !IsUinput(file))
                return false;
            // Set before the node is handed out, so every event read from it carries a
            // CLOCK_MONOTONIC time stamp.
            libevdev_set_clock_id(dev, CLOCK_MONOTONIC);
            found.emplace(EventNode("/dev/input/" + file, fd, dev));
            return true;
        });
        if (found)
            return found;
        // Rescans every 10 ms; the deadline is checked after the scan, so a node found on the last
        // pass still counts.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::string EventNode::PresentNames() {
    std::string names;
    // Returning false keeps the scan going over every node and lets ForEachNode free each one.
    ForEachNode([&](const std::string& file, int, libevdev* dev) {
        names += file + "=\"" + libevdev_get_name(dev) + "\" ";
        return false;
    });
    return names;
}

EventNode::EventNode(EventNode&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), dev_(other.dev_), gone_(other.gone_) {
    // The moved-from object keeps -1 and null, so its destructor frees nothing.
    other.fd_ = -1;
    other.dev_ = nullptr;
}

// Swapping hands this object's old descriptor and device to `other`, whose destructor then frees
// them.
EventNode& EventNode::operator=(EventNode&& other) noexcept {
    std::swap(path_, other.path_);
    std::swap(fd_, other.fd_);
    std::swap(dev_, other.dev_);
    std::swap(gone_, other.gone_);
    return *this;
}

EventNode::~EventNode() {
    if (dev_ != nullptr)
        libevdev_free(dev_);
    if (fd_ >= 0)
        ::close(fd_);
}

std::vector<input_event> EventNode::NextFrame(std::chrono::milliseconds timeout) {
    std::vector<input_event> frame;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        input_event ev{};
        const int rc = libevdev_next_event(dev_, LIBEVDEV_READ_FLAG_NORMAL, &ev);
        if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
            // An empty SYN_REPORT is skipped, so a successful frame is never empty.
            if (ev.type == EV_SYN && ev.code == SYN_REPORT) {
                if (!frame.empty())
                    return frame;
                continue;
            }
            frame.push_back(ev);
            continue;
        }
        // A sync status is not an error; the loop just reads on, and these events do not join the
        // frame.
        if (rc == LIBEVDEV_READ_STATUS_SYNC)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (rc == -ENODEV)
            gone_ = true;
        // Time up, or any error but EAGAIN (including ENODEV), ends with an empty result; events
        // already gathered for an unfinished frame are dropped.
        if (left.count() <= 0 || rc != -EAGAIN)
            return {};
        // Waits at most the time left; poll's result is not checked because the loop reads again
        // and recomputes the time left.
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
}

std::vector<input_event> EventNode::ReadFor(std::chrono::milliseconds duration) {
    std::vector<input_event> all;
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return all;
        // Each frame gets only the time left; a frame that times out adds nothing.
        auto frame = NextFrame(left);
        all.insert(all.end(), frame.begin(), frame.end());
    }
}

std::vector<input_event> EventNode::Drain(std::chrono::milliseconds quiet) {
    std::vector<input_event> all;
    for (;;) {
        // Each frame restarts the quiet window; the first empty frame, whether from silence or an
        // error, ends the drain.
        auto frame = NextFrame(quiet);
        if (frame.empty())
            return all;
        all.insert(all.end(), frame.begin(), frame.end());
    }
}

std::string EventNode::Phys() const {
    const char* phys = libevdev_get_phys(dev_);
    return phys != nullptr ? phys : "";
}

bool EventNode::Has(unsigned type, unsigned code) const {
    return libevdev_has_event_code(dev_, type, code) != 0;
}

bool EventNode::HasType(unsigned type) const {
    return libevdev_has_event_type(dev_, type) != 0;
}

std::pair<int, int> EventNode::Repeat() const {
    int delay = 0;
    int period = 0;
    // Asked of the kernel: the rate may have been set by someone else since the node was opened.
    unsigned rep[2] = {};
    // If the ioctl fails, both values stay 0.
    if (::ioctl(fd_, EVIOCGREP, rep) == 0) {
        delay = static_cast<int>(rep[0]);
        period = static_cast<int>(rep[1]);
    }
    return {delay, period};
}

bool EventNode::SetRepeat(int delayMs, int periodMs) {
    const unsigned rep[2] = {static_cast<unsigned>(delayMs), static_cast<unsigned>(periodMs)};
    return ::ioctl(fd_, EVIOCSREP, rep) == 0;
}

bool EventNode::KeyHeld(unsigned code) {
    // The drained events are discarded; reading them is what brings libevdev's key state up to
    // date.
    Drain(std::chrono::milliseconds(20));
    return libevdev_get_event_value(dev_, EV_KEY, code) != 0;
}

}  // namespace keylume::vmtest
