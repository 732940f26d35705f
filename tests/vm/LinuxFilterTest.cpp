// The Linux filter against a real kernel: a uhid-played keyboard is grabbed, its bound keys reach
// the program and leave nothing on the system's side, the rest passes through the clone once, the
// clone looks to the desktop like the keyboard's own interface, and a remap comes out of the
// virtual keyboard.

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "EventNode.h"
#include "PlayedKeyboard.h"
#include "UhidKeyboard.h"
#include "core/drivers/FilterChannel.h"
#include "core/drivers/VHidev.h"
#include "core/macros/MacroPlayer.h"
#include "core/macros/VHidevSink.h"
#include "core/settings/RecordStore.h"
#include "platform/linux/HidapiHidBus.h"
#include "platform/linux/LinuxFilter.h"
#include "platform/linux/LinuxVirtualKeyboard.h"
#include "support/ThreadWakeups.h"

using namespace std::chrono_literals;

namespace keylume::vmtest {
namespace {

struct Collector {
    std::mutex mutex;
    std::vector<std::tuple<int, int, int>> events;
    std::int32_t OnFilterKey(std::uint16_t page, std::uint16_t usage, bool pressed) {
        std::lock_guard lock(mutex);
        events.emplace_back(page, usage, pressed ? 1 : 0);
        return 0;
    }
    std::vector<std::tuple<int, int, int>> Wait(std::size_t count) {
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard lock(mutex);
                if (events.size() >= count)
                    return events;
            }
            std::this_thread::sleep_for(5ms);
        }
        std::lock_guard lock(mutex);
        return events;
    }
};

class LinuxFilterOnKernel : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!InVm())
            GTEST_SKIP() << "runs only inside the test VM";
    }
};

// A played keyboard that types, with A bound to B, and the filter's channel to it.
struct FilteredKeyboard {
    PlayedKeyboard played;
    UhidKeyboard keyboard;
    RecordStore records;
    platform::LinuxFilter filter{0x1A2C, 0x2D3E};
    Collector collector;
    std::optional<FilterChannel> channel;

    explicit FilteredKeyboard(const std::string& name) : played(name), keyboard(played.Options()) {
        KeyRecord bound;
        bound.code = 0x70004;
        bound.play = 1;
        bound.items = {{0x70005, 1, 0, L"B"}};
        records.AddOrReplace(bound);
    }
    // The keyboard's own node, once it types.
    std::optional<EventNode> Direct() {
        auto direct = EventNode::Open(played.node, 2000ms);
        if (direct && !WaitUntilTyping(keyboard, *direct))
            direct.reset();
        return direct;
    }
    bool StartFilter() {
        channel.emplace(filter, records);
        channel->AddListener(&collector, &Collector::OnFilterKey);
        channel->Open();
        const bool listening = channel->StartListening();
        channel->UploadKeyTable();
        return listening;
    }
};

TEST_F(LinuxFilterOnKernel, FilterReportsBoundKeysWithholdsThemAndPassesTheRest) {
    FilteredKeyboard k("Keylume filter keyboard");
    ASSERT_TRUE(k.keyboard.Created());
    ASSERT_TRUE(k.Direct()) << EventNode::PresentNames();
    ASSERT_TRUE(k.StartFilter());
    EXPECT_EQ(k.filter.GrabbedNodes(), 1u);
    auto clone = EventNode::Open(k.played.clone, 2000ms);
    ASSERT_TRUE(clone) << EventNode::PresentNames();
    // Nothing typed: the filter's reader and the channel's reader sleep.
    EXPECT_TRUE(testing::SleepsThrough("evdev-filter", 300ms));
    EXPECT_TRUE(testing::SleepsThrough("filter-reader", 300ms));

    k.keyboard.Input(Keys(0x04));
    k.keyboard.Input(Keys());
    auto got = k.collector.Wait(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::make_tuple(7, 4, 1));
    EXPECT_EQ(got[1], std::make_tuple(7, 4, 0));

    k.keyboard.Input(Keys(0x06));  // C is not bound: it reaches the system only
    k.keyboard.Input(Keys());
    const auto passed = clone->Drain(200ms);
    EXPECT_TRUE(HasKey(passed, KEY_C, 1));
    EXPECT_TRUE(HasKey(passed, KEY_C, 0));
    EXPECT_FALSE(HasKey(passed, KEY_A, 1)) << "a bound key must not reach the system";
    EXPECT_EQ(k.collector.Wait(3).size(), 2u);

    k.channel->SendCaptureRequest();  // recording: every key is reported
    k.keyboard.Input(Keys(0x06));
    k.keyboard.Input(Keys());
    got = k.collector.Wait(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[2], std::make_tuple(7, 6, 1));
    EXPECT_EQ(got[3], std::make_tuple(7, 6, 0));
    clone->Drain(100ms);

    // With the channel gone nothing is withheld any more: the bound key types normally again.
    k.channel.reset();
    k.keyboard.Input(Keys(0x04));
    k.keyboard.Input(Keys());
    const auto afterwards = clone->Drain(200ms);
    EXPECT_TRUE(HasKey(afterwards, KEY_A, 1));
    EXPECT_TRUE(HasKey(afterwards, KEY_A, 0));
}

