// Bindings that change while their key is held: what the virtual keyboard holds for a binding that
// goes away is released at once, the key's release that follows is swallowed, nothing stays
// pressed and nothing is released that was never pressed.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "session/SessionFixture.h"

namespace keylume::testing {
namespace {

constexpr std::uint32_t kA = 0x70004;  // the held key
constexpr std::uint32_t kD = 0x70007;  // another bound key
constexpr std::uint32_t kE = 0x70008;  // a key without a binding when pressed
constexpr std::uint16_t kB = 0x05;     // what A types
constexpr std::uint16_t kC = 0x06;     // what A's macro holds
constexpr std::uint16_t kF = 0x09;     // what A types after it is bound anew

KeyRecord Remap(std::uint32_t code, std::uint16_t to) {
    KeyRecord r;
    r.code = code;
    r.type = 1;
    r.play = 1;
    r.items = {MacroItem{0x70000u | to, 1, 0, L""}};
    return r;
}

// A macro that presses C and holds it for a minute.
KeyRecord HoldingMacro(int play) {
    KeyRecord r;
    r.code = kA;
    r.play = play;
    r.repeat = 1;
    r.items = {MacroItem{0x70000u | kC, 1, 60000, L"C"}, MacroItem{0x70000u | kC, 0, 0, L"C"}};
    return r;
}

struct HeldCase {
    const char* name;
    KeyRecord binding;    // A's binding before the change (D is bound too)
    std::uint32_t press;  // the key held during the change
    std::function<SessionOutcome(KeyboardSession&)> change;
    std::vector<std::uint8_t> heldDuringChange;  // what the virtual keyboard holds before it
    std::vector<std::uint8_t> heldAfterChange;   // ... and right after it
    // Run before the key goes down, with the session connected.
    std::function<void(KeyboardSession&)> prepare = nullptr;
};

// A second profile "B" with `bindings`, and the first one active again.
std::function<void(KeyboardSession&)> ProfileB(RecordStore::List bindings) {
    return [bindings](KeyboardSession& s) {
        s.RemoveProfile("B");
        ASSERT_TRUE(s.CreateProfile("B", std::nullopt).done);
        ASSERT_TRUE(s.SwitchProfile("B", ProfileSwitchCause::kUser).done);
        ASSERT_TRUE(s.ReplaceBindings(bindings).done);
        ASSERT_TRUE(s.SwitchProfile("Profile 1", ProfileSwitchCause::kUser).done);
    };
}

SessionOutcome SwitchToB(KeyboardSession& s) {
    return s.SwitchProfile("B", ProfileSwitchCause::kCommand);
}

std::vector<HeldCase> Cases() {
    auto unbindA = [](KeyboardSession& s) { return s.Unbind(kA); };
    std::vector<HeldCase> cases = {
        {"remap, key unbound", Remap(kA, kB), kA, unbindA, {kB}, {}},
        {"remap, another key unbound",
         Remap(kA, kB),
         kA,
         [](KeyboardSession& s) { return s.Unbind(kD); },
         {kB},
         {kB}},
        {"remap, same bindings imported",
         Remap(kA, kB),
         kA,
         [](KeyboardSession& s) {
             return s.ReplaceBindings({Remap(kA, kB), Remap(kD, kB)});
         },
         {kB},
         {kB}},
        {"remap, key bound anew",
         Remap(kA, kB),
         kA,
         [](KeyboardSession& s) { return s.Bind(Remap(kA, kF)); },
         {kB},
         {}},
        {"remap, factory restore",
         Remap(kA, kB),
         kA,
         [](KeyboardSession& s) { return s.RestoreFactory(false); },
         {kB},
         {}},
        {"unbound key, then bound",
         Remap(kA, kB),
         kE,
         [](KeyboardSession& s) { return s.Bind(Remap(kE, kF)); },
         {},
         {}},
    };
    for (int play : {2, 3, 4, 5, 6}) {
        cases.push_back({"macro", HoldingMacro(play), kA, unbindA, {kC}, {}});
    }
    // A switch of profile lets go of everything the old profile's bindings hold.
    cases.push_back(
        {"remap, profile without it", Remap(kA, kB), kA, SwitchToB, {kB}, {}, ProfileB({})});
    cases.push_back({"remap, profile with the same binding",
                     Remap(kA, kB),
                     kA,
                     SwitchToB,
                     {kB},
                     {},
                     ProfileB({Remap(kA, kB), Remap(kD, kB)})});
    cases.push_back({"unbound key, profile that binds it",
                     Remap(kA, kB),
                     kE,
                     SwitchToB,
                     {},
                     {},
                     ProfileB({Remap(kE, kF)})});
    for (int play : {2, 3, 4, 5, 6}) {
        cases.push_back({"macro, profile without it",
                         HoldingMacro(play),
                         kA,
                         SwitchToB,
                         {kC},
                         {},
                         ProfileB({Remap(kD, kB)})});
        cases.push_back({"macro, profile with the same macro",
                         HoldingMacro(play),
                         kA,
                         SwitchToB,
                         {kC},
                         {},
                         ProfileB({HoldingMacro(play)})});
    }
    return cases;
}

class HeldKeysTest : public SessionTest {
  protected:
    // Presses or releases `code` on the built-in keyboard and waits until the event has been taken
    // from the filter (by the program or by the system) and handed on. A marker key would stop the
    // macros that stop on any key, so the wait is for the trace line the filter writes, then for
    // the listener's few steps.
    void Key(std::uint32_t code, bool pressed) {
        const std::size_t before = EventLines();
        sim_.KeyFilter().InjectKey(7, static_cast<std::uint16_t>(code & 0xFFFF), pressed);
        ASSERT_TRUE(Eventually([&] { return EventLines() > before; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    std::size_t EventLines() {
        std::lock_guard lock(traceMutex_);
        return static_cast<std::size_t>(std::count_if(trace_.begin(), trace_.end(), [](auto& l) {
            return l.find(" filter event ") != std::string::npos ||
                   l.find(" system key ") != std::string::npos;
        }));
    }

    std::vector<std::uint8_t> Held() { return sim_.VirtualKeyboard().PressedKeys(); }
};

TEST_F(HeldKeysTest, ABindingThatChangesWhileItsKeyIsHeldLetsGoOfWhatItPressed) {
    for (const HeldCase& c : Cases()) {
        SCOPED_TRACE(std::string(c.name) + " (play " + std::to_string(c.binding.play) + ")");
        session_.reset();
        // A restore sends the keyboard off the bus for a moment.
        ASSERT_TRUE(sim_.Keyboard().WaitForComeback(std::chrono::seconds(5)));
        std::filesystem::remove_all(dir_ / "profiles");
        records_.Replace({c.binding, Remap(kD, kB)});
        ASSERT_TRUE(records_.Save());
        MakeSession();
        Connect();
        if (c.prepare)
            c.prepare(*session_);
        sim_.SystemInput().Clear();

        Key(c.press, true);
        ASSERT_TRUE(Eventually([&] { return Held() == c.heldDuringChange; }));
        ASSERT_TRUE(c.change(*session_).done);
        EXPECT_EQ(Held(), c.heldAfterChange);
        const auto afterChange = sim_.SystemInput().Transitions().size();

        Key(c.press, false);
        EXPECT_TRUE(sim_.VirtualKeyboard().NothingHeld());
        // The release did no more than undo what the binding still in force pressed.
        const auto all = sim_.SystemInput().Transitions();
        std::vector<platform::SimKeyTransition> late(all.begin() + static_cast<long>(afterChange),
                                                     all.end());
        std::vector<platform::SimKeyTransition> expected;
        if (c.press == kE)
            expected.push_back({7, 0x08, false});  // its press went to the system; so does this
        for (std::uint8_t still : c.heldAfterChange)
            expected.push_back({7, still, false});
        EXPECT_EQ(late, expected);
        for (const platform::SimKeyTransition& t : all)
            EXPECT_NE(t.usage, kF) << "a key the old binding never pressed";
    }
}

TEST_F(HeldKeysTest, TheNextPressOfAKeyWhoseReleaseWasSwallowedWorksAgain) {
    session_.reset();
    records_.Replace({Remap(kA, kB)});
    ASSERT_TRUE(records_.Save());
    MakeSession();
    Connect();
    Key(kA, true);
    ASSERT_TRUE(session_->Bind(Remap(kA, kF)).done);
    Key(kA, false);
    Key(kA, true);
    EXPECT_EQ(Held(), std::vector<std::uint8_t>{kF});
    Key(kA, false);
    EXPECT_TRUE(sim_.VirtualKeyboard().NothingHeld());
}

}  // namespace
}  // namespace keylume::testing
