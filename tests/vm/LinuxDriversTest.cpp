// The uinput virtual keyboard against a real kernel: it types and moves the pointer as the
// program's packets say, on two devices, and its keys go up when its owner dies.

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "EventNode.h"
#include "PlayedKeyboard.h"
#include "UhidKeyboard.h"
#include "core/drivers/VHidev.h"
#include "platform/linux/HidapiHidBus.h"
#include "platform/linux/LinuxVirtualKeyboard.h"

using namespace std::chrono_literals;

namespace keylume::vmtest {
namespace {

class LinuxDrivers : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!InVm())
            GTEST_SKIP() << "runs only inside the test VM";
    }

    // The virtual keyboard as the program finds it on the bus, and its key device's node.
    std::optional<EventNode> OpenVirtualKeyboard() {
        if (!vhid_.FindDevice(bus_))
            return std::nullopt;
        return EventNode::Open(kVirtualKeyboardName, 2000ms);
    }

    platform::HidapiHidBus hid_;
    platform::LinuxVirtualKeyboardBus bus_{hid_};
    VHidev vhid_;
};

TEST_F(LinuxDrivers, VirtualKeyboardTypesKeysAndMovesThePointerOnTwoDevices) {
    VHidev& vhid = vhid_;
    auto keyboard = OpenVirtualKeyboard();
    ASSERT_TRUE(keyboard);
    auto pointer = EventNode::Open(kVirtualPointerName, 2000ms);
    ASSERT_TRUE(pointer);

    // A keyboard with keys only (a desktop would take relative axes and buttons for a mouse),
    // repeated by the kernel; a pointer with buttons and axes only. One group for the desktop.
    EXPECT_TRUE(keyboard->Has(EV_KEY, KEY_A));
    EXPECT_TRUE(keyboard->HasType(EV_REP));
    EXPECT_FALSE(keyboard->HasType(EV_REL));
    EXPECT_FALSE(keyboard->Has(EV_KEY, BTN_LEFT));
    EXPECT_TRUE(pointer->Has(EV_REL, REL_X));
    EXPECT_TRUE(pointer->Has(EV_KEY, BTN_LEFT));
    EXPECT_FALSE(pointer->Has(EV_KEY, KEY_A));
    EXPECT_FALSE(pointer->HasType(EV_REP));
    EXPECT_EQ(keyboard->Phys(), "keylume/virtual/input0");
    EXPECT_EQ(pointer->Phys(), "keylume/virtual/input1");

    struct Case {
        std::uint16_t page;
        std::uint16_t usage;
        EventNode* device;
        unsigned type;
        unsigned code;
    };
    const Case cases[] = {
        {7, 0x04, &*keyboard, EV_KEY, KEY_A},         {7, 0xE1, &*keyboard, EV_KEY, KEY_LEFTSHIFT},
        {12, 0xE9, &*keyboard, EV_KEY, KEY_VOLUMEUP}, {12, 0xCD, &*keyboard, EV_KEY, KEY_PLAYPAUSE},
        {1, 0x81, &*keyboard, EV_KEY, KEY_POWER},     {5, 0, &*pointer, EV_KEY, BTN_LEFT},
        {5, 2, &*pointer, EV_KEY, BTN_MIDDLE},        {1, 0x30, &*pointer, EV_REL, REL_X},
    };
    for (const auto& c : cases) {
        ASSERT_NE(vhid.PressUsage(c.page, c.usage, true), 0);
        const auto down = c.device->NextFrame(1000ms);
        const bool seen = std::any_of(down.begin(), down.end(), [&](const input_event& e) {
            return e.type == c.type && e.code == c.code && e.value != 0;
        });
        EXPECT_TRUE(seen) << "page " << c.page << " usage " << c.usage;
        vhid.PressUsage(c.page, c.usage, false);
        if (c.type == EV_KEY) {
            EXPECT_TRUE(HasKey(c.device->NextFrame(1000ms), c.code, 0)) << c.code;
        }
    }
    EXPECT_TRUE(keyboard->Drain(50ms).empty()) << "the pointer's events stay off the keyboard";
    EXPECT_TRUE(pointer->Drain(0ms).empty()) << "the keys' events stay off the pointer";

    vhid.PressUsage(7, 0x04, true);
    vhid.PressUsage(7, 0x05, true);
    vhid.PressUsage(12, 0xE2, true);
    vhid.PressUsage(5, 0, true);
    keyboard->Drain(50ms);
    EXPECT_TRUE(keyboard->KeyHeld(KEY_A));
    EXPECT_TRUE(pointer->KeyHeld(BTN_LEFT));
    vhid.ReleaseAll();
    EXPECT_FALSE(keyboard->KeyHeld(KEY_A));
    EXPECT_FALSE(keyboard->KeyHeld(KEY_B));
    EXPECT_FALSE(keyboard->KeyHeld(KEY_MUTE));
    EXPECT_FALSE(pointer->KeyHeld(BTN_LEFT));
}

TEST_F(LinuxDrivers, AKeyHeldOnTheVirtualKeyboardRepeatsAsOnAKeyboard) {
    // A remapped key held down repeats on the text console as the key it stands for would.
    VHidev& vhid = vhid_;
    auto keyboard = OpenVirtualKeyboard();
    ASSERT_TRUE(keyboard);
    ASSERT_TRUE(keyboard->SetRepeat(100, 20));
    vhid.PressUsage(7, 0x05, true);
    const auto held = keyboard->ReadFor(300ms);
    vhid.PressUsage(7, 0x05, false);
    const auto repeats = std::count_if(held.begin(), held.end(), [](const input_event& e) {
        return e.type == EV_KEY && e.code == KEY_B && e.value == 2;
    });
    EXPECT_GE(repeats, 3);
    EXPECT_TRUE(HasKey(keyboard->Drain(100ms), KEY_B, 0));
}

TEST_F(LinuxDrivers, KillingTheOwnerOfTheVirtualKeyboardReleasesItsKeys) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        platform::HidapiHidBus hid;
        platform::LinuxVirtualKeyboardBus bus(hid);
        VHidev vhid;
        if (!vhid.FindDevice(bus))
            ::_exit(3);
        std::this_thread::sleep_for(300ms);  // the parent opens the node meanwhile
        vhid.PressUsage(7, 0x04, true);
        (void)!::write(ready[1], "1", 1);
        for (;;)
            ::pause();
    }
    auto node = EventNode::Open(kVirtualKeyboardName, 2000ms);
    ASSERT_TRUE(node);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_TRUE(node->KeyHeld(KEY_A));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The device goes with its owner. The kernel sends every handler the releases of the keys it
    // still held as it unregisters the device; an event-node reader cannot read them any more
    // (its reads fail with ENODEV from then on), so what can be seen here is the device's end.
    node->Drain(300ms);
    EXPECT_TRUE(node->Gone());
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace keylume::vmtest
