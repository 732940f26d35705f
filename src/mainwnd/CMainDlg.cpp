#include "mainwnd/CMainDlg.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <string>

#include "core/settings/AppConfig.h"
#include "core/settings/LedEffectStore.h"
#include "core/settings/MacroStore.h"
#include "core/settings/RecordStore.h"
#include "core/settings/SideLightStore.h"
#include "macrodlg/KeyFunction.h"
#include "macrodlg/MacroRecordDlg.h"
#include "mainwnd/BroadcastWatch.h"
#include "mainwnd/ProfileBox.h"
#include "mainwnd/SessionAutostart.h"
#include "mainwnd/SessionStart.h"
#include "platform/Trace.h"
#include "ui/Buttons.h"
#include "ui/InputControls.h"
#include "ui/Menu.h"
#include "ui/MessageBox.h"
#include "ui/SApplication.h"
#include "ui/ShellNotifyIcon.h"
#include "ui/TabCtrl.h"

namespace keylume {

namespace {

constexpr int kIdBtnMore = 65537;

// The name a running instance is recognised by: the first of the named strings.
QByteArray InstancePropertyName() {
    auto* app = ui::SApplication::Instance();
    return app ? app->GetStringByIndex(0).toUtf8() : QByteArray();
}

template <class T>
T* FindAs(const ui::SHostWnd& host, const char* name, const char* className) {
    ui::SWindow* w = host.FindChildByName(name);
    if (w == nullptr || !w->IsClass(className))
        return nullptr;
    return dynamic_cast<T*>(w);
}

}  // namespace

CMainDlg::CMainDlg(platform::Platform& platform, VHidev& vhidev)
    : ui::SHostWnd("LAYOUT:XML_MAINWND"),
      platform_(platform),
      // What the session's threads finish for the window is handled in the window's event loop.
      session_(std::make_unique<KeyboardSession>(
          platform, vhidev, SessionStores::ProcessWide(),
          [this](std::function<void()> work) {
              QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
          })),
      restoring(session_->restoring) {
    session_->SetObserver(this);
}

CMainDlg::~CMainDlg() {
    session_->SetObserver(nullptr);
    // The session lets go of the keyboard: keys released, threads ended, everything queued sent
    // and saved.
    session_.reset();
    directionGroup.clear();
    loaderGroup.clear();
    assignedKeys.clear();
}

bool CMainDlg::HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t,
                             std::intptr_t& result) {
    switch (message) {
        case ui::msg::kInitDialog:
            result = OnInitDialog() ? 1 : 0;
            return true;
        case ui::msg::kDestroy:
            OnDestroy();
            result = 0;
            return true;
        case ui::msg::kClose:
            DestroyWindow();
            result = 0;
            return true;
        case ui::msg::kCommand:
            OnCommand(static_cast<int>(wParam & 0xFFFF));
            result = 0;
            return true;
        default:
            return false;
    }
}

bool CMainDlg::OnInitDialog() {
    const QByteArray property = InstancePropertyName();
    if (!property.isEmpty())
        setProperty(property.constData(), 1);
    RegisterForDeviceBroadcasts();
    FindControls();
    profileBox_->Refill();
    if (ui::SWindow* minimise = FindChildByName("btn_min")) {
        minimise->installEventFilter(this);
        RefreshMinimiseTip();
    }
    session_->ResetPacing();

    if (!OpenKeyboardAtStart()) {
        firmwareVersion = -1;
        ShowFirmwareVersion();
        DestroyWindow();
        return false;
    }

    OnFirmwareRead(session_->ReadFirmwareVersion());
    ShowKeyAssignments();
    LoadLightingPanel(true);
    LoadSidePanel(true);
    // The window appears once what loading the panel sent (a stored selection the layout did not
    // show) has gone out, as it always has.
    session_->Flush();
    // The start-up lighting, playback and the filter with its key table.
    session_->StartKeyWork();
    // Then the profiles follow the application in front, where the desktop says which it is.
    if (!session_->FollowApplications(true))
        platform::Trace::Write("profile",
                               "not following applications: " + session_->FollowUnavailable());
    return true;
}

void CMainDlg::OnDestroy() {
    const QByteArray property = InstancePropertyName();
    if (!property.isEmpty())
        setProperty(property.constData(), QVariant());
}