TEST_F(LinuxFilterOnKernel, ARemapComesOutOfTheVirtualKeyboardAndNotOutOfTheClone) {
    const PlayedKeyboard played("Keylume remap keyboard");
    UhidKeyboard keyboard(played.Options());
    ASSERT_TRUE(keyboard.Created());

    // What the VM itself adds: the kernel's path from uhid to the keyboard's own event node.
    {
        auto direct = EventNode::Open(played.node, 2000ms);
        ASSERT_TRUE(direct) << EventNode::PresentNames();
        ASSERT_TRUE(WaitUntilTyping(keyboard, *direct));
        std::vector<double> base;
        for (int i = 0; i < 100; ++i) {
            const auto start = Now();
            keyboard.Input(Keys(0x04));
            const auto frame = direct->NextFrame(1000ms);
            ASSERT_TRUE(HasKey(frame, KEY_A, 1));
            base.push_back(MicrosSince(start, frame.front()));
            keyboard.Input(Keys());
            direct->NextFrame(1000ms);
        }
        ReportLatency("uhid -> keyboard node (the VM's own path)", SpreadOf(base));
    }

    RecordStore records;
    KeyRecord bound;
    bound.code = 0x70004;  // A types B
    bound.play = 1;
    bound.items = {{0x70005, 1, 0, L"B"}};
    records.AddOrReplace(bound);

    platform::HidapiHidBus hid;
    platform::LinuxVirtualKeyboardBus bus(hid);
    VHidev vhid;
    ASSERT_TRUE(vhid.FindDevice(bus));
    VHidevSink sink(vhid);
    MacroPlayer player(sink, records);
    platform::LinuxFilter filter(0x1A2C, 0x2D3E);
    FilterChannel channel(filter, records);
    channel.AddListener(&player, &MacroPlayer::OnFilterKey);
    channel.Open();
    ASSERT_TRUE(channel.StartListening());
    channel.UploadKeyTable();
    auto out = EventNode::Open(kVirtualKeyboardName, 2000ms);
    ASSERT_TRUE(out);
    auto clone = EventNode::Open(played.clone, 2000ms);
    ASSERT_TRUE(clone);

    std::vector<double> remap;
    for (int i = 0; i < 200; ++i) {
        const auto start = Now();
        keyboard.Input(Keys(0x04));
        const auto down = out->NextFrame(1000ms);
        ASSERT_TRUE(HasKey(down, KEY_B, 1)) << "press " << i;
        remap.push_back(MicrosSince(start, down.front()));
        keyboard.Input(Keys());
        ASSERT_TRUE(HasKey(out->NextFrame(1000ms), KEY_B, 0)) << "release " << i;
    }
    ReportLatency("uhid -> filter -> remap -> virtual keyboard node", SpreadOf(remap));
    const auto leaked = clone->Drain(100ms);
    EXPECT_FALSE(HasKey(leaked, KEY_A, 1));
    EXPECT_FALSE(out->KeyHeld(KEY_B));
}

