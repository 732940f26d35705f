/*
 * A modal dialog that asks for a profile name and checks what is typed against the ProfileSet
 * after every edit and again on OK. The constructor sets every member before Create builds the
 * window from its layout. The init-dialog message then finds the title, the problem text and the
 * edit field by name, fills in the initial name, and wires up text changes and Enter. Enter and
 * the OK button both go through OnOk, which checks again; a refused name keeps the dialog open,
 * and only an accepted name is stored before the dialog ends with kIdOk.
 */
#include "mainwnd/ProfileNameDlg.h"

#include <QLineEdit>

#include "mainwnd/ProfileBox.h"
#include "platform/Trace.h"
#include "ui/InputControls.h"

namespace keylume {

ProfileNameDlg::ProfileNameDlg(const ProfileSet& profiles, QString title, QString initial,
                               std::string renaming)
    : ui::SHostDialog("LAYOUT:profile_name"),
      profiles_(profiles),
      title_(std::move(title)),
      initial_(std::move(initial)),
      renaming_(std::move(renaming)) {
    Create();
}

bool ProfileNameDlg::HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                   std::intptr_t& result) {
    if (message == ui::msg::kInitDialog) {
        OnInitDialog();
        result = 1;
        // Returning true marks the message as handled, so the base class does not also process it.
        return true;
    }
    return ui::SHostDialog::HandleMessage(message, wParam, lParam, result);
}

void ProfileNameDlg::OnInitDialog() {
    if (ui::SWindow* title = FindChildByName("text_profile_title"))
        title->SetWindowText(title_);
    setWindowTitle(ui::TrText(title_));
    problem_ = FindChildByName("text_name_problem");
    edit_ = FindChildByName2<ui::SEdit>("edit_profile_name");
    // Without the edit field there is nothing to check; the problem text, if it was found, stays
    // as the layout made it.
    if (edit_ == nullptr)
        return;
    // The field itself only stops input at four times kMaxProfileNameChars; any shorter text is
    // left for Check to judge.
    edit_->Widget()->setMaxLength(static_cast<int>(kMaxProfileNameChars) * 4);
    edit_->SetWindowText(initial_);
    // Selecting the initial text means the first keystroke replaces it rather than adding to it.
    edit_->Widget()->selectAll();
    edit_->Widget()->setFocus();
    edit_->Subscribe(ui::EventType::TextNotify, [this](ui::EventArgs&) {
        ShowProblem(Check());
        return true;
    });
    // Enter in the field is OK.
    QObject::connect(edit_->Widget(), &QLineEdit::returnPressed, this, [this] { OnOk(); });
    // An empty initial name opens without a complaint; the first edit in the field is what
    // triggers the first check.
    ShowProblem(initial_.isEmpty() ? ProfileNameProblem::kNone : Check());
}

QString ProfileNameDlg::Typed() const {
    // Blanks at both ends are trimmed, so " Work " is checked and accepted as "Work"; with no edit
    // field the result is an empty string.
    return edit_ != nullptr ? edit_->GetEditText().trimmed() : QString();
}

ProfileNameProblem ProfileNameDlg::Check() const {
    // Passing renaming_ lets CheckName accept the profile being renamed keeping its own name.
    return profiles_.CheckName(Typed().toStdString(), renaming_);
}

void ProfileNameDlg::ShowProblem(ProfileNameProblem problem) {
    if (problem_ != nullptr)
        problem_->SetWindowText(ProfileNameMessage(problem));
}

void ProfileNameDlg::OnOk() {
    // The name is checked again here rather than trusting the last message shown.
    const ProfileNameProblem problem = Check();
    if (problem != ProfileNameProblem::kNone) {
        ShowProblem(problem);
        platform::Trace::Write("profile",
                               "name refused: " + ProfileNameMessage(problem).toStdString());
        return;
    }
    // This is set only after a passing check, so Name() stays empty after Cancel or Close.
    accepted_ = Typed().toStdString();
    EndDialog(ui::kIdOk);
}

bool ProfileNameDlg::OnControlEvent(ui::EventArgs& e) {
    // Only command events, such as button clicks, are handled here; everything else goes to the
    // base class.
    if (e.type != ui::EventType::Command)
        return ui::SHostDialog::OnControlEvent(e);
    if (e.name == "btn_name_ok") {
        OnOk();
    } else if (e.name == "btn_name_cancel" || e.name == "btn_name_close") {
        EndDialog(ui::kIdCancel);
    } else {
        return ui::SHostDialog::OnControlEvent(e);
    }
    e.handled = true;
    return true;
}

}  // namespace keylume
