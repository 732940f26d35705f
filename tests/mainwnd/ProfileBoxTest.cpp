// The profile box, its name dialog, the applications of a profile and the tray's profile list, on
// the main window over the built-in keyboard.
#include <QComboBox>
#include <QFile>
#include <QTimer>

#include "MainDlgFixture.h"
#include "mainwnd/ProfileAppsDlg.h"
#include "mainwnd/ProfileBox.h"
#include "mainwnd/ProfileNameDlg.h"
#include "ui/FileDialog.h"
#include "ui/ListView.h"

namespace keylume::test {
namespace {

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Profile 1 has effect 12 and a binding on A; a second profile made by the test has the factory
// settings and no bindings.
class ProfileBoxTest : public MainDlgTest {
  protected:
    // Each test calls Start() after this, so the window reads the two files written here when it
    // starts; the record file gives Profile 1 its one binding.
    void SetUp() override {
        MainDlgTest::SetUp();
        Write("ledeffect.xml", LedEffects(12, -1, ""));
        Write("record.xml",
              "<?xml version=\"1.0\"?>\n"
              "<record code=\"70004\" play=\"1\" type=\"1\" repeat=\"1\" name=\"A\" group=\"B\">"
              "<item code=\"70005\" state=\"0\" delay=\"0\" name=\"B\"/></record>\n");
        // The file dialog hook hands out the queued paths front first, one per dialog. Once files_
        // is empty it answers with an empty string, and the export test treats that answer as a
        // cancelled dialog.
        ui::SetFileDialogAnswerHook([this](bool, const QString&) {
            QString file;
            if (!files_.empty()) {
                file = files_.front();
                files_.pop_front();
            }
            return std::optional<QString>(file);
        });
    }
    // Both hooks capture this, so they are cleared before the base teardown and cannot be called
    // once the fixture is gone.
    void TearDown() override {
        ui::SetFileDialogAnswerHook(nullptr);
        platform::Trace::SetSink(nullptr);
        MainDlgTest::TearDown();
    }

    // The "profile" trace lines from now on (the hid lines are no longer recorded).
    void RecordProfileLines() {
        // The text up to the first space is dropped as a prefix, and a line with no space is kept
        // whole. Only what then starts with "profile " is stored, with those 8 characters cut, so
        // "x profile notice ..." is stored as "notice ...". Setting the sink replaces any earlier
        // one.
        platform::Trace::SetSink([this](std::string_view line) {
            const auto space = line.find(' ');
            std::string text(space == std::string_view::npos ? line : line.substr(space + 1));
            // rfind from position 0 only looks for the prefix at the very start.
            if (text.rfind("profile ", 0) == 0)
                profile_lines_.push_back(text.substr(8));
        });
    }
    // Only a whole stored line matches; a part of a line does not count.
    bool Traced(const std::string& line) const {
        return std::find(profile_lines_.begin(), profile_lines_.end(), line) !=
               profile_lines_.end();
    }

    KeyboardSession& Session() { return main_->Session(); }
    ui::SComboBox* Box() { return Find<ui::SComboBox>("cbx_in_lv"); }
    // Reads the entries in the order the combo box holds them.
    std::vector<QString> BoxTexts() {
        std::vector<QString> texts;
        for (int i = 0; i < Box()->GetCount(); ++i)
            texts.push_back(Box()->GetLBText(i));
        return texts;
    }
    // The tests read the checked flag of key 4 on the keyboard image as whether A is bound in the
    // profile shown. EXPECT_TRUE only records a failure, so the flag is still returned when the
    // lookup fails.
    bool KeyAMarked() {
        CoordKey a;
        EXPECT_TRUE(Find<CoordButtonImage>("img_keyboard")->GetKeyInfo(4, &a));
        return a.checked;
    }

    // The paths the file dialog hook answers with. Each dialog takes one, so a test refills this
    // before every import or export.
    std::deque<QString> files_;
    // Lines collected since RecordProfileLines. The fixture never clears it; a test does that
    // itself.
    std::vector<std::string> profile_lines_;
};

// Creating Work leaves Profile 1 active. Setting the widget's index goes through the same signal
// as a pick by the user. The pick makes Work both active and chosen, and Work then shows whatever
// effect the store selects.
TEST_F(ProfileBoxTest, PickingAProfileShowsItsLightingAndKeys) {
    Start();
    ASSERT_EQ(BoxTexts(), std::vector<QString>{"Profile 1"});
    ASSERT_TRUE(Session().CreateProfile("Work", std::nullopt).done);
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{"Profile 1", "Work"}));
    EXPECT_EQ(Box()->GetCurSel(), 0) << "the active one stays selected";
    EXPECT_EQ(Find<ui::SComboBox>("cbx_color_effect")->GetCurSel(), 12);
    EXPECT_TRUE(KeyAMarked());

