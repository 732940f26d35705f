/*
 * Runs the dialog that lists and edits the applications tied to one profile, through the session.
 * On the init message it fills the profile's name and the desktop notes, wires the field's Return
 * key to AddTyped, and loads the profile's applications into the AppList adapter before attaching
 * that adapter to the list view. Each add or remove changes a copy of adapter_.apps, hands the
 * copy to the session, and then reloads the list from the session's profile, whether the session
 * accepted it or not. The focus-reporter texts come from the platform's answer about the GNOME
 * Shell extension and are queried again after each enable attempt.
 */
#include "mainwnd/ProfileAppsDlg.h"

#include <QLineEdit>
#include <algorithm>

#include "platform/DesktopFocusSetup.h"
#include "platform/Trace.h"
#include "session/KeyboardSession.h"
#include "ui/InputControls.h"
#include "ui/MessageBox.h"

namespace keylume {

namespace {

// Both strings go through QString with Qt::CaseInsensitive, so "Firefox" and "firefox" count as
// the same application.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

// Rows are reused: children are built from the template only for a row that has none yet. The name
// is written only for a position inside the list.
void ProfileAppsDlg::AppList::getView(int position, ui::SWindow* row,
                                      const ui::XmlNode& xmlTemplate) {
    if (row->ChildWindows().empty())
        row->CreateChildren(xmlTemplate);
    if (ui::SWindow* name = row->FindChildByName("app_name");
        name != nullptr && position >= 0 && position < getCount())
        name->SetWindowText(QString::fromStdString(apps[static_cast<std::size_t>(position)]));
}

// The window is created here, but controls are looked up only in OnInitDialog, when kInitDialog
// arrives.
ProfileAppsDlg::ProfileAppsDlg(KeyboardSession& session, std::string profile)
    : ui::SHostDialog("LAYOUT:profile_apps"), session_(session), profile_(std::move(profile)) {
    Create();
}

// The list view is made to drop its pointer to adapter_, a member that goes away with this dialog.
ProfileAppsDlg::~ProfileAppsDlg() {
    if (list_ != nullptr)
        list_->SetAdapter(nullptr);
}

bool ProfileAppsDlg::HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                   std::intptr_t& result) {
    // The init message is answered with 1 after OnInitDialog; every other message goes to the base
    // dialog.
    if (message == ui::msg::kInitDialog) {
        OnInitDialog();
        result = 1;
        return true;
    }
    return ui::SHostDialog::HandleMessage(message, wParam, lParam, result);
}

void ProfileAppsDlg::OnInitDialog() {
    if (ui::SWindow* name = FindChildByName("text_apps_profile"))
        name->SetWindowText(QString::fromStdString(profile_));
    // Where the desktop does not say which application is in front, the rules cannot act yet.
    if (ui::SWindow* note = FindChildByName("text_follow_unavailable")) {
        // An empty reason means the desktop does say which application is in front; the note is
        // then emptied and hidden.
        const std::string& why = session_.FollowUnavailable();
        // The sentence is translated; the system's reason follows as it is.
        note->SetWindowText(why.empty() ? QString()
                                        : ui::TrText("Switching by the application in front is "
                                                     "not available on this desktop yet.") +
                                              "\n" + QString::fromStdString(why));
        note->setVisible(!why.empty());
    }
    // Done after the note, because ShowFocusReporter hides its own texts whenever that note has a
    // reason to show.
    ShowFocusReporter();
    list_ = FindChildByName2<ui::SListView>("list_apps");
    // A "list_apps" control of another class is treated as no list at all, so later calls skip it.
    if (list_ != nullptr && !list_->IsClass("listview"))
        list_ = nullptr;
    edit_ = FindChildByName2<ui::SEdit>("edit_app_name");
    if (edit_ != nullptr) {
        // Names are capped at 200 characters. Return in the field adds the name just as the Add
        // button does.
        edit_->Widget()->setMaxLength(200);
        QObject::connect(edit_->Widget(), &QLineEdit::returnPressed, this, [this] { AddTyped(); });
    }
    // The applications are loaded before the adapter is attached, so the list's first drawing
    // already has them.
    LoadApps();
    if (list_ != nullptr)
        list_->SetAdapter(&adapter_);
}

void ProfileAppsDlg::ShowFocusReporter() {
    ui::SWindow* ready = FindChildByName("text_reporter_ready");
    ui::SWindow* todo = FindChildByName("text_reporter_todo");
    ui::SWindow* enable = FindChildByName("btn_enable_reporter");
    // All three controls are needed; a layout that lacks any of them keeps this section as the
    // layout left it.
    if (ready == nullptr || todo == nullptr || enable == nullptr)
        return;
    // Everything is hidden first, so each state below shows only its own text and, where asked,
    // the button.
    ready->setVisible(false);
    todo->setVisible(false);
    enable->setVisible(false);
    // A desktop without any watcher says so above; only GNOME asks something of the user.
    if (!session_.FollowUnavailable().empty())
        return;
    using platform::FocusReporterState;
    const platform::FocusReporterStatus status = platform::QueryFocusReporter();
    const QString command = QString::fromStdString(status.enableCommand);
    QString text;
    // kNothingToDo leaves all three hidden, and kEnabled shows only the ready text. Every other
    // state shows the to-do text, with the enable button only when status.canEnable is set.
    switch (status.state) {
        case FocusReporterState::kNothingToDo:
            return;
        case FocusReporterState::kEnabled:
            ready->SetWindowText(
                ui::TrText("The GNOME Shell extension that tells Keylume the "
                           "application in front is enabled."));
            ready->setVisible(true);
            return;
        case FocusReporterState::kDisabled:
            text = ui::TrText(
                       "The GNOME Shell extension that tells Keylume the application in "
                       "front is not enabled. Enable it here, or run:") +
                   "\n" + command;
            break;
        case FocusReporterState::kNotLoaded:
            text = ui::TrText(
                "The GNOME Shell extension that tells Keylume the application in "
                "front was installed after you logged in. Log out and in again, "
                "then enable it.");
            break;
        case FocusReporterState::kNotInstalled:
            text = ui::TrText(
                "The GNOME Shell extension that tells Keylume the application in "
                "front is not installed.");
            break;
        case FocusReporterState::kFailed:
            text = ui::TrText(
                       "GNOME Shell could not run the extension that tells Keylume the "
                       "application in front.") +
                   "\n" + QString::fromStdString(status.detail);
            break;
        case FocusReporterState::kUnknown:
            text = ui::TrText(
                       "GNOME Shell could not be asked about the extension that tells "
                       "Keylume the application in front. To enable it, run:") +
                   "\n" + command;
            break;
    }
    todo->SetWindowText(text);
    todo->setVisible(true);
    enable->setVisible(status.canEnable);
}

void ProfileAppsDlg::EnableFocusReporter() {
    std::string problem;
    // A failure is traced and shown with the platform's reason. Either way the state is queried
    // again, so the texts match what GNOME Shell now reports.
    if (!platform::EnableFocusReporter(problem)) {
        platform::Trace::Write("profile", "the GNOME Shell extension was not enabled: " + problem);
        ui::SMessageBox(this,
                        ui::TrText("The GNOME Shell extension could not be enabled.") + "\n\n" +
                            QString::fromStdString(problem),
                        "Warning", ui::kMbOk | ui::kMbIconWarning);
    }
    ShowFocusReporter();
}

void ProfileAppsDlg::LoadApps() {
    // A profile the session does not find shows an empty list; notifyDataSetChanged makes the list
    // view redraw its rows.
    const ProfileInfo* info = session_.Profiles().Find(profile_);
    adapter_.apps = info != nullptr ? info->apps : std::vector<std::string>{};
    adapter_.notifyDataSetChanged();
}

void ProfileAppsDlg::Store(std::vector<std::string> apps) {
    const SessionOutcome outcome = session_.SetProfileApps(profile_, std::move(apps));
    // The list is reloaded even after a refusal, so it goes back to what the session holds, not
    // the copy it refused.
    if (!outcome.done) {
        platform::Trace::Write("profile", "applications not saved: " + outcome.problem);
        ui::SMessageBox(this,
                        ui::TrText("The applications could not be saved.") + "\n\n" +
                            QString::fromStdString(outcome.problem),
                        "Warning", ui::kMbOk | ui::kMbIconWarning);
    }
    LoadApps();
}

void ProfileAppsDlg::AddTyped() {
    if (edit_ == nullptr)
        return;
    // Surrounding spaces are trimmed. Blank input changes nothing and leaves the field as it was.
    const std::string app = edit_->GetEditText().trimmed().toStdString();
    if (app.empty())
        return;
    std::vector<std::string> apps = adapter_.apps;
    const bool known = std::any_of(apps.begin(), apps.end(), [&app](const std::string& a) {
        return SameIgnoringCase(a, app);
    });
    // The field is cleared even for a duplicate: " firefox " typed while "Firefox" is listed
    // empties the field and stores nothing.
    edit_->SetWindowText(QString());
    if (known)
        return;
    apps.push_back(app);
    Store(std::move(apps));
}

void ProfileAppsDlg::RemoveSelected() {
    const int row = list_ != nullptr ? list_->GetSel() : -1;
    // Without a list, or with no selection, the row is -1 and nothing happens. Rows past the end
    // are ignored too.
    if (row < 0 || row >= static_cast<int>(adapter_.apps.size()))
        return;
    std::vector<std::string> apps = adapter_.apps;
    apps.erase(apps.begin() + row);
    Store(std::move(apps));
    // The selection is cleared because the rows after the removed one have moved up by one.
    if (list_ != nullptr)
        list_->SetSel(-1);
}

// Only Command events from the named buttons are handled here. Close and Done both end with kIdOk,
// since every change was already saved as it was made.
bool ProfileAppsDlg::OnControlEvent(ui::EventArgs& e) {
    if (e.type != ui::EventType::Command)
        return ui::SHostDialog::OnControlEvent(e);
    if (e.name == "btn_app_add") {
        AddTyped();
    } else if (e.name == "btn_app_remove") {
        RemoveSelected();
    } else if (e.name == "btn_enable_reporter") {
        EnableFocusReporter();
    } else if (e.name == "btn_apps_close" || e.name == "btn_apps_done") {
        EndDialog(ui::kIdOk);
    } else {
        return ui::SHostDialog::OnControlEvent(e);
    }
    e.handled = true;
    return true;
}

}  // namespace keylume
