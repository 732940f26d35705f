#include "mainwnd/ProfileBox.h"

#include <QFile>
#include <QStringList>
#include <QXmlStreamReader>
#include <filesystem>
#include <functional>

#include "mainwnd/ProfileAppsDlg.h"
#include "mainwnd/ProfileNameDlg.h"
#include "platform/AtomicFile.h"
#include "platform/Trace.h"
#include "session/KeyboardSession.h"
#include "ui/FileDialog.h"
#include "ui/HostWnd.h"
#include "ui/InputControls.h"
#include "ui/Menu.h"
#include "ui/MessageBox.h"

namespace keylume {

namespace {

// A profile file holds three small settings files and the macro events of its bindings; anything
// larger than the profile list takes is not read into memory whole.
constexpr qint64 kMaxProfileFileBytes = static_cast<qint64>(kMaxImportBytes);

const char* const kFileFilter = "Keylume profiles (*.klprofile);;All files (*)";

QString Q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// A file name as the user chose it, whatever the system's code page.
std::filesystem::path ToPath(const QString& file) {
    const QByteArray utf8 = file.toUtf8();
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()),
                                               static_cast<std::size_t>(utf8.size())));
}

// A name to suggest: the first `candidate(n)`, n from `from` up, that no profile has. A name that
// cannot be used for another reason (too long) is suggested as it is: the dialog says what is
// wrong with it.
QString FreeName(const ProfileSet& profiles, const std::function<QString(int)>& candidate,
                 int from) {
    QString name = candidate(from);
    for (int n = from + 1; n < from + 1000; ++n) {
        if (profiles.CheckName(name.toStdString()) != ProfileNameProblem::kTaken)
            break;
        name = candidate(n);
    }
    return name;
}

// The name a profile file carries (its first element's "name"), read only to see whether it is
// in use here; the profile list checks the whole file when it imports it.
std::optional<std::string> CarriedName(const QByteArray& content) {
    QXmlStreamReader xml(content);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.attributes().value("name");
        if (name.isNull())
            return std::nullopt;
        return name.toString().toStdString();
    }
    return std::nullopt;
}

}  // namespace

QString ProfileNameMessage(ProfileNameProblem problem) {
    switch (problem) {
        case ProfileNameProblem::kNone:
            return {};
        case ProfileNameProblem::kEmpty:
            return ui::TrText("Type a name for the profile.");
        case ProfileNameProblem::kTooLong:
            return ui::TrText("The name is too long: at most %1 characters.")
                .arg(kMaxProfileNameChars);
        case ProfileNameProblem::kSeparator:
            return ui::TrText("The name cannot hold \"/\" or \"\\\".");
        case ProfileNameProblem::kControl:
            return ui::TrText("The name cannot hold control characters.");
        case ProfileNameProblem::kTaken:
            return ui::TrText("Another profile has this name (letter case does not count).");
        case ProfileNameProblem::kReserved:
            return ui::TrText("The name cannot be \".\" or \"..\".");
    }
    return {};
}

ProfileBox::ProfileBox(ui::SHostWnd& host, KeyboardSession& session, ui::SComboBox* combo)
    : host_(host), session_(session), combo_(combo) {
    if (combo_ != nullptr)
        combo_->Subscribe(ui::EventType::SelChanged, [this](ui::EventArgs& e) {
            OnSelChanged(e.value);
            return true;
        });
}

const std::string& ProfileBox::Active() const {
    return session_.Profiles().Active();
}

