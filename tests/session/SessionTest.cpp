// The keyboard session on the built-in keyboard: what it sends and saves, in which order, what a
// failed save leaves, and what it tells about the keyboard leaving and coming back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/protocol/CommandReports.h"
#include "session/SessionFixture.h"

namespace keylume::testing {
namespace {

using ::testing::ElementsAre;

constexpr char kFirmwareQuery[] = "hid set-feature 07 f1 00 00 00 00 00 00";
constexpr char kFirmwareAnswer[] = "hid get-feature 07 01 00 00 00 00 00 00";

TEST_F(SessionTest, ConnectsAndSendsTheStoredEffectAfterTheStartupDelay) {
    effects_.SetSel(12);
    Connect();
    EXPECT_EQ(session_->FirmwareVersion(), 0x0100);
    EXPECT_FALSE(session_->KeyboardPath().empty());
    EXPECT_THAT(HidLines(), ElementsAre(kFirmwareQuery, kFirmwareAnswer));
    // Nothing goes out before the delay has passed on the session's clock (the timer queue starts
    // counting when it first looks at the queue, a moment after the post).
    std::chrono::milliseconds advanced{0};
    ASSERT_TRUE(Eventually([&] {
        clock_.Advance(std::chrono::milliseconds(10));
        advanced += std::chrono::milliseconds(10);
        return HidLines().size() == 3;
    }));
    EXPECT_GE(advanced.count(), 2000);
    EXPECT_EQ(HidLines().back(), "hid set-feature 07 ff ff 0c 0d 00 00 00");
}

TEST_F(SessionTest, ASingleChangeGivesOneReportAndTheFileHoldsIt) {
    Connect();
    LedEffectItem item = *effects_.Item(5);
    item.brightness = 3;
    session_->StoreEffect(5, item);
    EXPECT_THAT(HidLines(), ElementsAre(kFirmwareQuery, kFirmwareAnswer,
                                        "hid set-feature 07 ff ff 05 03 00 00 00"));
    LedEffectStore reread;
    reread.Load(dir_ / "ledeffect.xml");
    EXPECT_EQ(reread.Sel(), 5);
    EXPECT_EQ(reread.Item(5)->brightness, 3);
}

TEST_F(SessionTest, ABurstOfChangesEndsWithTheLatestValueAndNoOlderOneAfterIt) {
    Connect();
    const std::size_t before = HidLines().size();
    // Ten slider steps in a row, as fast as the panel's handler runs: they merge while a report
    // waits for its turn.
    for (int step = 0; step < 10; ++step) {
        LedEffectItem item = *effects_.Item(7);
        item.brightness = static_cast<std::uint8_t>(step % 6);
        session_->StoreEffect(7, item);
    }
    session_->StoreSideLight(4, 6);
    const auto lines = HidLines();
    const std::vector<std::string> sent(lines.begin() + static_cast<long>(before), lines.end());
    ASSERT_GE(sent.size(), 2u);
    EXPECT_LE(sent.size(), 3u);
    // The last effect report carries the last step; the side light follows it.
    EXPECT_EQ(sent[sent.size() - 2], "hid set-feature 07 ff ff 07 03 00 00 00");
    EXPECT_EQ(sent.back(), "hid set-feature 07 ff ff 20 00 00 64 00");
    LedEffectStore reread;
    reread.Load(dir_ / "ledeffect.xml");
    EXPECT_EQ(reread.Item(7)->brightness, 3);
}

TEST_F(SessionTest, ReportsLeaveInTheOrderTheyWereAskedFor) {
    Connect();
    session_->SelectEffect(3);
    ASSERT_TRUE(session_->RestoreFactory(true).done);
    const auto lines = HidLines();
    ASSERT_GE(lines.size(), 2u);
    // The effect the restore selects (20) follows the panel's, then the keyboard's own restore.
    EXPECT_EQ(lines[lines.size() - 3], "hid set-feature 07 ff ff 03 05 00 00 00");
    EXPECT_EQ(lines[lines.size() - 2], "hid set-feature 07 ff ff 14 05 00 00 00");
    EXPECT_EQ(lines.back(), "hid write 07 f0 aa 00 00 00 00 00");
    EXPECT_TRUE(session_->Restoring());
}

// A command whose file cannot be saved leaves the stores, the files, the keyboard and the key table
// as they were, and says which file and why.
TEST_F(SessionTest, ACommandWhoseSaveFailsChangesNothing) {
    struct Case {
        const char* name;
        const char* blocked;
        std::function<SessionOutcome(KeyboardSession&)> command;
    };
    KeyRecord remap;
    remap.code = 0x70004;
    remap.type = 1;
    remap.play = 1;
    remap.items = {MacroItem{0x70005, 1, 0, L"B"}};
    const std::vector<Case> cases = {
        {"effect", "ledeffect.xml",
         [](KeyboardSession& s) {
             return s.SetEffect(5, {3, 1, {}});
         }},
        {"side", "sidemodel.xml", [](KeyboardSession& s) { return s.SetSideLight(4, 6); }},
        {"unbind", "record.xml", [](KeyboardSession& s) { return s.Unbind(0x70004); }},
        {"restore", "sidemodel.xml", [](KeyboardSession& s) { return s.RestoreFactory(true); }},
    };
    records_.AddOrReplace(remap);
    records_.Save();
    Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string effectsBefore = effects_.ToXml();
        const std::string sidesBefore = sides_.ToXml();
        const std::string recordsBefore = records_.ToXml();
        const std::string recordFile = ReadText(dir_ / "record.xml");
        const std::string effectFile = ReadText(dir_ / "ledeffect.xml");
        const std::size_t sent = HidLines().size();
        BlockFile(c.blocked);
        const SessionOutcome outcome = c.command(*session_);
        EXPECT_FALSE(outcome.done);
        EXPECT_NE(outcome.problem.find(c.blocked), std::string::npos) << outcome.problem;
        EXPECT_EQ(effects_.ToXml(), effectsBefore);
        EXPECT_EQ(sides_.ToXml(), sidesBefore);
        EXPECT_EQ(records_.ToXml(), recordsBefore);
        EXPECT_FALSE(session_->Restoring());
        EXPECT_EQ(HidLines().size(), sent);
        if (std::string(c.blocked) != "record.xml") {
            EXPECT_EQ(ReadText(dir_ / "record.xml"), recordFile);
        }
        if (std::string(c.blocked) != "ledeffect.xml") {
            EXPECT_EQ(ReadText(dir_ / "ledeffect.xml"), effectFile);
        }
        // The filter still withholds the bound key.
        EXPECT_TRUE(sim_.KeyFilter().InjectKey(7, 4, true));
        EXPECT_TRUE(sim_.KeyFilter().InjectKey(7, 4, false));
        std::filesystem::remove_all(dir_ / c.blocked);
        ASSERT_TRUE(c.blocked == std::string("record.xml")      ? records_.Save()
                    : c.blocked == std::string("ledeffect.xml") ? effects_.Save()
                                                                : sides_.Save());
    }
}

TEST_F(SessionTest, TellsTheKeyboardLeavingAndComingBack) {
    Connect();
    sim_.Keyboard().Unplug();
    sim_.SimBroadcastQueue().DispatchPending();
    EXPECT_FALSE(session_->KeyboardOpen());
    EXPECT_EQ(session_->FirmwareVersion(), -1);
    sim_.Keyboard().Plug();
    sim_.SimBroadcastQueue().DispatchPending();
    EXPECT_TRUE(session_->KeyboardOpen());
    EXPECT_THAT(observer_.said, ElementsAre("left", "firmware 256", "back"));

    // After a restore the keyboard leaves by itself and the session waits for it.
    observer_.said.clear();
    ASSERT_TRUE(session_->RestoreFactory(true).done);
    EXPECT_TRUE(session_->Restoring());
    ASSERT_TRUE(Eventually([&] { return !sim_.Keyboard().IsPlugged(); }));
    sim_.SimBroadcastQueue().DispatchPending();
    ASSERT_TRUE(sim_.Keyboard().WaitForComeback(std::chrono::seconds(5)));
    sim_.SimBroadcastQueue().DispatchPending();
    EXPECT_THAT(observer_.said,
                ElementsAre("bindings", "lighting", "left (restoring)", "firmware 256", "back"));
    EXPECT_FALSE(session_->Restoring());
}

TEST_F(SessionTest, ARefusedReportReachesTheObserverOnTheOwnerThread) {
    Connect();
    sim_.Keyboard().SetFailTransfers(true);
    session_->SelectEffect(3);
    session_->Flush();
    EXPECT_TRUE(observer_.said.empty());
    RunOwnerWork();
    EXPECT_THAT(observer_.said, ElementsAre("refused lighting"));
    const SessionOutcome outcome = session_->SetSideLight(2, 1);
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.problem, "the keyboard did not take the side-light command");
    sim_.Keyboard().SetFailTransfers(false);
}

}  // namespace
}  // namespace keylume::testing