void CMainDlg::RegisterForDeviceBroadcasts() {
    auto& broadcasts = platform_.Broadcasts();
    session_->WatchDevices();
    if (broadcastWatch_ == nullptr)
        broadcastWatch_ =
            WatchBroadcasts(broadcasts, this, [this] { platform_.Broadcasts().DispatchPending(); });
}

void CMainDlg::FindControls() {
    effectTabs_ = FindAs<ui::STabCtrl>(*this, "tab_color_effect", "tabctrl");
    keyboardImage_ = FindAs<CoordButtonImage>(*this, "img_keyboard", "cbimg");
    if (keyboardImage_ != nullptr)
        keyboardImage_->SetClickListener(this);
    profileCombo_ = FindAs<ui::SComboBox>(*this, "cbx_in_lv", "combobox");
    profileBox_ = std::make_unique<ProfileBox>(*this, *session_, profileCombo_);
    effectCombo_ = FindAs<ui::SComboBox>(*this, "cbx_color_effect", "combobox");
    if (effectCombo_ != nullptr) {
        effectCombo_->Subscribe(ui::EventType::SelChanged, [this](ui::EventArgs& e) {
            OnEffectSelChanged(e);
            return true;
        });
    }
    sideCombo_ = FindAs<ui::SComboBox>(*this, "cbx_side_color_effect", "combobox");
    if (sideCombo_ != nullptr) {
        sideCombo_->Subscribe(ui::EventType::SelChanged, [this](ui::EventArgs& e) {
            OnSideSelChanged(e);
            return true;
        });
    }
    sideSlider_ = FindAs<ui::SSliderBar>(*this, "bar_side_brightness", "sliderbar");
    sideLabel_ = FindAs<ui::SWindow>(*this, "text_side_brightness", "window");

    speedSliders[0] = FindAs<ui::SSliderBar>(*this, "bar_general_speed_0", "sliderbar");
    speedSliders[1] = FindAs<ui::SSliderBar>(*this, "bar_general_speed_1", "sliderbar");
    speedSliders[2] = nullptr;  // the brightness-only page has no speed
    speedSliders[3] = FindAs<ui::SSliderBar>(*this, "bar_general_speed_3", "sliderbar");
    for (int i = 0; i < 4; ++i) {
        const QString name = QString("bar_const_brightness_%1").arg(i);
        brightnessSliders[static_cast<std::size_t>(i)] =
            FindAs<ui::SSliderBar>(*this, qPrintable(name), "sliderbar");
    }

    directionGroup.clear();
    loaderGroup.clear();
    for (const char* name : {"radio_direction_left_0", "radio_direction_right_0"}) {
        if (auto* r = FindAs<ui::SRadioBox>(*this, name, "radio")) {
            r->SetCheck(false);
            directionGroup.push_back(r);
        }
    }
    for (const char* name : {"radio_loader_left_3", "radio_loader_center_3"}) {
        if (auto* r = FindAs<ui::SRadioBox>(*this, name, "radio")) {
            r->SetCheck(false);
            loaderGroup.push_back(r);
        }
    }
    loaderRight_ = FindAs<ui::SRadioBox>(*this, "radio_loader_right_3", "radio");
}

bool CMainDlg::OpenKeyboardAtStart() {
    const KeyboardSession::OpenResult opened = session_->OpenKeyboard();
    if (opened == KeyboardSession::OpenResult::kOpened)
        return true;
    if (opened == KeyboardSession::OpenResult::kAbsent) {
        ui::SMessageBox(nullptr, "Please insert USB device!", "Warning",
                        ui::kMbOk | ui::kMbIconWarning);
        return false;
    }
    // Found, but its device files are not the user's to open: telling them to plug it in would
    // send them looking for a fault that is not there.
    platform::Trace::Write("app", "keyboard attached but may not be opened");
    ui::SMessageBox(nullptr,
                    "The keyboard is attached, but you may not open it: its device files are "
                    "not yet set up for you. A one-time set-up with administrator rights fixes "
                    "this.",
                    "Warning", ui::kMbOk | ui::kMbIconWarning);
    if (!accessSetUp_ || !accessSetUp_())
        return false;
    // udev applies the new rule to the device files a moment after the set-up has ended.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (session_->OpenKeyboard() == KeyboardSession::OpenResult::kOpened)
            return true;
        QThread::msleep(100);
    }
    ui::SMessageBox(nullptr,
                    "The keyboard still may not be opened after the set-up. Unplug it and plug it "
                    "in again, then start Keylume again.",
                    "Warning", ui::kMbOk | ui::kMbIconWarning);
    return false;
}

