#pragma once

#include <memory>
#include <span>
#include <string>

#include "platform/linux/UinputPacketTranslator.h"

struct libevdev;
struct libevdev_uinput;

namespace keylume::platform {

// One uinput device, made after a libevdev description: its name, ids, event types and codes, and
// what uinput cannot take from such a description itself: the physical path (which a desktop's
// input stack groups the devices of one keyboard by) and the auto-repeat delay and period.
// Destroying it destroys the device; the kernel then releases every key it still held.
// Threads: any, one call at a time.
class UinputDevice {
  public:
    struct Setup {
        std::string node = "/dev/uinput";
        std::string phys;  // empty: none
        // With EV_REP in the description the kernel repeats held keys by itself; 0 keeps the
        // kernel's defaults.
        int repeatDelayMs = 0;
        int repeatPeriodMs = 0;
    };

    // Null when the node cannot be opened or the device not created.
    static std::unique_ptr<UinputDevice> Create(const libevdev& description, const Setup& setup);
    ~UinputDevice();
    UinputDevice(const UinputDevice&) = delete;
    UinputDevice& operator=(const UinputDevice&) = delete;

    // Writes the events in one go, so a frame reaches the kernel whole. True when all were taken.
    bool Write(std::span<const InputEventSpec> events);

  private:
    UinputDevice(int fd, libevdev_uinput* device) : fd_(fd), device_(device) {}

    const int fd_;
    libevdev_uinput* const device_;
};

}  // namespace keylume::platform
