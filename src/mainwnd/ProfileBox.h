#pragma once

#include <QPoint>
#include <QString>
#include <string>

#include "core/settings/ProfileSet.h"

namespace keylume {

class KeyboardSession;

namespace ui {
class SComboBox;
class SHostWnd;
}  // namespace ui

// The profile box of the main window ("cbx_in_lv") and the menu of its button: it lists the
// profiles with the active one selected, switches when the user picks another, and offers new,
// duplicate, rename, delete, import, export and the profile's applications. Every change goes
// through the session, which saves it before it is in force and tells the window; the box only
// shows what the session holds.
//
// Threads: the UI thread (the session's owner thread).
class ProfileBox {
  public:
    // `combo` may be null (a layout without the box): the menu still works on the active profile.
    ProfileBox(ui::SHostWnd& host, KeyboardSession& session, ui::SComboBox* combo);

    // The profiles again, the active one selected (after any change the session tells).
    void Refill();
    // The menu of the box's button, opened at `at` (global coordinates, below the button).
    void ShowMenu(const QPoint& at);
    // A named entry of that menu ("profile_new", ...); false for a name that is not one.
    bool OnMenuEntry(const QString& name);

    void NewProfile();
    void DuplicateProfile();
    void RenameProfile();
    void DeleteProfile();
    void ImportProfile();
    void ExportProfile();
    void EditApplications();

  private:
    void OnSelChanged(int index);
    // Switches to `name` as the user's choice; says why when the session could not.
    void SwitchTo(const std::string& name);
    // Tells the user what the session could not do; the box shows what is in force again.
    void Refused(const QString& what, const std::string& problem);
    const std::string& Active() const;

    ui::SHostWnd& host_;
    KeyboardSession& session_;
    ui::SComboBox* combo_;
    // Set while the box is filled: the selection it makes is not the user's.
    bool filling_ = false;
};

// The words for a name that cannot be used, translated; empty for kNone.
QString ProfileNameMessage(ProfileNameProblem problem);

}  // namespace keylume