void CMainDlg::OnDeviceChange(const platform::DeviceBroadcast& broadcast) {
    session_->OnDeviceBroadcast(broadcast);
}

void CMainDlg::OnKeyboardLeft(bool expected) {
    firmwareVersion = -1;
    ShowFirmwareVersion();
    if (!expected)
        DestroyWindow();
}

void CMainDlg::OnKeyboardBack(bool opened) {
    if (!opened) {
        firmwareVersion = -1;
        ShowFirmwareVersion();
        return;
    }
    // The panel is loaded as at start: a combobox that changes sends its mode.
    LoadLightingPanel(true);
    LoadSidePanel(true);
    ShowKeyAssignments();
}

void CMainDlg::OnFirmwareRead(int version) {
    if (version != kFirmwareNotRead)
        firmwareVersion = version;
    ShowFirmwareVersion();
}

void CMainDlg::OnLightingChanged() {
    // The session has stored and sent the change; the panel only shows it.
    showingSession_ = true;
    LoadLightingPanel(true);
    LoadSidePanel(true);
    showingSession_ = false;
}

void CMainDlg::OnBindingsChanged() {
    if (keyboardImage_ == nullptr)
        return;
    // A key whose binding went is no longer marked.
    keyboardImage_->SetKeyChecked(CoordButtonImage::kAllKeys, false);
    keyboardImage_->SetKeyText(CoordButtonImage::kAllKeys, QString());
    ShowKeyAssignments();
    keyboardImage_->update();
}

void CMainDlg::OnProfileSwitched(const std::string& name, ProfileSwitchCause cause) {
    // The stores hold the new profile's settings, sent and in force: the panels show them.
    OnLightingChanged();
    OnBindingsChanged();
    if (profileBox_)
        profileBox_->Refill();
    if (cause == ProfileSwitchCause::kKey || cause == ProfileSwitchCause::kCommand ||
        cause == ProfileSwitchCause::kTray)
        ShowProfileNotice(name);
}

void CMainDlg::OnProfilesChanged() {
    if (profileBox_)
        profileBox_->Refill();
}

void CMainDlg::ShowProfileNotice(const std::string& name) {
    const QString text = ui::TrText("Profile: %1").arg(QString::fromStdString(name));
    auto* tray = FindChildByName2<ui::SShellNotifyIcon>("tray_icon");
    const bool shown = tray != nullptr && tray->ShowNotice(ui::TrText("Keylume"), text);
    platform::Trace::Write("profile", "notice \"" + text.toStdString() + "\"" +
                                          (shown ? "" : " (no tray to show it)"));
}

std::vector<ui::MenuListEntry> CMainDlg::MenuListEntries(const QString& list) const {
    std::vector<ui::MenuListEntry> entries;
    if (list != "profiles")
        return ui::SHostWnd::MenuListEntries(list);
    const ProfileSet& profiles = session_->Profiles();
    for (const ProfileInfo& profile : profiles.Profiles()) {
        const QString name = QString::fromStdString(profile.name);
        entries.push_back({name, name, profile.name == profiles.Active()});
    }
    return entries;
}

void CMainDlg::OnMenuListChosen(const QString& list, const QString& key) {
    if (list != "profiles")
        return;
    const std::string name = key.toStdString();
    if (name == session_->Profiles().Active())
        return;
    const SessionOutcome outcome = session_->SwitchProfile(name, ProfileSwitchCause::kTray);
    if (!outcome.done) {
        platform::Trace::Write("profile", "tray switch not done: " + outcome.problem);
        ui::SMessageBox(nullptr,
                        ui::TrText("The profile could not be switched.") + "\n\n" +
                            QString::fromStdString(outcome.problem),
                        "Warning", ui::kMbOk | ui::kMbIconWarning);
    }
}

void CMainDlg::ShowProfileMenu() {
    ui::SWindow* button = FindChildByName("btn_profile_menu");
    if (button == nullptr || !profileBox_)
        return;
    profileBox_->ShowMenu(button->mapToGlobal(QPoint(0, button->height())));
}

