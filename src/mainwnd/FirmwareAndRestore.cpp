// The firmware text, the firmware check and the factory restore of the main window.
#include "core/settings/LedEffectStore.h"
#include "core/settings/MacroStore.h"
#include "core/settings/RecordStore.h"
#include "core/settings/SideLightStore.h"
#include "mainwnd/CMainDlg.h"
#include "platform/Trace.h"
#include "ui/MessageBox.h"
#include "ui/SApplication.h"

namespace keylume {

namespace {
constexpr int kIdVersion = 65556;
constexpr int kLatestFirmware = 0x0100;
}  // namespace

void CMainDlg::ShowFirmwareVersion() {
    if (firmwareVersion == -1)
        return;
    QString text = ui::TrText("Firmware");
    if (firmwareVersion == 0) {
        text += ui::TrText(": ") + ui::TrText("Early version");
    } else {
        text += QString(": v%1.%2").arg((firmwareVersion >> 8) & 0xFF).arg(firmwareVersion & 0xFF);
    }
    ui::SWindow* version = FindChildByID(kIdVersion);
    if (version != nullptr && version->IsClass("text"))
        version->SetWindowText(text);
}

void CMainDlg::CheckFirmware() {
    if (!session_->KeyboardOpen()) {
        ui::SMessageBox(nullptr, "Please insert USB device", "Warning",
                        ui::kMbOk | ui::kMbIconWarning);
        return;
    }
    if (firmwareVersion == kLatestFirmware) {
        ui::SMessageBox(nullptr,
                        "The firmware is already the latest version and no upgrade is required.",
                        "Warning", ui::kMbOk | ui::kMbIconWarning);
        return;
    }
    if (!session_->ReopenAndReadFirmware()) {
        firmwareVersion = -1;
        ShowFirmwareVersion();
        return;
    }
    OnFirmwareRead(session_->FirmwareVersion());
}

void CMainDlg::RestoreFactory() {
    if (ui::SMessageBox(this, "All settings will be restored, are you sure you want to continue?",
                        "Warning", ui::kMbOkCancel | ui::kMbIconWarning) != ui::kIdOk)
        return;
    // The session resets and saves the stores, tells the window (which shows the reset values
    // and unmarks every key), and sends the reset lighting and the keyboard's own restore; the
    // keyboard then leaves the bus and the window waits for it.
    const SessionOutcome outcome = session_->RestoreFactory(false);
    if (!outcome.done)
        platform::Trace::Write("app", "factory restore not done: " + outcome.problem);
}

}  // namespace keylume