    RecordProfileLines();
    Box()->Widget()->setCurrentIndex(1);  // the user picks Work
    EXPECT_EQ(Session().Profiles().Active(), "Work");
    EXPECT_EQ(Session().Profiles().Chosen(), "Work");
    EXPECT_EQ(Find<ui::SComboBox>("cbx_color_effect")->GetCurSel(), GetLedEffectStore().Sel());
    EXPECT_NE(GetLedEffectStore().Sel(), 12);
    EXPECT_FALSE(KeyAMarked()) << "Work binds nothing";

    Box()->Widget()->setCurrentIndex(0);
    EXPECT_EQ(Session().Profiles().Active(), "Profile 1");
    EXPECT_EQ(Find<ui::SComboBox>("cbx_color_effect")->GetCurSel(), 12);
    EXPECT_TRUE(KeyAMarked());
    // No line traced by a switch in the box may contain "notice".
    for (const std::string& line : profile_lines_)
        EXPECT_EQ(line.find("notice"), std::string::npos) << "a switch in the box: " << line;
}

// Who switched decides whether a notice names the profile: the box and the application in front
// show none; a key, a command and the tray do.
TEST_F(ProfileBoxTest, OnlySwitchesFromOutsideTheWindowAreNoticed) {
    Start();
    ASSERT_TRUE(Session().CreateProfile("Work", std::nullopt).done);
    struct Case {
        ProfileSwitchCause cause;
        bool notice;
    };
    const Case cases[] = {{ProfileSwitchCause::kUser, false},
                          {ProfileSwitchCause::kKey, true},
                          {ProfileSwitchCause::kCommand, true},
                          {ProfileSwitchCause::kTray, true},
                          {ProfileSwitchCause::kApplication, false}};
    // Each case switches to the profile that is not active, so every switch is a real change.
    // Starting from Profile 1, kUser goes to Work, kKey goes back to Profile 1, kCommand goes to
    // Work, and so on.
    for (const Case& c : cases) {
        const std::string to = Session().Profiles().Active() == "Work" ? "Profile 1" : "Work";
        RecordProfileLines();
        // Clearing after setting the sink leaves only the lines of this case's switch.
        profile_lines_.clear();
        ASSERT_TRUE(Session().SwitchProfile(to, c.cause).done);
        EXPECT_EQ(Traced("notice \"Profile: " + to + "\" (no tray to show it)"), c.notice)
            << static_cast<int>(c.cause);
        // The box follows every switch, whatever its cause.
        EXPECT_EQ(Box()->GetLBText(Box()->GetCurSel()), QString::fromStdString(to));
    }
}

TEST_F(ProfileBoxTest, TrayListsTheProfilesWithTheActiveOneCheckedAndSwitches) {
    Start();
    // The ampersand must come back in the tray entry's text just as it was typed.
    ASSERT_TRUE(Session().CreateProfile("R&D", std::nullopt).done);
    auto entries = main_->MenuListEntries("profiles");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "Profile 1");
    EXPECT_TRUE(entries[0].checked);
    EXPECT_EQ(entries[1].text, "R&D");
    EXPECT_FALSE(entries[1].checked);
    // A list name other than "profiles" yields no entries.
    EXPECT_TRUE(main_->MenuListEntries("other").empty());

    // The entry's key is passed back as the tray would pass it on a pick.
    main_->OnMenuListChosen("profiles", entries[1].key);
    EXPECT_EQ(Session().Profiles().Active(), "R&D");
    EXPECT_EQ(Session().Profiles().Chosen(), "R&D");
    entries = main_->MenuListEntries("profiles");
    EXPECT_FALSE(entries[0].checked);
    EXPECT_TRUE(entries[1].checked);
    // A profile that went while the menu was open switches nothing.
    main_->OnMenuListChosen("profiles", "Gone");
    EXPECT_EQ(Session().Profiles().Active(), "R&D");
    EXPECT_EQ(boxes_.size(), 1u) << "and says so";
}

