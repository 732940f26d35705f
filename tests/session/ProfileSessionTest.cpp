// Profiles in a session: what a switch sends, saves and tells, a key that switches, the
// application in front, and a keyboard that comes back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>

#include "core/protocol/CommandReports.h"
#include "session/SessionFixture.h"

namespace keylume::testing {
namespace {

using ::testing::ElementsAre;

// The trace line the session writes when it sends effect `effect` with `item`. It uses the same
// report builder as the session, so tests compare whole lines instead of spelling out bytes.
std::string EffectLine(int effect, const LedEffectItem& item) {
    return "hid set-feature " + platform::HexBytes(AdjustedLedEffectReport(effect, item));
}

// The trace line for a side-light report of `mode` with `item`, built the same way as EffectLine.
std::string SideLine(int mode, const SideLightItem& item) {
    return "hid set-feature " + platform::HexBytes(SideLightReport(mode, item));
}

// A profile-switch binding on `code` whose `group` names the target profile. The key test gives
// the first profile an empty group and Game the group "profile 1", and expects each press to land
// on the other profile.
KeyRecord ProfileKey(std::uint32_t code, const std::wstring& profile) {
    KeyRecord r;
    r.code = code;
    r.type = kKeyTypeProfileSwitch;
    r.name = L"F1";
    r.group = profile;
    return r;
}

// Adds a ready-made second profile with lighting of its own to the session tests.
class ProfileSessionTest : public SessionTest {
  protected:
    // The lighting of profile "Game": effect 3 at brightness 2, side light 4.
    void MakeGameProfile() {
        // Order matters here. The switch to Game comes before the lighting changes, so they are
        // saved into Game's files. The final switch back leaves the first profile active. Flush
        // and clearing `said` leave later checks with only what the test itself causes.
        ASSERT_TRUE(session_->CreateProfile("Game", std::nullopt).done);
        ASSERT_TRUE(session_->SwitchProfile("Game", ProfileSwitchCause::kUser).done);
        ASSERT_TRUE(session_->SetEffect(3, EffectChange{}).done);
        // The stored item is copied and only its brightness is changed, so Game's effect 3 differs
        // from the default in that one value.
        LedEffectItem item = *effects_.Item(3);
        item.brightness = 2;
        session_->StoreEffect(3, item);
        ASSERT_TRUE(session_->SetSideLight(4, std::nullopt).done);
        ASSERT_TRUE(session_->SwitchProfile("Profile 1", ProfileSwitchCause::kUser).done);
        session_->Flush();
        observer_.said.clear();
    }

