/*
 * Creates and feeds one uinput device. Create opens the node, sets the physical path by ioctl and
 * has libevdev create the device from the description, then writes the repeat rate as events.
 * Write sends a batch of events in a single write, and the destructor destroys the device and
 * closes the descriptor.
 */
#include "platform/linux/UinputDevice.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace keylume::platform {

std::unique_ptr<UinputDevice> UinputDevice::Create(const libevdev& description,
                                                   const Setup& setup) {
    const int fd = ::open(setup.node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // The physical path has to be set before the device is created; libevdev does not pass it.
    if (!setup.phys.empty() && ::ioctl(fd, UI_SET_PHYS, setup.phys.c_str()) != 0) {
        ::close(fd);
        return nullptr;
    }
    libevdev_uinput* device = nullptr;
    if (libevdev_uinput_create_from_device(&description, fd, &device) != 0) {
        ::close(fd);
        return nullptr;
    }
    // From here the UinputDevice owns the descriptor and the device; its destructor frees both.
    auto created = std::unique_ptr<UinputDevice>(new UinputDevice(fd, device));
    // uinput takes no repeat values at creation; written as events they set the device's own.
    if (libevdev_has_event_type(&description, EV_REP) && setup.repeatDelayMs > 0 &&
        setup.repeatPeriodMs > 0) {
        const InputEventSpec rate[] = {{EV_REP, REP_DELAY, setup.repeatDelayMs},
                                       {EV_REP, REP_PERIOD, setup.repeatPeriodMs}};
        // The result is not checked: the device is returned either way.
        created->Write(rate);
    }
    return created;
}

UinputDevice::~UinputDevice() {
    libevdev_uinput_destroy(device_);
    ::close(fd_);
}

bool UinputDevice::Write(std::span<const InputEventSpec> events) {
    if (events.empty())
        return true;
    // Value-initialised, so each event's timestamp is zero; only type, code and value are copied.
    std::vector<input_event> raw(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        raw[i].type = events[i].type;
        raw[i].code = events[i].code;
        raw[i].value = events[i].value;
    }
    const auto bytes = static_cast<ssize_t>(raw.size() * sizeof(input_event));
    ssize_t written = 0;
    do {
        written = ::write(fd_, raw.data(), static_cast<std::size_t>(bytes));
    } while (written < 0 && errno == EINTR);
    // A short write counts as a failure.
    return written == bytes;
}

}  // namespace keylume::platform