// What is typed is checked as the profiles are; OK with a name that cannot be used keeps the
// dialog open with the reason shown, and accepts nothing.
TEST_F(ProfileBoxTest, NameDialogRefusesWhatCannotBeANameWithTheReason) {
    Start();
    ASSERT_TRUE(Session().CreateProfile("Work", std::nullopt).done);
    struct Case {
        const char* typed;
        const char* renaming;
        ProfileNameProblem problem;
        const char* accepted;
    };
    // A name of exactly kMaxProfileNameChars passes; one character more gives kTooLong.
    const std::string longest(kMaxProfileNameChars, 'x');
    const std::string tooLong = longest + "x";
    // Names are checked after trimming, so "  Games  " is accepted as "Games". The taken check
    // ignores case, so "WORK" clashes with Work. Renaming Work itself to "WORK" is allowed, but
    // renaming Profile 1 to "WORK" is not.
    const Case cases[] = {
        {"", "", ProfileNameProblem::kEmpty, ""},
        {"   ", "", ProfileNameProblem::kEmpty, ""},
        {tooLong.c_str(), "", ProfileNameProblem::kTooLong, ""},
        {longest.c_str(), "", ProfileNameProblem::kNone, longest.c_str()},
        {"games/work", "", ProfileNameProblem::kSeparator, ""},
        {"games\\work", "", ProfileNameProblem::kSeparator, ""},
        {"tab\there", "", ProfileNameProblem::kControl, ""},
        {"..", "", ProfileNameProblem::kReserved, ""},
        {"WORK", "", ProfileNameProblem::kTaken, ""},
        {"WORK", "Profile 1", ProfileNameProblem::kTaken, ""},
        {"  Games  ", "", ProfileNameProblem::kNone, "Games"},
        {"WORK", "Work", ProfileNameProblem::kNone, "WORK"},
    };
    for (const Case& c : cases) {
        // The dialog starts with "Profile 3" in its edit field. It also gets the name being
        // renamed, which is empty for a new profile.
        ProfileNameDlg dialog(Session().Profiles(), "New profile", "Profile 3", c.renaming);
        dialog.SendMessage(ui::msg::kInitDialog);
        auto* edit = dialog.FindChildByName2<ui::SEdit>("edit_profile_name");
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->GetEditText(), "Profile 3");
        edit->SetWindowText(QString::fromStdString(c.typed));
        dialog.FindChildByName2<ui::SButton>("btn_name_ok")->Click();
        // Name() stays empty when the name is refused. When the name is accepted, the problem
        // label shows the message for kNone.
        EXPECT_EQ(dialog.Name(), c.accepted) << c.typed;
        EXPECT_EQ(dialog.FindChildByName("text_name_problem")->GetWindowText(),
                  ProfileNameMessage(c.problem))
            << c.typed;
    }
    // Accepting names in the dialog made no profile.
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{"Profile 1", "Work"})) << "nothing was made";
}

TEST_F(ProfileBoxTest, DeletingAsksAndNeverTakesTheLastProfile) {
    Start();
    // With one profile there is nothing to confirm: only the warning box appears, and the list is
    // unchanged.
    main_->Profiles()->DeleteProfile();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].startsWith("Warning: The last profile cannot be deleted"));
    EXPECT_EQ(BoxTexts(), std::vector<QString>{"Profile 1"});

    ASSERT_TRUE(Session().CreateProfile("Work", std::nullopt).done);
    ASSERT_TRUE(Session().SwitchProfile("Work", ProfileSwitchCause::kUser).done);
    // The queued No answers the confirmation, so Work stays and stays active.
    answers_.push_back(ui::kIdNo);
    main_->Profiles()->DeleteProfile();
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{"Profile 1", "Work"}));
    EXPECT_EQ(Session().Profiles().Active(), "Work");

    // Yes deletes the active Work. Profile 1 then becomes active, and its effect 12 and binding on
    // A are shown again.
    answers_.push_back(ui::kIdYes);
    main_->Profiles()->DeleteProfile();
    EXPECT_TRUE(boxes_.back().startsWith("Delete profile: Delete the profile \"Work\"?"));
    EXPECT_EQ(BoxTexts(), std::vector<QString>{"Profile 1"});
    EXPECT_EQ(Session().Profiles().Active(), "Profile 1");
    EXPECT_EQ(Find<ui::SComboBox>("cbx_color_effect")->GetCurSel(), 12);
    EXPECT_TRUE(KeyAMarked());
}

// Answers the name dialog that is about to open: what it says first, then `typed` and OK (or
// Cancel when `typed` is empty).
void AnswerNameDialog(QString* said, QString typed) {
    // A zero timer fires on a later turn of the event loop. A modal dialog's own loop runs that
    // turn while the call that opened it has not returned, so the dialog is found as the active
    // modal widget.
    QTimer::singleShot(0, [said, typed] {
        auto* dialog = dynamic_cast<ProfileNameDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "no name dialog open";
            return;
        }
        *said = dialog->FindChildByName("text_name_problem")->GetWindowText();
        if (typed.isEmpty()) {
            dialog->FindChildByName2<ui::SButton>("btn_name_cancel")->Click();
            return;
        }
        dialog->FindChildByName2<ui::SEdit>("edit_profile_name")->SetWindowText(typed);
        dialog->FindChildByName2<ui::SButton>("btn_name_ok")->Click();
    });
}