    // Injects usage `usage` on page 7 through the simulated key filter, on the test's thread.
    void Key(std::uint16_t usage, bool pressed) { sim_.KeyFilter().InjectKey(7, usage, pressed); }
};

TEST_F(ProfileSessionTest, ASwitchSavesFirstThenSendsTheNewLightingAndTells) {
    Connect();
    session_->StoreEffect(5, LedEffectItem{9, 1, 0, 0});
    MakeGameProfile();
    EXPECT_EQ(effects_.Sel(), 5) << "the first profile's lighting is back";
    EXPECT_EQ(effects_.Item(5)->brightness, 9) << "and what was changed last was saved first";

    const std::size_t before = HidLines().size();
    // The lower-case "game" finds "Game". The notice uses the stored spelling.
    ASSERT_TRUE(session_->SwitchProfile("game", ProfileSwitchCause::kCommand).done);
    const auto lines = HidLines();
    // Exactly two reports go out for a switch: the new effect, then the side light.
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_EQ(lines[before], EffectLine(3, *effects_.Item(3)));
    EXPECT_EQ(effects_.Item(3)->brightness, 2);
    EXPECT_EQ(lines[before + 1], SideLine(4, *sides_.Item(4)));
    EXPECT_THAT(observer_.said, ElementsAre("profile Game"));
    EXPECT_EQ(session_->Profiles().Active(), "Game");

    // The data folder holds the active profile's files, for an older copy and keylumectl.
    LedEffectStore reread;
    // Rereading the data folder shows the active profile's file is in place after the switch.
    ASSERT_TRUE(reread.Load(dir_ / "ledeffect.xml"));
    EXPECT_EQ(reread.Sel(), 3);

    // A switch to a profile that does not exist, or whose saves fail, changes nothing.
    EXPECT_FALSE(session_->SwitchProfile("nobody", ProfileSwitchCause::kCommand).done);
    // record.xml becomes a folder, so saving the outgoing profile fails. The switch then reports
    // the file, and both the active profile and the effect selection stay Game's.
    BlockFile("record.xml");
    const SessionOutcome blocked = session_->SwitchProfile("Profile 1", ProfileSwitchCause::kUser);
    EXPECT_FALSE(blocked.done);
    EXPECT_NE(blocked.problem.find("record.xml"), std::string::npos) << blocked.problem;
    EXPECT_EQ(session_->Profiles().Active(), "Game");
    EXPECT_EQ(effects_.Sel(), 3);
}

TEST_F(ProfileSessionTest, AProfileKeySwitchesOnTheOwnerThreadAndItsReleaseGoesNowhere) {
    // The session is rebuilt after the record is saved, so the first profile starts with the
    // profile key bound.
    session_.reset();
    records_.Replace({ProfileKey(0x7003A, L"")});
    ASSERT_TRUE(records_.Save());
    MakeSession();
    Connect();
    ASSERT_TRUE(session_->CreateProfile("Game", std::nullopt).done);
    // Game gets the same key, naming the first profile.
    ASSERT_TRUE(session_->SwitchProfile("Game", ProfileSwitchCause::kUser).done);
    // Game is active here, so this binding becomes Game's own. Its target is spelled in lower
    // case.
    ASSERT_TRUE(session_->ReplaceBindings({ProfileKey(0x7003A, L"profile 1")}).done);
    ASSERT_TRUE(session_->SwitchProfile("Profile 1", ProfileSwitchCause::kUser).done);
    sim_.SystemInput().Clear();
    observer_.said.clear();

    // The press arrives through the filter. The switch runs as work queued for the owner thread,
    // so the loop drains RunOwnerWork until Active changes.
    Key(0x3A, true);
    ASSERT_TRUE(Eventually([&] {
        RunOwnerWork();
        return session_->Profiles().Active() == "Game";
    }));
    // A key switch moves Chosen too, unlike an application switch.
    EXPECT_EQ(session_->Profiles().Chosen(), "Game");
    Key(0x3A, false);
    Key(0x3A, true);
    ASSERT_TRUE(Eventually([&] {
        RunOwnerWork();
        return session_->Profiles().Active() == "Profile 1";
    }));
    Key(0x3A, false);
    // The pause and the final drain let any work left from the last release run before the notices
    // and system input are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RunOwnerWork();
    EXPECT_THAT(observer_.said, ElementsAre("profile Game", "profile Profile 1"));
    EXPECT_TRUE(sim_.SystemInput().Transitions().empty()) << "the key never reached the system";
    EXPECT_TRUE(sim_.VirtualKeyboard().NothingHeld());
}

TEST_F(ProfileSessionTest, TheApplicationInFrontSwitchesAndTheChosenProfileComesBack) {
    Connect();
    MakeGameProfile();
    ASSERT_TRUE(session_->CreateProfile("Edit", std::nullopt).done);
    ASSERT_TRUE(session_->SetProfileApps("Game", {"supertux"}).done);
    ASSERT_TRUE(session_->SetProfileApps("Edit", {"gedit"}).done);
    ASSERT_TRUE(session_->SwitchProfile("Edit", ProfileSwitchCause::kTray).done);
    observer_.said.clear();

    // The second field "SuperTux" matches Game's "supertux" without case. The first field is empty
    // and "supertux2" is no exact match.
    session_->OnForegroundApp({"", "SuperTux", "supertux2", ""});
    EXPECT_EQ(session_->Profiles().Active(), "Game");
    EXPECT_EQ(session_->Profiles().Chosen(), "Edit");
    // xterm matches no list, so Active falls back to the chosen profile, Edit.
    session_->OnForegroundApp({"", "XTerm", "xterm", ""});
    EXPECT_EQ(session_->Profiles().Active(), "Edit") << "no rule: the chosen one comes back";
    // An empty application also matches nothing. Edit is already active, so no third notice
    // appears.
    session_->OnForegroundApp({"", "", "", ""});
    EXPECT_EQ(session_->Profiles().Active(), "Edit");
    EXPECT_THAT(observer_.said,
                ElementsAre("profile Game (application)", "profile Edit (application)"));
    // The trace sink can be called from session threads, so reading trace_ takes the same lock.
    std::lock_guard lock(traceMutex_);
    EXPECT_TRUE(std::any_of(trace_.begin(), trace_.end(), [](const std::string& line) {
        return line.ends_with("profile switched to Game (application)");
    }));
}

#ifndef _WIN32
TEST_F(ProfileSessionTest, FollowingWhereNoWindowSystemTellsSaysWhy) {
    // Both variables are saved and unset so that following has no window system. Only values that
    // were set are restored at the end.
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    const std::string wayland =
        std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(session_->FollowApplications(true));
    EXPECT_FALSE(session_->Following());
    EXPECT_NE(session_->FollowUnavailable().find("neither WAYLAND_DISPLAY nor DISPLAY"),
              std::string::npos)
        << session_->FollowUnavailable();
    // Turning following off succeeds even though turning it on was refused.
    EXPECT_TRUE(session_->FollowApplications(false));
    if (!display.empty())
        ::setenv("DISPLAY", display.c_str(), 1);
    if (!wayland.empty())
        ::setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
}
#endif

// A binding of type 1, played once, with a single macro item whose code is page 7 (0x70000)
// combined with `to`.
KeyRecord RemapTo(std::uint32_t code, std::uint16_t to) {
    KeyRecord r;
    r.code = code;
    r.type = 1;
    r.play = 1;
    r.items = {MacroItem{0x70000u | to, 1, 0, L""}};
    return r;
}

TEST_F(ProfileSessionTest, KeyEventsDuringSwitchesAreNeitherLostNorLeftPressed) {
    // X types B in the first profile and C in the other; both bind it, so the system never
    // sees it, whatever the moment of the switch.
    session_.reset();
    records_.Replace({RemapTo(0x7001B, 0x05)});
    ASSERT_TRUE(records_.Save());
    MakeSession();
    Connect();
    ASSERT_TRUE(session_->CreateProfile("Other", std::nullopt).done);
    ASSERT_TRUE(session_->SwitchProfile("Other", ProfileSwitchCause::kUser).done);
    ASSERT_TRUE(session_->ReplaceBindings({RemapTo(0x7001B, 0x06)}).done);
    sim_.SystemInput().Clear();
    // Counts trace lines marking a filter event. `before` is the baseline taken after setup.
    const auto events = [&] {
        std::lock_guard lock(traceMutex_);
        return std::count_if(trace_.begin(), trace_.end(), [](const std::string& line) {
            return line.find(" filter event ") != std::string::npos;
        });
    };
    const auto before = events();
    // The key is typed all along, as fast as a person can; each switch comes after a few taps
    // under the profile before.
    std::atomic<int> taps{0};
    std::atomic<bool> stop{false};
    // Presses and releases the key every 2 ms until told to stop. `taps` counts completed pairs.
    std::thread typing([&] {
        while (!stop) {
            sim_.KeyFilter().InjectKey(7, 0x1B, true);
            sim_.KeyFilter().InjectKey(7, 0x1B, false);
            ++taps;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // Twelve switches, each after at least five more taps. NextAfterActive alternates between the
    // two profiles.
    for (int i = 0; i < 12; ++i) {
        const int at = taps;
        while (taps < at + 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(
            session_
                ->SwitchProfile(session_->Profiles().NextAfterActive(), ProfileSwitchCause::kKey)
                .done);
    }
    const int at = taps;
    while (taps < at + 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    typing.join();
    // Each tap is one press and one release, so exactly twice `taps` events must reach the
    // program; fewer means some were lost.
    EXPECT_TRUE(Eventually([&] { return events() - before == 2 * taps; }))
        << events() - before << " of " << 2 * taps << " events reached the program";
    EXPECT_TRUE(Eventually([&] { return sim_.VirtualKeyboard().NothingHeld(); }));
    // The system saw what the remaps typed, each press with its release, and never X itself.
    std::map<std::uint16_t, int> down;
    for (const platform::SimKeyTransition& t : sim_.SystemInput().Transitions()) {
        EXPECT_NE(t.usage, 0x1B);
        down[t.usage] += t.pressed ? 1 : -1;
        EXPECT_GE(down[t.usage], 0) << "a release of " << t.usage << " that was never pressed";
        EXPECT_LE(down[t.usage], 1) << "a second press of " << t.usage << " without a release";
    }
    for (const auto& [usage, held] : down)
        EXPECT_EQ(held, 0) << usage << " stayed pressed";
    // More than one usage in `down` shows both profiles' remaps produced output.
    EXPECT_GT(down.size(), 1u) << "both profiles' remaps typed";
}

TEST_F(ProfileSessionTest, AKeyboardThatComesBackGetsTheActiveProfilesLighting) {
    Connect();
    MakeGameProfile();
    ASSERT_TRUE(session_->SwitchProfile("Game", ProfileSwitchCause::kUser).done);
    sim_.Keyboard().Unplug();
    sim_.SimBroadcastQueue().DispatchPending();
    const std::size_t before = HidLines().size();
    sim_.Keyboard().Plug();
    sim_.SimBroadcastQueue().DispatchPending();
    const auto lines = HidLines();
    // The replug may send other lines as well, so only the last two are checked, and they must be
    // Game's effect and side light.
    ASSERT_GE(lines.size(), before + 2);
    EXPECT_EQ(lines[lines.size() - 2], EffectLine(3, *effects_.Item(3)));
    EXPECT_EQ(lines.back(), SideLine(4, *sides_.Item(4)));
}

TEST_F(ProfileSessionTest, RemovingTheActiveProfileSwitchesFirstAndTheLastStays) {
    Connect();
    MakeGameProfile();
    ASSERT_TRUE(session_->SwitchProfile("Game", ProfileSwitchCause::kUser).done);
    observer_.said.clear();
    // Removing the active profile first switches to the remaining one, which moves Chosen too. The
    // notices come in order: the switch, then "profiles".
    ASSERT_TRUE(session_->RemoveProfile("Game").done);
    EXPECT_EQ(session_->Profiles().Active(), "Profile 1");
    EXPECT_EQ(session_->Profiles().Chosen(), "Profile 1");
    const SessionOutcome last = session_->RemoveProfile("Profile 1");
    EXPECT_FALSE(last.done);
    EXPECT_EQ(last.problem, "the last profile cannot be deleted");
    EXPECT_THAT(observer_.said, ElementsAre("profile Profile 1", "profiles"));
}

TEST_F(ProfileSessionTest, TheFirstProfileIsNamedInTheProgramsLanguage) {
    session_.reset();
    // The language flag must be set before MakeSession, since the first profile is named when the
    // session is created.
    config_.chineseUi = true;
    MakeSession();
    EXPECT_EQ(session_->Profiles().Active(), "配置 1");
}

}  // namespace
}  // namespace keylume::testing