void CMainDlg::OnCommand(int id) {
    if (id == 1) {
        CheckFirmware();
    } else if (id == 6) {
        PostMessage(ui::msg::kClose);
    }
}

bool CMainDlg::OnControlEvent(ui::EventArgs& e) {
    if (e.type == ui::EventType::Command) {
        const QString& n = e.name;
        if (n == "btn_more") {
            ShowMoreMenu();
            return true;
        }
        if (n == "btn_close") {
            DestroyWindow();
            return true;
        }
        if (n == "btn_min") {
            // Into the tray when there is one; without one, to the taskbar, where the user can
            // find the window again.
            if (ui::SystemTrayAvailable())
                hide();
            else
                showMinimized();
            return true;
        }
        if (n == "btn_max") {
            SendMessage(ui::msg::kSysCommand, ui::msg::kScMaximize);
            return true;
        }
        if (n == "btn_restore") {
            SendMessage(ui::msg::kSysCommand, ui::msg::kScRestore);
            return true;
        }
        if (n == "zh_cn" || n == "jp") {
            SwitchLanguage(n == "zh_cn");
            return true;
        }
        if (n == "btn_restore_factory") {
            RestoreFactory();
            return true;
        }
        if (n == "autostart") {
            ToggleSessionAutostart();
            return true;
        }
        if (n == "btn_profile_menu") {
            ShowProfileMenu();
            return true;
        }
        if (n.startsWith("profile_") && profileBox_ && !profileActionPending_) {
            // Its dialogs run their loops once the menu's handling has finished, not inside it
            // (see the key editor below).
            profileActionPending_ = true;
            QTimer::singleShot(1, this, [this, n] {
                if (IsWindow())
                    profileBox_->OnMenuEntry(n);
                profileActionPending_ = false;
            });
            return true;
        }
    }
    if (OnLightingEvent(e))
        return true;
    return ui::SHostWnd::OnControlEvent(e);
}

void CMainDlg::SwitchLanguage(bool chinese) {
    auto* app = ui::SApplication::Instance();
    const char* language = chinese ? "lang_cn" : "lang_en";
    if (app == nullptr || !app->LoadLanguage(language))
        return;
    platform::Trace::Write("app", std::string("language ") + language);
    if (GetRoot() != nullptr)
        GetRoot()->SendMessage(ui::msg::kSetLanguage);
    // The firmware text is put together from translated pieces.
    ShowFirmwareVersion();
}

namespace {

SessionStartSwitch UserSessionStart() {
    const std::filesystem::path program = QCoreApplication::applicationFilePath().toStdString();
    return SessionStartSwitch(program.parent_path(), program);
}

}  // namespace

std::optional<bool> CMainDlg::MenuEntryChecked(const QString& name) const {
    if (name == "autostart")
        return UserSessionStart().IsEnabled();
    return ui::SHostWnd::MenuEntryChecked(name);
}

void CMainDlg::ToggleSessionAutostart() {
    const SessionStartSwitch start = UserSessionStart();
    const bool enable = !start.IsEnabled();
    std::string error;
    if (start.SetEnabled(enable, error)) {
        platform::Trace::Write(
            "app", enable ? "start with the session: on" : "start with the session: off");
        if (enable && start.Kind() != SessionStart::kHiddenWindow) {
            // The user is told that the service, not this window, is what starts.
            platform::Trace::Write("app", "start with the session: " + start.Describe());
            ui::SMessageBox(nullptr,
                            ui::TrText("Keylume's service will start with the session: your "
                                       "lighting and key bindings work without this window, "
                                       "which you open only to change them.") +
                                "\n\n" + QString::fromStdString(start.Describe()),
                            "Keylume", ui::kMbOk | ui::kMbIconInformation);
        }
        return;
    }
    platform::Trace::Write("app", "start with the session: " + error);
    // The sentence is translated; the file and the system's reason follow as they are.
    const QString head = ui::TrText(enable ? "Keylume could not be set to start with the session."
                                           : "Keylume could not be kept from starting with the "
                                             "session.");
    ui::SMessageBox(nullptr, head + "\n\n" + QString::fromStdString(error), "Warning",
                    ui::kMbOk | ui::kMbIconWarning);
}