TEST_F(ProfileBoxTest, AnExportedProfileComesBackUnderANameTheUserGivesWhenItsOwnIsTaken) {
    Start();
    const QString file = temp_.filePath("mine.klprofile");
    files_ = {file};
    main_->Profiles()->ExportProfile();
    ASSERT_TRUE(QFile::exists(file));
    // A successful export shows no box.
    EXPECT_TRUE(boxes_.empty());
    // This removes Profile 1's binding, so a marked A later can only come from the imported copy.
    ASSERT_TRUE(Session().Unbind(0x70004).done);

    // Beside itself its name is taken: the name dialog says so; cancelled, nothing is added.
    QString said;
    // The hook pops each path it hands out, so the queue is refilled before every import.
    files_ = {file};
    AnswerNameDialog(&said, {});
    main_->Profiles()->ImportProfile();
    EXPECT_EQ(said, ProfileNameMessage(ProfileNameProblem::kTaken));
    EXPECT_EQ(BoxTexts(), std::vector<QString>{"Profile 1"});

    files_ = {file};
    AnswerNameDialog(&said, "Shared");
    main_->Profiles()->ImportProfile();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{"Profile 1", "Shared"}));
    // Import does not switch profiles; Profile 1, now without its binding, is still shown.
    EXPECT_FALSE(KeyAMarked());
    Box()->Widget()->setCurrentIndex(1);
    EXPECT_TRUE(KeyAMarked()) << "its binding came with it";

    // A file that is no profile is refused with the reason, and nothing is added.
    const QString junk = temp_.filePath("junk.klprofile");
    QFile out(junk);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Unclosed XML, so the file cannot be read as a profile.
    out.write("<keylume-profile format=\"1\" name=\"Junk\"><lighting>");
    out.close();
    files_ = {junk};
    main_->Profiles()->ImportProfile();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].startsWith("Warning: The profile could not be imported.\n\n"));
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{"Profile 1", "Shared"}));

    // A cancelled dialog does nothing; a file that cannot be written is said in words.
    files_ = {QString()};
    main_->Profiles()->ExportProfile();
    EXPECT_EQ(boxes_.size(), 1u);
    // The folder does not exist, so the write fails. A box longer than the heading means a reason
    // follows it.
    files_ = {temp_.filePath("no such folder/mine.klprofile")};
    main_->Profiles()->ExportProfile();
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_TRUE(boxes_[1].startsWith("Warning: The profile could not be exported.\n\n"));
    EXPECT_GT(boxes_[1].size(), QString("Warning: The profile could not be exported.\n\n").size())
        << "with the system's reason";
}

TEST_F(ProfileBoxTest, ApplicationsAreAddedOnceAndRemovedAndSaved) {
    Start();
    ProfileAppsDlg dialog(Session(), "Profile 1");
    dialog.SendMessage(ui::msg::kInitDialog);
    auto* edit = dialog.FindChildByName2<ui::SEdit>("edit_app_name");
    ASSERT_NE(edit, nullptr);
    // "firefox" is added. "  Steam " is trimmed to "Steam". "FIREFOX" is a duplicate once case is
    // ignored, and "   " is empty once trimmed, so neither is added.
    for (const char* typed : {"firefox", "  Steam ", "FIREFOX", "   "}) {
        edit->SetWindowText(typed);
        dialog.FindChildByName2<ui::SButton>("btn_app_add")->Click();
    }
    const std::vector<std::string> both{"firefox", "Steam"};
    EXPECT_EQ(dialog.Apps(), both);
    // Each addition is saved to the profile straight away, while the dialog is still open.
    EXPECT_EQ(Session().Profiles().Find("Profile 1")->apps, both);

    auto* list = dialog.FindChildByName2<ui::SListView>("list_apps");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->RowCount(), 2);
    dialog.FindChildByName2<ui::SButton>("btn_app_remove")->Click();
    EXPECT_EQ(dialog.Apps(), both) << "nothing selected, nothing removed";
    // Clicking row 0 selects firefox, the only entry the next Remove takes away.
    list->ClickRow(0);
    dialog.FindChildByName2<ui::SButton>("btn_app_remove")->Click();
    EXPECT_EQ(Session().Profiles().Find("Profile 1")->apps, std::vector<std::string>{"Steam"});

    // Where the desktop does not say which application is in front, the dialog says so.
    EXPECT_EQ(dialog.FindChildByName("text_follow_unavailable")->isVisibleTo(&dialog),
              !Session().FollowUnavailable().empty());
}

}  // namespace
}  // namespace keylume::test
