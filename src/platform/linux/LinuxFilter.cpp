#include "platform/linux/LinuxFilter.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <libudev.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "platform/ThreadTuning.h"
#include "platform/linux/EvdevKeyRouter.h"
#include "platform/linux/UinputDevice.h"

namespace keylume::platform {

struct LinuxFilter::Node {
    std::string devnode;
    int fd = -1;
    libevdev* dev = nullptr;
    std::unique_ptr<UinputDevice> clone;
    std::optional<EvdevKeyRouter> router;
    // Set by the scan or the reader thread, read by GrabbedNodes on any.
    std::atomic<bool> grabbed{false};
    // Events stamped before this were read by the system from the node itself, not routed again.
    timespec grabbedAt{};
    // No clone could be made (no uinput): the node is left to the system, never tried again.
    bool cloneFailed = false;

    ~Node() {
        if (grabbed)
            libevdev_grab(dev, LIBEVDEV_UNGRAB);
        clone.reset();
        if (dev != nullptr)
            libevdev_free(dev);
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

// Opens one event node, stamping its events on the monotonic clock; null when it is not a key
// device or cannot be opened.
std::unique_ptr<LinuxFilter::Node> OpenNode(const std::string& devnode) {
    auto node = std::make_unique<LinuxFilter::Node>();
    node->devnode = devnode;
    node->fd = ::open(devnode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (node->fd < 0 || libevdev_new_from_fd(node->fd, &node->dev) != 0) {
        node->dev = nullptr;
        return nullptr;
    }
    if (!libevdev_has_event_type(node->dev, EV_KEY) ||
        libevdev_set_clock_id(node->dev, CLOCK_MONOTONIC) != 0)
        return nullptr;
    return node;
}

// Whether the kernel holds a key of the node down right now.
bool AnyKeyDown(int fd) {
    std::array<std::uint8_t, KEY_CNT / 8 + 1> bits{};
    if (::ioctl(fd, EVIOCGKEY(bits.size()), bits.data()) < 0)
        return true;
    return std::any_of(bits.begin(), bits.end(), [](std::uint8_t b) { return b != 0; });
}

bool Before(const timeval& event, const timespec& moment) {
    return event.tv_sec < moment.tv_sec ||
           (event.tv_sec == moment.tv_sec && event.tv_usec * 1000 < moment.tv_nsec);
}

// Clones and grabs a node, but only while no key of it is down: the system saw that key go down
// on the node itself and would never see it come up, since its release would come through the
// clone. A node with a key down is tried again once a frame leaves none down.
bool TryGrab(LinuxFilter::Node& node, FilterEngine& engine) {
    if (node.cloneFailed || AnyKeyDown(node.fd))
        return false;
    if (!node.clone) {
        // The clone comes first, so nothing typed between the grab and its creation is lost. It
        // keeps the node's physical path, so a desktop groups it with the keyboard's other
        // interfaces, and repeats at the rate the user set on the keyboard.
        // The clone takes the node's name with " (Keylume)"; the node keeps its own.
        const std::string name = libevdev_get_name(node.dev);
        libevdev_set_name(node.dev, (name + " (Keylume)").c_str());
        UinputDevice::Setup setup;
        if (const char* phys = libevdev_get_phys(node.dev); phys != nullptr)
            setup.phys = phys;
        libevdev_get_repeat(node.dev, &setup.repeatDelayMs, &setup.repeatPeriodMs);
        node.clone = UinputDevice::Create(*node.dev, setup);
        libevdev_set_name(node.dev, name.c_str());
        if (!node.clone) {
            node.cloneFailed = true;
            return false;
        }
        node.router.emplace(engine, libevdev_has_event_type(node.dev, EV_REP));
    }
    // What is stamped before this moment the system has read from the node itself.
    timespec before{};
    ::clock_gettime(CLOCK_MONOTONIC, &before);
    if (libevdev_grab(node.dev, LIBEVDEV_GRAB) != 0)
        return false;
    if (AnyKeyDown(node.fd)) {
        // Pressed while the grab was being taken: let it go and wait for the release.
        libevdev_grab(node.dev, LIBEVDEV_UNGRAB);
        return false;
    }
    node.grabbedAt = before;
    node.grabbed = true;
    return true;
}

unsigned HexAttribute(udev_device* device, const char* name) {
    const char* value = udev_device_get_sysattr_value(device, name);
    return value == nullptr ? 0x10000u : static_cast<unsigned>(std::strtoul(value, nullptr, 16));
}

void Wake(int fd) {
    if (fd < 0)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(fd, &one, sizeof one);
}

}  // namespace

LinuxFilter::LinuxFilter(std::uint16_t vendorId, std::uint16_t productId)
    : vendorId_(vendorId), productId_(productId) {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

LinuxFilter::~LinuxFilter() {
    LetGo();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void LinuxFilter::SetKeyboard(std::uint16_t vendorId, std::uint16_t productId) {
    std::lock_guard lock(mutex_);
    vendorId_ = vendorId;
    productId_ = productId;
}

std::unique_ptr<FilterHandle> LinuxFilter::Open(std::string_view path, std::uint32_t access) {
    auto handle = engine_.Open(path, access);
    if (!handle)
        return nullptr;
    std::lock_guard open(openMutex_);
    Scan();
    if (!reader_.joinable() && wakeFd_ >= 0)
        reader_ = std::thread(&LinuxFilter::ReaderMain, this);
    return handle;
}

void LinuxFilter::LetGo() {
    stop_.store(true);
    Wake(wakeFd_);
    if (reader_.joinable())
        reader_.join();
    std::lock_guard lock(mutex_);
    for (auto& node : nodes_)
        ReleaseHeld(*node);
    nodes_.clear();
}

std::size_t LinuxFilter::GrabbedNodes() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        nodes_.begin(), nodes_.end(), [](const auto& node) { return node->grabbed.load(); }));
}

std::vector<std::string> KeyboardEventNodes(std::uint16_t vendor, std::uint16_t product) {
    std::vector<std::string> nodes;
    udev* context = udev_new();
    if (context == nullptr)
        return nodes;
    udev_enumerate* enumerate = udev_enumerate_new(context);
    udev_enumerate_add_match_subsystem(enumerate, "input");
    udev_enumerate_add_match_sysname(enumerate, "event*");
    udev_enumerate_scan_devices(enumerate);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
        udev_device* device =
            udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
        if (device == nullptr)
            continue;
        // The event node's parent is the input device, which carries the ids.
        udev_device* input =
            udev_device_get_parent_with_subsystem_devtype(device, "input", nullptr);
        udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
        const char* devnode = udev_device_get_devnode(device);
        if (input != nullptr && hid != nullptr && devnode != nullptr &&
            HexAttribute(input, "id/vendor") == vendor &&
            HexAttribute(input, "id/product") == product)
            nodes.emplace_back(devnode);
        udev_device_unref(device);
    }
    udev_enumerate_unref(enumerate);
    udev_unref(context);
    return nodes;
}

void LinuxFilter::Scan() {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    {
        std::lock_guard lock(mutex_);
        vendor = vendorId_;
        product = productId_;
    }
    const std::vector<std::string> wanted = KeyboardEventNodes(vendor, product);

    bool added = false;
    for (const auto& devnode : wanted) {
        {
            std::lock_guard lock(mutex_);
            bool known = false;
            for (const auto& node : nodes_)
                known = known || node->devnode == devnode;
            if (known)
                continue;
        }
        auto node = OpenNode(devnode);
        if (!node)
            continue;
        TryGrab(*node, engine_);
        if (node->cloneFailed)
            continue;  // the system goes on reading it itself
        std::lock_guard lock(mutex_);
        nodes_.push_back(std::move(node));
        added = true;
    }
    if (added)
        Wake(wakeFd_);
}

void LinuxFilter::ReaderMain() {
    NameThisThread("evdev-filter");
    while (!stop_.load()) {
        std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}};
        std::vector<Node*> polled;
        {
            std::lock_guard lock(mutex_);
            for (auto& node : nodes_) {
                fds.push_back({node->fd, POLLIN, 0});
                polled.push_back(node.get());
            }
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        if ((fds[0].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto n = ::read(wakeFd_, &count, sizeof count);
        }
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (fds[i + 1].revents == 0)
                continue;
            bool gone = (fds[i + 1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
            if (!gone)
                ReadNode(*polled[i], gone);
            if (gone) {
                ReleaseHeld(*polled[i]);
                std::lock_guard lock(mutex_);
                std::erase_if(nodes_, [&](const auto& node) { return node.get() == polled[i]; });
            }
        }
    }
}

void LinuxFilter::ReadNode(Node& node, bool& gone) {
    std::vector<InputEventSpec> out;
    auto handle = [&](const input_event& ev) {
        if (!node.grabbed) {
            // The system still reads the node itself; once a frame leaves no key down it is ours.
            if (ev.type == EV_SYN && ev.code == SYN_REPORT)
                TryGrab(node, engine_);
            return;
        }
        if (Before(ev.time, node.grabbedAt))
            return;
        node.router->Route(InputEventSpec{ev.type, ev.code, ev.value}, out);
        if (ev.type == EV_SYN && ev.code == SYN_REPORT && !out.empty()) {
            node.clone->Write(out);
            out.clear();
        }
    };
    for (;;) {
        input_event ev{};
        int rc = libevdev_next_event(node.dev, LIBEVDEV_READ_FLAG_NORMAL, &ev);
        if (rc == LIBEVDEV_READ_STATUS_SYNC) {
            // Events were dropped: libevdev hands out the difference to bring us up to date.
            while (rc == LIBEVDEV_READ_STATUS_SYNC) {
                handle(ev);
                rc = libevdev_next_event(node.dev, LIBEVDEV_READ_FLAG_SYNC, &ev);
            }
            continue;
        }
        if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
            handle(ev);
            continue;
        }
        if (rc != -EAGAIN)
            gone = true;
        break;
    }
    if (!out.empty() && node.clone)
        node.clone->Write(out);
}

void LinuxFilter::ReleaseHeld(Node& node) {
    // A node that goes away takes its key state with it: what the program holds is released.
    // Keys of a node never grabbed went to the system only.
    if (!node.grabbed)
        return;
    std::vector<InputEventSpec> ignored;
    for (unsigned code = 0; code <= KEY_MAX; ++code) {
        if (libevdev_has_event_code(node.dev, EV_KEY, code) &&
            libevdev_get_event_value(node.dev, EV_KEY, code) != 0)
            node.router->Route(InputEventSpec{EV_KEY, static_cast<std::uint16_t>(code), 0},
                               ignored);
    }
}

}  // namespace keylume::platform
