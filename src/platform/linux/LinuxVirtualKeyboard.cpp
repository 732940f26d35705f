/*
 * Makes the uinput pair behind the virtual keyboard's HID path and leaves every other path to the
 * wrapped bus. Opening kPath creates a keyboard and a pointer device from libevdev descriptions
 * with one identity. It wraps them in a port whose Write turns each accepted packet into frames
 * through a UinputPacketTranslator and writes them to both devices. The port's destructor releases
 * whatever is still held before the devices go away.
 */
#include "platform/linux/LinuxVirtualKeyboard.h"

#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <unistd.h>

#include <mutex>

#include "platform/linux/UinputDevice.h"
#include "platform/linux/UinputPacketTranslator.h"

namespace keylume::platform {

namespace {

// Both devices carry one physical path, so a desktop groups them as one device.
constexpr const char* kPhys = "keylume/virtual";

// A description with the virtual keyboard's identity; the caller adds the capabilities.
libevdev* NewDescription(const char* name) {
    libevdev* dev = libevdev_new();
    if (dev == nullptr)
        return nullptr;
    libevdev_set_name(dev, name);
    libevdev_set_id_bustype(dev, BUS_USB);
    libevdev_set_id_vendor(dev, 0xDEED);
    libevdev_set_id_product(dev, 0xFEED);
    libevdev_set_id_version(dev, 1);
    return dev;
}

// Keys only, and repeated by the kernel while held, as a real keyboard's are: a held remapped key
// repeats on the text console as the key it stands for would. Desktops repeat in the client
// either way and ignore the kernel's repeats.
std::unique_ptr<UinputDevice> CreateKeyboard(const std::string& node) {
    libevdev* dev = NewDescription(LinuxVirtualKeyboardBus::kKeyboardName);
    if (dev == nullptr)
        return nullptr;
    libevdev_enable_event_type(dev, EV_KEY);
    for (const std::uint16_t code : UinputPacketTranslator::KeyboardKeyCodes())
        libevdev_enable_event_code(dev, EV_KEY, code, nullptr);
    // Create gets no repeat values here, so the kernel's default delay and period apply.
    libevdev_enable_event_type(dev, EV_REP);
    auto device = UinputDevice::Create(*dev, {node, std::string(kPhys) + "/input0"});
    libevdev_free(dev);
    return device;
}

// Buttons and relative axes: a mouse, and nothing else.
std::unique_ptr<UinputDevice> CreatePointer(const std::string& node) {
    libevdev* dev = NewDescription(LinuxVirtualKeyboardBus::kPointerName);
    if (dev == nullptr)
        return nullptr;
    libevdev_enable_event_type(dev, EV_KEY);
    for (const std::uint16_t code : UinputPacketTranslator::PointerButtonCodes())
        libevdev_enable_event_code(dev, EV_KEY, code, nullptr);
    libevdev_enable_event_type(dev, EV_REL);
    for (const unsigned code : {REL_X, REL_Y, REL_WHEEL})
        libevdev_enable_event_code(dev, EV_REL, code, nullptr);
    auto device = UinputDevice::Create(*dev, {node, std::string(kPhys) + "/input1"});
    libevdev_free(dev);
    return device;
}

class UinputKeyboardPort final : public HidPort {
  public:
    // Both devices or none: when the pointer cannot be made, returning drops the keyboard already
    // created, which destroys it.
    static std::unique_ptr<HidPort> Create(const std::string& node) {
        auto keyboard = CreateKeyboard(node);
        if (!keyboard)
            return nullptr;
        auto pointer = CreatePointer(node);
        if (!pointer)
            return nullptr;
        return std::unique_ptr<HidPort>(
            new UinputKeyboardPort(std::move(keyboard), std::move(pointer)));
    }

    // Runs before the members are destroyed, so the release frames still reach both devices; the
    // lock is taken as in Write.
    ~UinputKeyboardPort() override {
        std::lock_guard lock(mutex_);
        Emit(translator_.ReleaseAll());
    }

    bool GetAttributes(HidAttributes& out) override {
        out = HidAttributes{0xDEED, 0xFEED, 1};
        return true;
    }
    // Describes the interface as the 0xFF00:1 collection with 64-byte output reports, the shape by
    // which the program finds the virtual keyboard.
    bool GetCaps(HidCaps& out) override {
        out = HidCaps{};
        out.usage = 0x01;
        out.usagePage = 0xFF00;
        out.outputReportByteLength = 64;
        return true;
    }
    bool SetFeature(std::span<const std::uint8_t>) override { return false; }
    bool GetFeature(std::span<std::uint8_t>) override { return false; }
    int Read(std::span<std::uint8_t>, int, Event*) override { return 0; }

    // Only 64-byte packets whose first byte is 0x05 are translated; any other returns 0. The full
    // size is returned only when both devices took their frame.
    int Write(std::span<const std::uint8_t> packet, int) override {
        if (packet.size() != 64 || packet[0] != 0x05)
            return 0;
        std::lock_guard lock(mutex_);
        return Emit(translator_.Translate(packet)) ? static_cast<int>(packet.size()) : 0;
    }

  private:
    UinputKeyboardPort(std::unique_ptr<UinputDevice> keyboard,
                       std::unique_ptr<UinputDevice> pointer)
        : keyboard_(std::move(keyboard)), pointer_(std::move(pointer)) {}

    // Both writes are attempted before the results are combined, so a failing keyboard write does
    // not hold back the pointer's frame.
    bool Emit(const UinputFrames& frames) {
        const bool keys = keyboard_->Write(frames.keyboard);
        const bool pointer = pointer_->Write(frames.pointer);
        return keys && pointer;
    }

    // Guards the translator's state and the device writes, shared by Write and the destructor.
    std::mutex mutex_;
    const std::unique_ptr<UinputDevice> keyboard_;
    const std::unique_ptr<UinputDevice> pointer_;
    UinputPacketTranslator translator_;
};

}  // namespace

LinuxVirtualKeyboardBus::LinuxVirtualKeyboardBus(HidBus& devices, std::string uinputNode)
    : devices_(devices), uinputNode_(std::move(uinputNode)) {}

std::vector<std::string> LinuxVirtualKeyboardBus::ListInterfaces() {
    std::vector<std::string> paths = devices_.ListInterfaces();
    // Listed only while this process may read and write the uinput node; the devices are created
    // only on Open, which can still fail.
    if (::access(uinputNode_.c_str(), R_OK | W_OK) == 0)
        paths.emplace_back(kPath);
    return paths;
}

std::unique_ptr<HidPort> LinuxVirtualKeyboardBus::Open(std::string_view path, std::uint32_t access,
                                                       std::uint32_t share) {
    // Every Open creates a fresh pair of devices with its own translator, so two open ports drive
    // separate devices.
    if (path == kPath)
        return UinputKeyboardPort::Create(uinputNode_);
    return devices_.Open(path, access, share);
}

}  // namespace keylume::platform