void ProfileBox::Refill() {
    const auto& profiles = session_.Profiles().Profiles();
    QStringList shown;
    filling_ = true;
    if (combo_ != nullptr) {
        int active = -1;
        bool same = combo_->GetCount() == static_cast<int>(profiles.size());
        for (std::size_t i = 0; i < profiles.size(); ++i) {
            same = same && combo_->GetLBText(static_cast<int>(i)) == Q(profiles[i].name);
            if (profiles[i].name == Active())
                active = static_cast<int>(i);
        }
        // After a switch only the selection moves: the list is not emptied while the user's pick
        // is still being handled.
        if (!same) {
            combo_->ResetContent();
            for (const ProfileInfo& profile : profiles)
                combo_->InsertItem(-1, Q(profile.name));
        }
        combo_->SetCurSel(active);
    }
    filling_ = false;
    for (const ProfileInfo& profile : profiles)
        shown << Q(profile.name) + (profile.name == Active() ? "*" : "");
    platform::Trace::Write("profile", "box: " + shown.join(", ").toStdString());
}

void ProfileBox::OnSelChanged(int index) {
    if (filling_)
        return;
    const auto& profiles = session_.Profiles().Profiles();
    if (index < 0 || index >= static_cast<int>(profiles.size()))
        return;
    const std::string name = profiles[static_cast<std::size_t>(index)].name;
    if (name != Active())
        SwitchTo(name);
}

void ProfileBox::SwitchTo(const std::string& name) {
    const SessionOutcome outcome = session_.SwitchProfile(name, ProfileSwitchCause::kUser);
    if (!outcome.done)
        Refused("The profile could not be switched.", outcome.problem);
}

void ProfileBox::Refused(const QString& what, const std::string& problem) {
    platform::Trace::Write("profile", what.toStdString() + " (" + problem + ")");
    QString text = ui::TrText(what);
    if (!problem.empty())
        text += "\n\n" + Q(problem);
    ui::SMessageBox(&host_, text, "Warning", ui::kMbOk | ui::kMbIconWarning);
    // The box shows what is in force, not what the user picked.
    Refill();
}

void ProfileBox::ShowMenu(const QPoint& at) {
    ui::TrackMenu("smenuex:menu_profile", at, &host_);
}

bool ProfileBox::OnMenuEntry(const QString& name) {
    if (name == "profile_new")
        NewProfile();
    else if (name == "profile_copy")
        DuplicateProfile();
    else if (name == "profile_rename")
        RenameProfile();
    else if (name == "profile_delete")
        DeleteProfile();
    else if (name == "profile_import")
        ImportProfile();
    else if (name == "profile_export")
        ExportProfile();
    else if (name == "profile_apps")
        EditApplications();
    else
        return false;
    return true;
}

void ProfileBox::NewProfile() {
    const ProfileSet& profiles = session_.Profiles();
    // "Profile 2" when there is one profile, else the next number free.
    const QString base = ui::TrText("Profile");
    ProfileNameDlg dialog(profiles, "New profile",
                          FreeName(
                              profiles, [&base](int n) { return base + " " + QString::number(n); },
                              static_cast<int>(profiles.Profiles().size()) + 1));
    if (dialog.DoModal(&host_) != ui::kIdOk)
        return;
    const std::string name = dialog.Name();
    const SessionOutcome outcome = session_.CreateProfile(name, std::nullopt);
    if (!outcome.done) {
        Refused("The profile could not be made.", outcome.problem);
        return;
    }
    // A new profile is made to be set up: it is the one shown from now on.
    SwitchTo(name);
}

void ProfileBox::DuplicateProfile() {
    const ProfileSet& profiles = session_.Profiles();
    const std::string source = Active();
    // "Work copy", else "Work copy 2", "Work copy 3", ...
    const QString base = Q(source) + " " + ui::TrText("copy");
    ProfileNameDlg dialog(
        profiles, "Duplicate profile",
        FreeName(
            profiles, [&base](int n) { return n == 1 ? base : base + " " + QString::number(n); },
            1));
    if (dialog.DoModal(&host_) != ui::kIdOk)
        return;
    const std::string name = dialog.Name();
    const SessionOutcome outcome = session_.CreateProfile(name, source);
    if (!outcome.done) {
        Refused("The profile could not be made.", outcome.problem);
        return;
    }
    SwitchTo(name);
}

