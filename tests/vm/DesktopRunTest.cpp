// The whole program against a real kernel, judged by what a desktop's input stack makes of it:
// udev sets up the devices as on a desktop, libinput (what every Wayland compositor and X through
// xf86-input-libinput read the keyboard with) and evtest watch every node, and the real program
// runs its scenario on the real Linux backends while the keys are played on the keyboard's side.
// A peer that grabs and re-emits a keyboard the same way, interception-tools, runs first on the
// same keyboard, to measure the pass-through against.
//
// The tests share one run and follow each other in this file's order: the peer, the program's
// start, what it does, the keyboard unplugged, the program's end.

#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include "Desktop.h"

using namespace std::chrono_literals;

namespace keylume::vmtest {
namespace {

// The bindings of tests/vm/desktop/record.xml.
constexpr std::uint8_t kRemapped = 0x04;  // A types B
constexpr std::uint8_t kPassed = 0x06;    // C is not bound
constexpr std::uint8_t kRepeated = 0x07;  // D is not bound
constexpr std::uint8_t kMacro = 0x08;     // E plays H, 30 ms, H up, 50 ms, J, 20 ms, J up
constexpr std::uint8_t kHeld = 0x09;      // F plays K down 150 ms, up 150 ms while held
constexpr std::uint8_t kPointer = 0x0A;   // G moves the pointer right by one
// Key events measured on each side, half presses, half releases.
constexpr int kTaps = 500;

using KeySeen = std::tuple<std::string, std::string, bool>;  // device, key, pressed

std::vector<KeySeen> KeysSeen(const std::vector<LibinputEvent>& events) {
    std::vector<KeySeen> keys;
    for (const auto& e : events) {
        if (e.kind == "KEYBOARD_KEY")
            keys.emplace_back(e.sysname, e.key, e.pressed);
    }
    return keys;
}

// Keys libinput still thinks are down: pressed more often than released, per device.
std::vector<std::string> StillDown(const std::vector<LibinputEvent>& events) {
    std::map<std::pair<std::string, std::string>, int> down;
    for (const auto& e : events) {
        if (e.kind == "KEYBOARD_KEY")
            down[{e.sysname, e.key}] += e.pressed ? 1 : -1;
    }
    std::vector<std::string> held;
    for (const auto& [key, count] : down) {
        if (count > 0)
            held.push_back(key.first + " " + key.second);
    }
    return held;
}

void Note(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        std::printf("VM-NOTE %s\n", line.c_str());
    std::fflush(stdout);
}

// The run the tests share, made once for all of them.
Desktop* g_desktop = nullptr;
std::string g_startProblem;

class DesktopEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (!InVm())
            return;
        g_desktop = new Desktop;
        g_startProblem = g_desktop->Start();
    }
    void TearDown() override {
        if (g_desktop == nullptr)
            return;
        if (::testing::UnitTest::GetInstance()->failed_test_count() > 0 && g_desktop->program)
            std::printf("--- the program's output:\n%s", g_desktop->program->Transcript().c_str());
        delete g_desktop;
        g_desktop = nullptr;
    }
};
[[maybe_unused]] const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

class DesktopRun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!InVm())
            GTEST_SKIP() << "runs only inside the desktop VM";
        ASSERT_EQ(g_startProblem, "");
    }

    static Desktop& D() { return *g_desktop; }
    // The events libinput showed from line `from` on.
    static std::vector<LibinputEvent> Seen(std::size_t from = 0) {
        return LibinputEvents(g_desktop->events->Lines(), from);
    }
    static std::string Sysname(const std::string& name) { return SysnameOf(Seen(), name); }

    // The peer's pass-through, for the comparison.
    static inline Spread peerKernel_;
    static inline LibinputTimings peerLibinput_;
};

// The tests that need the program running.
class DesktopProgram : public DesktopRun {
  protected:
    void SetUp() override {
        DesktopRun::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(D().programUp) << "the program did not start";
    }
};

