#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HidBus.h"

namespace keylume::platform {

// The virtual keyboard on Linux: two uinput devices (USB, vid 0xDEED, pid 0xFEED, one physical
// path) that carry out what the program's 64-byte packets say: "Keylume virtual keyboard" with
// keys only, which the kernel auto-repeats like a real keyboard's, and "Keylume virtual pointer"
// with the mouse buttons, movement and wheel. Kept apart so that a desktop takes the keyboard for
// a keyboard only, and the pointer's moves get the acceleration profile set for it. It shows on
// the HID bus as the interface "hid#vid_deed&pid_feed#uinput" (collection 0xFF00:1, 64-byte
// writes) whenever uinput can be written, so the program finds it as it finds the Windows
// driver's device; opening it creates both devices, closing the port destroys them, and the
// kernel then releases every key they still held (as it does when the process dies).
//
// This bus wraps the machine's HID bus and passes every other path on to it.
// Threads: any; writes on one port are serialised.
class LinuxVirtualKeyboardBus final : public HidBus {
  public:
    static constexpr const char* kPath = "hid#vid_deed&pid_feed#uinput";
    static constexpr const char* kKeyboardName = "Keylume virtual keyboard";
    static constexpr const char* kPointerName = "Keylume virtual pointer";

    explicit LinuxVirtualKeyboardBus(HidBus& devices, std::string uinputNode = "/dev/uinput");

    std::vector<std::string> ListInterfaces() override;
    std::unique_ptr<HidPort> Open(std::string_view path, std::uint32_t access,
                                  std::uint32_t share) override;

  private:
    HidBus& devices_;
    const std::string uinputNode_;
};

}  // namespace keylume::platform