void CMainDlg::RefreshMinimiseTip() {
    if (ui::SWindow* minimise = FindChildByName("btn_min"))
        minimise->SetAttribute("tip", ui::SystemTrayAvailable() ? "Minimise to tray" : "Minimise");
}

bool CMainDlg::eventFilter(QObject* watched, QEvent* event) {
    // A tray may come or go while the program runs: the tip is chosen when it is about to show.
    if (event->type() == QEvent::ToolTip && watched == FindChildByName("btn_min"))
        RefreshMinimiseTip();
    return ui::SHostWnd::eventFilter(watched, event);
}

void CMainDlg::ShowMoreMenu() {
    ui::SWindow* button = FindChildByID(kIdBtnMore);
    if (button == nullptr)
        return;
    const QPoint below = button->mapToGlobal(QPoint(0, button->height()));
    ui::TrackMenu("smenuex:menu_more", below, this);
}

void CMainDlg::ShowKeyAssignments() {
    if (keyboardImage_ == nullptr)
        return;
    const auto records = GetRecordStore().Snapshot();
    for (const KeyRecord& record : *records) {
        const auto id = static_cast<std::int32_t>(record.code & 0xFFFF);
        keyboardImage_->SetKeyChecked(id, true);
        keyboardImage_->SetKeyText(id, KeyRecordLabel(record));
    }
}

bool CMainDlg::OnCoordButtonClick(std::int32_t id, QString name, std::int32_t state, unsigned flags,
                                  std::int32_t, std::int32_t) {
    if (keyClickHook_)
        return keyClickHook_(id, name, state, flags);
    // Only a completed left click on a key, and only while the keyboard is there to bind it.
    if (state != 1 || !session_->KeyboardOpen() || keyboardImage_ == nullptr)
        return false;
    CoordKey key;
    if (!keyboardImage_->GetKeyInfo(id, &key))
        return false;
    const std::uint32_t code = (static_cast<std::uint32_t>(key.va) & 0xFFFF) << 16 |
                               (static_cast<std::uint32_t>(key.id) & 0xFFFF);
    if (editorOpen_)
        return false;
    editorOpen_ = true;
    // The editor's modal loop runs once the picture's mouse handling has finished, not inside it.
    // A timer rather than a posted call: posted events are flushed by whoever runs the loop at
    // that moment, which would start the modal loop inside their handling too.
    QTimer::singleShot(1, this, [this, id, name, code] { RunKeyFunctionEditor(id, name, code); });
    return false;
}

void CMainDlg::RunKeyFunctionEditor(std::int32_t id, const QString& name, std::uint32_t code) {
    if (!session_->KeyboardOpen() || keyboardImage_ == nullptr) {
        editorOpen_ = false;
        return;
    }
    assignedKeys[id] = name;
    MacroStore& macros = GetMacroStore();
    {
        MacroRecordDlg dialog(macros, session_->Filter(), &assignedKeys);
        // The profiles a key can switch to; a key that switches already shows its choice.
        std::vector<std::string> profileNames;
        for (const ProfileInfo& profile : session_->Profiles().Profiles())
            profileNames.push_back(profile.name);
        ProfileChoice shown;
        for (const KeyRecord& record : *GetRecordStore().Snapshot()) {
            if (record.code == code)
                shown = ProfileChoiceOf(record).value_or(ProfileChoice{});
        }
        dialog.SetProfiles(std::move(profileNames), shown);
        int result = dialog.DoModal(this);
        // The window may have gone while the editor was open (keyboard unplugged, program
        // ending): then its picture is gone too and nothing is applied.
        if (!IsWindow())
            result = ui::kIdCancel;
        session_->Filter().SendCaptureRequest();
        if (result == ui::kIdOk) {
            if (id != 0)
                keyboardImage_->SetKeyChecked(id, true);
            if (auto record = BuildKeyRecord(macros, GetAppConfig(), code, name.toStdWString(),
                                             dialog.ChosenProfile())) {
                keyboardImage_->SetKeyText(id, KeyRecordLabel(*record));
                session_->Bind(*record);
            }
            session_->SaveMacros();
        } else if (result == MacroRecordDlg::kDeleteResult) {
            keyboardImage_->SetKeyText(id, QString());
            keyboardImage_->SetKeyChecked(id, false);
            session_->Unbind(code);
        }
    }
    assignedKeys.clear();
    editorOpen_ = false;
}

}  // namespace keylume