TEST_F(DesktopRun, APeerPassesTheKeyboardThroughItsOwnClone) {
    Desktop& d = D();
    const std::string node = d.direct->Path();
    ToolProcess peer({"sh", "-c", "interception -g " + node + " | uinput -d " + node});
    // Its device carries the keyboard's name; ours would add " (Keylume)".
    auto out = EventNode::Open(d.played.node, 10s, true);
    ASSERT_TRUE(out) << peer.Transcript() << EventNode::PresentNames();
    auto evtest = Desktop::Evtest(out->Path());
    ASSERT_TRUE(evtest) << "evtest on the peer's device";
    ASSERT_TRUE(WaitUntilTyping(*d.keyboard, *out))
        << peer.Transcript() << EventNode::PresentNames();

    const std::size_t mark = d.events->LineCount();
    const KeyTimings t = PlayTaps(*d.keyboard, *out, kPassed, KEY_C, kTaps, d.Judges(), "KEY_C");
    ASSERT_EQ(t.out.size(), 2u * kTaps) << t.stopped;
    peerKernel_ = SpreadOf(Differences(t.out, t.written));
    peerLibinput_ = TimeThroughLibinput(t, Seen(mark), SysnameOf(Seen(), d.played.node), "KEY_C");
    EXPECT_EQ(peerLibinput_.seen, 2u * kTaps) << d.events->Transcript().substr(0, 3000);
    ReportLatency("peer (interception-tools) uhid -> its clone node", peerKernel_);
    ReportLatency("peer uhid -> libinput debug-events line", peerLibinput_.line);
    ReportLatency("peer uhid -> libinput debug-events time stamp (1 ms steps)",
                  peerLibinput_.stamp);
    peer.Stop(SIGTERM);
    evtest->Stop();
}

TEST_F(DesktopRun, TheProgramTakesTheKeyboardThatLibinputHoldsOpen) {
    Desktop& d = D();
    // libinput has the keyboard open already, as a compositor does.
    ASSERT_FALSE(Sysname(d.played.node).empty());
    const std::string problem = d.StartProgram();
    ASSERT_EQ(problem, "");
    EXPECT_EQ(d.clone->Phys(), d.direct->Phys());
}

TEST_F(DesktopProgram, LibinputListsAKeyboardAPointerAndTheCloneInTheKeyboardsGroup) {
    Desktop& d = D();
    ToolProcess list({"libinput", "list-devices"});
    list.Wait(30s);
    const auto lines = list.Lines();
    std::string transcript;
    for (const auto& line : lines)
        transcript += "list-devices: " + line.text + "\n";
    Note(transcript);

    const auto devices = ParseListDevices(lines);
    auto find = [&](const std::string& name) -> const ListedDevice* {
        for (const auto& device : devices) {
            if (device.name == name && device.kernel != d.direct->Path())
                return &device;
        }
        return nullptr;
    };
    const ListedDevice* keyboard = find(kVirtualKeyboardName);
    const ListedDevice* pointer = find(kVirtualPointerName);
    const ListedDevice* clone = find(d.played.clone);
    const ListedDevice* original = nullptr;
    for (const auto& device : devices) {
        if (device.kernel == d.direct->Path())
            original = &device;
    }
    ASSERT_TRUE(keyboard && pointer && clone && original) << transcript;
    EXPECT_EQ(keyboard->capabilities, "keyboard");
    EXPECT_EQ(pointer->capabilities, "pointer");
    EXPECT_EQ(clone->capabilities, "keyboard");
    EXPECT_EQ(clone->group, original->group) << "the clone is grouped with the keyboard";
    EXPECT_EQ(keyboard->group, pointer->group) << "the virtual devices are one device";
    EXPECT_NE(pointer->accel.find("flat"), std::string::npos) << pointer->accel;
}

