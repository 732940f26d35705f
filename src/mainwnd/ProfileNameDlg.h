#pragma once

#include <QString>
#include <string>

#include "core/settings/ProfileSet.h"
#include "ui/HostWnd.h"

namespace keylume {

namespace ui {
class SEdit;
}  // namespace ui

// Asks for a profile's name (new, duplicate, rename). What is typed is checked as it changes and
// when OK is pressed; a name that cannot be used is said in words under the field and OK then
// keeps the dialog open, so nothing is changed by it.
//
// Threads: the UI thread.
class ProfileNameDlg : public ui::SHostDialog {
  public:
    // `title` is untranslated ("New profile"); `renaming` names the profile being renamed, which
    // may keep its own name in another letter case (empty for a new one).
    ProfileNameDlg(const ProfileSet& profiles, QString title, QString initial,
                   std::string renaming = {});

    // The name accepted with OK, UTF-8, without blanks at either end.
    std::string Name() const { return accepted_; }
    // What is typed now, as it would be checked.
    QString Typed() const;
    ProfileNameProblem Check() const;

    bool OnControlEvent(ui::EventArgs& e) override;

  protected:
    bool HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                       std::intptr_t& result) override;

  private:
    void OnInitDialog();
    void ShowProblem(ProfileNameProblem problem);
    void OnOk();

    const ProfileSet& profiles_;
    QString title_;
    QString initial_;
    std::string renaming_;
    std::string accepted_;
    ui::SEdit* edit_ = nullptr;
    ui::SWindow* problem_ = nullptr;
};

}  // namespace keylume
