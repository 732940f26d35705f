#pragma once

#include <QString>
#include <string>
#include <vector>

#include "ui/HostWnd.h"
#include "ui/ListView.h"

namespace keylume {

class KeyboardSession;

namespace ui {
class SEdit;
}  // namespace ui

// The applications of one profile: while one of them is in front, the profile is active. The
// list shows them; a name typed in the field is added, the selected one removed, each change saved
// through the session at once. Where this desktop does not say which application is in front, the
// dialog says so; on GNOME it says whether the Shell extension that tells it is enabled, with the
// command that enables it and a button that asks GNOME Shell to.
//
// Threads: the UI thread.
class ProfileAppsDlg : public ui::SHostDialog {
  public:
    ProfileAppsDlg(KeyboardSession& session, std::string profile);
    ~ProfileAppsDlg() override;

    const std::vector<std::string>& Apps() const { return adapter_.apps; }
    // Adds what the field holds; removes the selected row.
    void AddTyped();
    void RemoveSelected();

    bool OnControlEvent(ui::EventArgs& e) override;

  protected:
    bool HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                       std::intptr_t& result) override;

  private:
    class AppList : public ui::SAdapterBase {
      public:
        int getCount() override { return static_cast<int>(apps.size()); }
        void getView(int position, ui::SWindow* row, const ui::XmlNode& xmlTemplate) override;
        std::vector<std::string> apps;
    };

    void OnInitDialog();
    void ShowFocusReporter();
    void EnableFocusReporter();
    // Saves `apps` as the profile's through the session; on failure says why and shows what is
    // saved.
    void Store(std::vector<std::string> apps);
    void LoadApps();

    KeyboardSession& session_;
    std::string profile_;
    AppList adapter_;
    ui::SListView* list_ = nullptr;
    ui::SEdit* edit_ = nullptr;
};

}  // namespace keylume