TEST_F(DesktopProgram, EveryFeatureReportArrivesAsTheSameEightBytes) {
    Desktop& d = D();
    // The script picks lighting effect 5 as soon as the window is there.
    const std::vector<std::uint8_t> lighting{0x07, 0xFF, 0xFF, 0x05, 0x05, 0x00, 0x00, 0x00};
    ASSERT_GE(d.program->WaitFor(" hid set-feature 07 ff ff 05 05", 10s), 0);
    std::vector<std::vector<std::uint8_t>> sent;
    for (const auto& line : d.program->Lines()) {
        const auto at = line.text.find(" hid set-feature ");
        if (at == std::string::npos)
            continue;
        std::istringstream hex(line.text.substr(at + 17));
        std::vector<std::uint8_t> bytes;
        for (unsigned byte; hex >> std::hex >> byte;)
            bytes.push_back(static_cast<std::uint8_t>(byte));
        sent.push_back(bytes);
    }
    std::vector<std::vector<std::uint8_t>> arrived;
    for (int i = 0; i < 100 && arrived.size() < sent.size(); ++i) {
        arrived.clear();
        for (const auto& [number, bytes] : d.keyboard->SetReports()) {
            EXPECT_EQ(number, 7);
            arrived.push_back(bytes);
        }
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(arrived, sent);
    EXPECT_NE(std::find(arrived.begin(), arrived.end(), lighting), arrived.end());
}

TEST_F(DesktopProgram, AnUnboundKeyRepeatsOnceAtTheUsersRateThroughTheClone) {
    Desktop& d = D();
    const std::size_t mark = d.evtestClone->LineCount();
    d.Tap(kRepeated, 1000ms);
    ASSERT_GE(d.evtestClone->WaitFor("(KEY_D), value 0", 2s, mark), 0);
    std::vector<double> repeats;
    double pressed = 0;
    double released = 0;
    for (const auto& e : EvtestEvents(d.evtestClone->Lines(), mark)) {
        if (e.type != EV_KEY || e.code != KEY_D)
            continue;
        if (e.value == 1)
            pressed = e.timeMs;
        else if (e.value == 2)
            repeats.push_back(e.timeMs);
        else
            released = e.timeMs;
    }
    // The delay, then one every period while the key is down (the kernel's timer in the VM may
    // run late, never early); twice as many, in pairs, when both the keyboard and the clone
    // repeat.
    const double down = released - pressed;
    const int most =
        static_cast<int>((down - Desktop::kRepeatDelayMs) / Desktop::kRepeatPeriodMs) + 1;
    ASSERT_FALSE(repeats.empty());
    EXPECT_LE(static_cast<int>(repeats.size()), most) << "repeated twice over";
    EXPECT_GE(static_cast<int>(repeats.size()), most * 3 / 4);
    // The kernel's repeat timer counts whole ticks (4 ms at Debian's 250 Hz) from the tick the
    // press fell in, so the first repeat may come up to a tick early (two are allowed).
    EXPECT_GE(repeats.front() - pressed, Desktop::kRepeatDelayMs - 8.0);
    std::vector<double> gaps =
        Differences(std::vector<double>(repeats.begin() + 1, repeats.end()), repeats);
    ASSERT_FALSE(gaps.empty());
    const Spread period = SpreadOf(gaps);
    EXPECT_GE(*std::min_element(gaps.begin(), gaps.end()), Desktop::kRepeatPeriodMs * 0.75);
    EXPECT_NEAR(period.median, Desktop::kRepeatPeriodMs, 5.0);
    char note[160];
    std::snprintf(note, sizeof note,
                  "repeat: %zu repeats in %.0f ms through the clone, first after %.1f ms, "
                  "median period %.1f ms",
                  repeats.size(), down, repeats.front() - pressed, period.median);
    Note(note);
}

TEST_F(DesktopProgram, ABoundKeyLeavesNothingOnTheClone) {
    Desktop& d = D();
    const std::size_t cloneMark = d.evtestClone->LineCount();
    const std::size_t mark = d.events->LineCount();
    d.Tap(kRemapped, 400ms);  // held past the repeat delay
    ASSERT_GE(d.events->WaitFor("KEY_B (48) released", 2s, mark), 0);
    d.evtestClone->WaitQuiet(200ms, 1s);
    const auto lines = d.evtestClone->Lines();
    EXPECT_EQ(lines.size(), cloneMark) << lines.back().text;
}

TEST_F(DesktopProgram, ARemapComesFromTheVirtualKeyboardAndAnUnboundKeyThroughTheCloneOnce) {
    Desktop& d = D();
    const std::size_t mark = d.events->LineCount();
    d.Tap(kRemapped);
    ASSERT_GE(d.events->WaitFor("KEY_B (48) released", 2s, mark), 0);
    d.Tap(kPassed);
    ASSERT_GE(d.events->WaitFor("KEY_C (46) released", 2s, mark), 0);
    d.events->WaitQuiet(200ms, 1s);
    const std::string virtualKeyboard = Sysname(kVirtualKeyboardName);
    const std::string clone = Sysname(d.played.clone);
    // Nothing from the grabbed keyboard itself, nothing twice.
    EXPECT_EQ(KeysSeen(Seen(mark)), (std::vector<KeySeen>{{virtualKeyboard, "KEY_B", true},
                                                          {virtualKeyboard, "KEY_B", false},
                                                          {clone, "KEY_C", true},
                                                          {clone, "KEY_C", false}}));
}

TEST_F(DesktopProgram, AMacroArrivesInOrderWithItsRecordedSpacing) {
    Desktop& d = D();
    const double recorded[] = {30, 50, 20};
    // Played a few times: one late wake-up of the VM's single processor is the VM's, a spacing
    // that is off every time is the program's.
    constexpr int kPlays = 5;
    std::vector<double> gaps[3];
    std::string notes = "macro spacing (recorded 30/50/20 ms):";
    for (int play = 0; play < kPlays; ++play) {
        const std::size_t mark = d.evtestVirtual->LineCount();
        const std::size_t libinputMark = d.events->LineCount();
        // Held past the macro's end, as a person's key press lasts: its release does not land on
        // one of the macro's own moments.
        d.Tap(kMacro, 150ms);
        ASSERT_GE(d.evtestVirtual->WaitFor("(KEY_J), value 0", 3s, mark), 0);
        std::vector<std::pair<int, int>> order;
        std::vector<double> times;
        for (const auto& e : EvtestEvents(d.evtestVirtual->Lines(), mark)) {
            if (e.type != EV_KEY)
                continue;
            order.emplace_back(e.code, e.value);
            times.push_back(e.timeMs);
        }
        ASSERT_EQ(order, (std::vector<std::pair<int, int>>{
                             {KEY_H, 1}, {KEY_H, 0}, {KEY_J, 1}, {KEY_J, 0}}));
        for (std::size_t i = 0; i < 3; ++i) {
            gaps[i].push_back(times[i + 1] - times[i]);
            char gap[16];
            std::snprintf(gap, sizeof gap, " %.1f", times[i + 1] - times[i]);
            notes += gap;
        }
        notes += play + 1 < kPlays ? "," : "";
        ASSERT_GE(d.events->WaitFor("KEY_J (36) released", 2s, libinputMark), 0);
        const std::string keyboard = Sysname(kVirtualKeyboardName);
        EXPECT_EQ(KeysSeen(Seen(libinputMark)), (std::vector<KeySeen>{{keyboard, "KEY_H", true},
                                                                      {keyboard, "KEY_H", false},
                                                                      {keyboard, "KEY_J", true},
                                                                      {keyboard, "KEY_J", false}}));
        std::this_thread::sleep_for(50ms);
    }
    Note(notes);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(SpreadOf(gaps[i]).median, recorded[i], 2.0) << "event " << i + 1;
}

TEST_F(DesktopProgram, ThePointerMovesOnItsOwnDeviceAndExactlyWithTheFlatProfile) {
    Desktop& d = D();
    const std::size_t mark = d.events->LineCount();
    const std::size_t flatMark = d.flatEvents->LineCount();
    d.Tap(kPointer);
    ASSERT_GE(d.events->WaitFor("POINTER_MOTION", 2s, mark), 0) << d.events->Transcript();
    ASSERT_GE(d.flatEvents->WaitFor("POINTER_MOTION", 2s, flatMark), 0);
    const std::string pointer = Sysname(kVirtualPointerName);
    for (const auto& e : Seen(mark)) {
        EXPECT_EQ(e.sysname, pointer) << e.kind;
        if (e.kind == "POINTER_MOTION")
            Note("pointer: a move of 1 became " + std::to_string(e.dx) +
                 " with libinput's default (adaptive) profile");
    }
    for (const auto& e : LibinputEvents(d.flatEvents->Lines(), flatMark)) {
        if (e.kind == "POINTER_MOTION") {
            EXPECT_EQ(e.dx, 1.0);
            EXPECT_EQ(e.dy, 0.0);
        }
    }
}

TEST_F(DesktopProgram, PassThroughAndRemapAreTimedAgainstThePeer) {
    Desktop& d = D();
    // As for the peer: one evtest on the node that carries the keys, both libinput judges.
    auto play = [&](EventNode& node, std::uint8_t usage, unsigned key, const std::string& device,
                    KeyTimings& timings, LibinputTimings& libinput) {
        const std::size_t mark = d.events->LineCount();
        const std::string name = libevdev_event_code_get_name(EV_KEY, key);
        timings = PlayTaps(*d.keyboard, node, usage, key, kTaps, d.Judges(), name);
        ASSERT_EQ(timings.out.size(), 2u * kTaps) << name << ": " << timings.stopped;
        libinput = TimeThroughLibinput(timings, Seen(mark), Sysname(device), name);
        EXPECT_EQ(libinput.seen, 2u * kTaps) << name;
    };
    KeyTimings passed;
    KeyTimings remapped;
    LibinputTimings passedLibinput;
    LibinputTimings remappedLibinput;
    play(*d.clone, kPassed, KEY_C, d.played.clone, passed, passedLibinput);
    play(*d.virtualKeyboard, kRemapped, KEY_B, kVirtualKeyboardName, remapped, remappedLibinput);
    ASSERT_FALSE(HasFatalFailure());

    const Spread pass = SpreadOf(Differences(passed.out, passed.written));
    const Spread remap = SpreadOf(Differences(remapped.out, remapped.written));
    ReportLatency("unbound key: uhid -> clone node", pass);
    ReportLatency("unbound key: uhid -> libinput debug-events line", passedLibinput.line);
    ReportLatency("unbound key: uhid -> libinput debug-events time stamp (1 ms steps)",
                  passedLibinput.stamp);
    ReportLatency("remap: uhid -> virtual keyboard node", remap);
    ReportLatency("remap: uhid -> libinput debug-events line", remappedLibinput.line);
    ReportLatency("remap: uhid -> libinput debug-events time stamp (1 ms steps)",
                  remappedLibinput.stamp);
    ASSERT_GT(peerKernel_.median, 0.0) << "the peer was not measured";
    char ratios[300];
    std::snprintf(ratios, sizeof ratios,
                  "ratio to the peer (node, median / p99): pass-through %.2f / %.2f, "
                  "remap %.2f / %.2f; through libinput: pass-through %.2f / %.2f, remap %.2f / "
                  "%.2f",
                  pass.median / peerKernel_.median, pass.p99 / peerKernel_.p99,
                  remap.median / peerKernel_.median, remap.p99 / peerKernel_.p99,
                  passedLibinput.line.median / peerLibinput_.line.median,
                  passedLibinput.line.p99 / peerLibinput_.line.p99,
                  remappedLibinput.line.median / peerLibinput_.line.median,
                  remappedLibinput.line.p99 / peerLibinput_.line.p99);
    Note(ratios);
}

TEST_F(DesktopProgram, TheKeyboardUnpluggedInAHeldMacroLeavesNothingPressed) {
    Desktop& d = D();
    const std::size_t mark = d.events->LineCount();
    d.keyboard->Input(Keys(kHeld));
    ASSERT_GE(d.events->WaitFor("KEY_K (37) pressed", 2s, mark), 0);
    std::this_thread::sleep_for(50ms);  // inside the macro's 150 ms with K down
    d.keyboard->Destroy();
    ASSERT_GE(d.events->WaitFor("DEVICE_REMOVED", 5s, mark), 0);
    std::this_thread::sleep_for(500ms);  // past where the macro would have gone on
    d.events->WaitQuiet(300ms, 2s);
    EXPECT_EQ(StillDown(Seen(mark)), std::vector<std::string>{});
    EXPECT_FALSE(d.virtualKeyboard->KeyHeld(KEY_K));
}

TEST_F(DesktopProgram, TheProgramEndsOnAStopSignalAndTakesItsDevicesWithIt) {
    Desktop& d = D();
    const int status = d.program->Stop(SIGTERM, 20s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the code of a closed main window";
    d.events->WaitQuiet(500ms, 5s);
    // Every device the program made is gone again, as libinput saw it over the whole run.
    std::map<std::string, int> present;
    for (const auto& e : Seen()) {
        if (e.kind == "DEVICE_ADDED")
            ++present[e.deviceName];
        else if (e.kind == "DEVICE_REMOVED")
            --present[e.deviceName];
    }
    for (const char* name : {kVirtualKeyboardName, kVirtualPointerName}) {
        EXPECT_EQ(present[name], 0) << name << "\n" << d.events->Transcript().substr(0, 4000);
    }
    EXPECT_EQ(present[d.played.clone], 0);
    // And every key that went down came up again.
    EXPECT_EQ(StillDown(Seen()), std::vector<std::string>{});
}

}  // namespace
}  // namespace keylume::vmtest
