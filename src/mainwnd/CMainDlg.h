#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/drivers/VHidev.h"
#include "mainwnd/CoordButtonImage.h"
#include "platform/Platform.h"
#include "session/KeyboardSession.h"
#include "ui/HostWnd.h"

namespace keylume {

namespace ui {
class SComboBox;
class SSliderBar;
class STabCtrl;
class SRadioBox;
}  // namespace ui

// The main window: a view of the keyboard session it owns. It shows the lighting panel, the
// firmware version and the keyboard picture, asks the user, and hands the user's choices to the
// session, which talks to the keyboard; it ends the program when the keyboard goes away (except
// while a factory restore waits for it to come back).
//
// Threads: the UI thread, which is also the session's owner thread.
class ProfileBox;

class CMainDlg : public ui::SHostWnd, public ICoordButtonClickListener, public SessionObserver {
    // First, so that the fields below that refer into the session can be bound to it.
    platform::Platform& platform_;
    std::function<bool()> accessSetUp_;
    std::unique_ptr<KeyboardSession> session_;

  public:
    // A click on a key of the keyboard picture, for the key-function editor.
    using KeyClickHook = std::function<bool(std::int32_t id, const QString& name,
                                            std::int32_t state, unsigned flags)>;

    CMainDlg(platform::Platform& platform, VHidev& vhidev);

    // The one-step set-up offered when the keyboard is attached but its device files may not be
    // opened (no udev rule yet): asks the user and runs it; true when it ran. Set before the
    // window is initialised; without one the user is only told.
    void SetKeyboardAccessSetUp(std::function<bool()> setUp) { accessSetUp_ = std::move(setUp); }
    ~CMainDlg() override;

    bool OnCoordButtonClick(std::int32_t id, QString name, std::int32_t state, unsigned flags,
                            std::int32_t x, std::int32_t y) override;
    void SetKeyClickHook(KeyClickHook hook) { keyClickHook_ = std::move(hook); }

    void OnDeviceChange(const platform::DeviceBroadcast& broadcast);
    void OnCommand(int id);
    void SwitchLanguage(bool chinese);
    void ShowMoreMenu();
    // "Start with the session" in the more menu: adds or removes the autostart entry.
    void ToggleSessionAutostart();
    // The minimise button promises the tray only while there is one.
    void RefreshMinimiseTip();

    void LoadLightingPanel(bool selectStored);
    // The controls' values into the store and to the keyboard, through the session.
    void SaveLightingPanel();
    void LoadSidePanel(bool selectStored);
    void SaveSidePanel();

    void ShowFirmwareVersion();
    void CheckFirmware();
    void RestoreFactory();
    // Marks the bound keys on the keyboard picture with their labels.
    void ShowKeyAssignments();

    KeyboardSession& Session() { return *session_; }
    FilterChannel& Filter() { return session_->Filter(); }
    MacroPlayer& Player() { return session_->Player(); }
    bool ThreadsStarted() const { return session_->KeyWorkStarted(); }
    // True from a click that opens the key-function editor until the editor has closed.
    bool KeyEditorRequested() const { return editorOpen_; }
    // True from the choice of a profile action (new, rename, ...) until it has been carried out,
    // its dialogs closed.
    bool ProfileActionRequested() const { return profileActionPending_; }

    bool OnControlEvent(ui::EventArgs& e) override;
    std::optional<bool> MenuEntryChecked(const QString& name) const override;
    // The tray menu's list of profiles ("profiles"): the active one checked; choosing one
    // switches to it.
    std::vector<ui::MenuListEntry> MenuListEntries(const QString& list) const override;
    void OnMenuListChosen(const QString& list, const QString& key) override;
    ProfileBox* Profiles() { return profileBox_.get(); }
    // The menu of the profile box's button.
    void ShowProfileMenu();
    bool eventFilter(QObject* watched, QEvent* event) override;

    int firmwareVersion = -1;
    // The session's: set from a factory restore until the keyboard is back.
    bool& restoring;
    std::map<std::int32_t, QString> assignedKeys;

    // What the session tells.
    void OnKeyboardLeft(bool restoring) override;
    void OnKeyboardBack(bool opened) override;
    void OnFirmwareRead(int version) override;
    void OnLightingChanged() override;
    void OnBindingsChanged() override;
    void OnProfileSwitched(const std::string& name, ProfileSwitchCause cause) override;
    void OnProfilesChanged() override;

  protected:
    bool HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                       std::intptr_t& result) override;

  private:
    bool OnInitDialog();
    // Runs the key-function editor for one key and applies its result.
    void RunKeyFunctionEditor(std::int32_t id, const QString& name, std::uint32_t code);
    void OnDestroy();
    void RegisterForDeviceBroadcasts();
    void FindControls();
    // The configured keyboard's interfaces are on the bus (whether or not they can be opened).
    bool ConfiguredKeyboardAttached();
    // Opens the keyboard; when it is attached but may not be opened, says so, offers the set-up
    // and tries again after it. False when the window cannot go on.
    bool OpenKeyboardAtStart();

    bool OnLightingEvent(ui::EventArgs& e);
    void OnEffectSelChanged(ui::EventArgs& e);
    void OnSideSelChanged(ui::EventArgs& e);
    // The short notice of a switch the user did not make in the window (a key, a command, the
    // tray), where there is a tray to show it.
    void ShowProfileNotice(const std::string& name);

    CoordButtonImage* keyboardImage_ = nullptr;
    ui::STabCtrl* effectTabs_ = nullptr;
    ui::SComboBox* effectCombo_ = nullptr;
    ui::SComboBox* profileCombo_ = nullptr;
    ui::SComboBox* sideCombo_ = nullptr;
    ui::SSliderBar* sideSlider_ = nullptr;
    std::array<ui::SSliderBar*, 4> speedSliders{};
    std::array<ui::SSliderBar*, 4> brightnessSliders{};
    std::vector<ui::SRadioBox*> directionGroup;
    std::vector<ui::SRadioBox*> loaderGroup;
    ui::SRadioBox* loaderRight_ = nullptr;
    ui::SWindow* sideLabel_ = nullptr;
    std::unique_ptr<ProfileBox> profileBox_;

    QObject* broadcastWatch_ = nullptr;
    KeyClickHook keyClickHook_;
    bool editorOpen_ = false;
    bool profileActionPending_ = false;
    // Set while the panel shows what the session changed and sent itself: the controls' handlers
    // then store and send nothing.
    bool showingSession_ = false;
};

}  // namespace keylume