TEST_F(LinuxFilterOnKernel, TheCloneIsGroupedWithTheKeyboardAndRepeatsOnceAtTheUsersRate) {
    FilteredKeyboard k("Keylume repeating keyboard");
    ASSERT_TRUE(k.keyboard.Created());
    auto direct = k.Direct();
    ASSERT_TRUE(direct) << EventNode::PresentNames();
    // The user's rate, set on the keyboard before the program starts (a console or desktop
    // setting does the same).
    ASSERT_TRUE(direct->SetRepeat(300, 50));
    ASSERT_TRUE(k.StartFilter());
    auto clone = EventNode::Open(k.played.clone, 2000ms);
    ASSERT_TRUE(clone) << EventNode::PresentNames();
    EXPECT_EQ(clone->Phys(), direct->Phys());
    EXPECT_EQ(clone->Repeat(), std::make_pair(300, 50));

    k.keyboard.Input(Keys(0x07));  // D, unbound, held for a second
    const auto held = clone->ReadFor(1000ms);
    k.keyboard.Input(Keys());
    std::vector<double> repeats;
    for (const auto& e : held) {
        if (e.type == EV_KEY && e.code == KEY_D && e.value == 2)
            repeats.push_back(static_cast<double>(e.input_event_sec) * 1e3 +
                              static_cast<double>(e.input_event_usec) / 1e3);
    }
    // 300 ms, then one every 50 ms: 15 in the second (the node and the clone both repeating
    // made twice as many, in pairs).
    EXPECT_GE(repeats.size(), 12u);
    EXPECT_LE(repeats.size(), 16u);
    for (std::size_t i = 1; i < repeats.size(); ++i)
        EXPECT_GT(repeats[i] - repeats[i - 1], 40.0) << "repeat " << i;
    EXPECT_TRUE(HasKey(clone->Drain(200ms), KEY_D, 0));
}

TEST_F(LinuxFilterOnKernel, ABoundKeyLeavesNothingOnTheClone) {
    FilteredKeyboard k("Keylume quiet keyboard");
    ASSERT_TRUE(k.keyboard.Created());
    ASSERT_TRUE(k.Direct()) << EventNode::PresentNames();
    ASSERT_TRUE(k.StartFilter());
    auto clone = EventNode::Open(k.played.clone, 2000ms);
    ASSERT_TRUE(clone) << EventNode::PresentNames();

    k.keyboard.Input(Keys(0x04));
    std::this_thread::sleep_for(400ms);  // held past the repeat delay
    k.keyboard.Input(Keys());
    ASSERT_EQ(k.collector.Wait(2).size(), 2u);
    const auto leaked = clone->Drain(200ms);
    EXPECT_TRUE(leaked.empty()) << leaked.size() << " events, the first of type "
                                << (leaked.empty() ? 0 : leaked.front().type);

    // The same frame with an unbound key: that key passes with its own scan code only.
    k.keyboard.Input({0x01, 0, 0, 0x04, 0x06, 0, 0, 0, 0});
    k.keyboard.Input(Keys());
    const auto passed = clone->Drain(200ms);
    std::vector<std::pair<unsigned, int>> seen;
    for (const auto& e : passed) {
        if (e.type == EV_MSC && e.code == MSC_SCAN)
            seen.emplace_back(EV_MSC, e.value);
        if (e.type == EV_KEY)
            seen.emplace_back(e.code, e.value);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<unsigned, int>>{
                        {EV_MSC, 0x70006}, {KEY_C, 1}, {EV_MSC, 0x70006}, {KEY_C, 0}}));
}

TEST_F(LinuxFilterOnKernel, AKeyHeldWhileTheFilterStartsComesUpWhereItWentDown) {
    FilteredKeyboard k("Keylume held keyboard");
    ASSERT_TRUE(k.keyboard.Created());
    auto direct = k.Direct();  // the desktop, reading the keyboard itself
    ASSERT_TRUE(direct) << EventNode::PresentNames();

    k.keyboard.Input(Keys(0x07));  // D held while the program starts
    ASSERT_TRUE(direct->KeyHeld(KEY_D));
    ASSERT_TRUE(k.StartFilter());
    EXPECT_EQ(k.filter.GrabbedNodes(), 0u) << "grabbed with a key down";
    k.keyboard.Input(Keys());
    EXPECT_FALSE(direct->KeyHeld(KEY_D)) << "the desktop never saw D come up";

    // Grabbed from then on: the next key goes through the clone, not the keyboard's own node.
    auto clone = EventNode::Open(k.played.clone, 2000ms);
    ASSERT_TRUE(clone) << EventNode::PresentNames();
    EXPECT_EQ(k.filter.GrabbedNodes(), 1u);
    k.keyboard.Input(Keys(0x06));
    k.keyboard.Input(Keys());
    EXPECT_TRUE(HasKey(clone->Drain(200ms), KEY_C, 1));
    EXPECT_TRUE(direct->Drain(50ms).empty());
}

}  // namespace
}  // namespace keylume::vmtest