void ProfileBox::RenameProfile() {
    const std::string from = Active();
    ProfileNameDlg dialog(session_.Profiles(), "Rename profile", Q(from), from);
    if (dialog.DoModal(&host_) != ui::kIdOk || dialog.Name() == from)
        return;
    const SessionOutcome outcome = session_.RenameProfile(from, dialog.Name());
    if (!outcome.done)
        Refused("The profile could not be renamed.", outcome.problem);
}

void ProfileBox::DeleteProfile() {
    const ProfileSet& profiles = session_.Profiles();
    if (profiles.Profiles().size() <= 1) {
        ui::SMessageBox(&host_,
                        "The last profile cannot be deleted: the keyboard always has one in "
                        "force. Make another profile first.",
                        "Warning", ui::kMbOk | ui::kMbIconWarning);
        return;
    }
    const std::string name = Active();
    const QString question =
        ui::TrText(
            "Delete the profile \"%1\"? Its lighting and key functions are lost; the "
            "macro library stays.")
            .arg(Q(name));
    if (ui::SMessageBox(&host_, question, "Delete profile", ui::kMbYesNo | ui::kMbIconQuestion) !=
        ui::kIdYes)
        return;
    // Another profile takes over first, so that the keyboard is never left without one.
    for (const ProfileInfo& other : profiles.Profiles()) {
        if (other.name == name)
            continue;
        const SessionOutcome switched =
            session_.SwitchProfile(other.name, ProfileSwitchCause::kUser);
        if (!switched.done) {
            Refused("The profile could not be deleted.", switched.problem);
            return;
        }
        break;
    }
    const SessionOutcome outcome = session_.RemoveProfile(name);
    if (!outcome.done)
        Refused("The profile could not be deleted.", outcome.problem);
}

void ProfileBox::ImportProfile() {
    const QString file = ui::ChooseFile(&host_, false, "Import profile", kFileFilter);
    if (file.isEmpty())
        return;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        Refused("The profile could not be imported.", in.errorString().toStdString());
        return;
    }
    const QByteArray content = in.read(kMaxProfileFileBytes + 1);
    if (content.size() > kMaxProfileFileBytes) {
        Refused("The profile could not be imported.",
                ui::TrText("The file is far too large to be a profile.").toStdString());
        return;
    }
    // A profile given by someone else often has a name in use here ("Profile 1"): the user is
    // asked for another one, the dialog saying why, instead of being refused.
    std::optional<std::string> name;
    if (const auto carried = CarriedName(content);
        carried && session_.Profiles().CheckName(*carried) == ProfileNameProblem::kTaken) {
        ProfileNameDlg dialog(session_.Profiles(), "Import profile", Q(*carried));
        if (dialog.DoModal(&host_) != ui::kIdOk)
            return;
        name = dialog.Name();
    }
    std::string added;
    const SessionOutcome outcome = session_.ImportProfile(
        std::string_view(content.constData(), static_cast<std::size_t>(content.size())), name,
        added);
    if (!outcome.done) {
        Refused("The profile could not be imported.", outcome.problem);
        return;
    }
    platform::Trace::Write("profile", "imported as \"" + added + "\"");
}

void ProfileBox::ExportProfile() {
    const std::string name = Active();
    const QString file =
        ui::ChooseFile(&host_, true, "Export profile", kFileFilter, Q(name) + ".klprofile");
    if (file.isEmpty())
        return;
    std::string content;
    const SessionOutcome outcome = session_.ExportProfile(name, content);
    if (!outcome.done) {
        Refused("The profile could not be exported.", outcome.problem);
        return;
    }
    std::string error;
    if (!platform::ReplaceFileAtomically(ToPath(file), content, error)) {
        Refused("The profile could not be exported.", error);
        return;
    }
    platform::Trace::Write("profile", "\"" + name + "\" exported");
}

void ProfileBox::EditApplications() {
    ProfileAppsDlg dialog(session_, Active());
    dialog.DoModal(&host_);
}

}  // namespace keylume
