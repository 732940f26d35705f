// The lighting panel of the main window: the effect and side-light controls kept in step with
// their stores and with the keyboard through the session. The stores are the truth; loading the
// panel sends nothing unless it changes a combobox's selection, whose handler then runs as for the
// user (except while the panel shows a change the session made and sent itself).
#include "core/protocol/LightingModes.h"
#include "core/settings/LedEffectStore.h"
#include "core/settings/SideLightStore.h"
#include "mainwnd/CMainDlg.h"
#include "ui/Buttons.h"
#include "ui/InputControls.h"
#include "ui/TabCtrl.h"

namespace keylume {

namespace {

constexpr int kIdRadioDirectionLeft = 65544;
constexpr int kIdRadioDirectionRight = 65545;
constexpr int kIdRadioLoaderLeft = 65551;
constexpr int kIdRadioLoaderRight = 65553;

// A null slider (a layout without that control) is skipped, so loading never depends on every page
// having both sliders.
void Show(ui::SSliderBar* slider, int value) {
    if (slider != nullptr)
        slider->SetValue(value);
}

// A slider's value goes into the store as the low byte of its position.
std::uint8_t ValueOf(const ui::SSliderBar* slider, std::uint8_t fallback) {
    // The cast keeps only the low byte, so a position of 300 is stored as 44. Without a slider,
    // the value already stored is kept.
    return slider != nullptr ? static_cast<std::uint8_t>(slider->GetValue()) : fallback;
}

// Exact, case-sensitive names of the effect sliders whose moves save the lighting panel. Any other
// slider name falls through to the side-light check in OnLightingEvent.
bool IsLightingSlider(const QString& name) {
    return name == "bar_general_speed_0" || name == "bar_general_speed_1" ||
           name == "bar_general_speed_3" || name == "bar_const_brightness_0" ||
           name == "bar_const_brightness_1" || name == "bar_const_brightness_2" ||
           name == "bar_const_brightness_3";
}

}  // namespace

// With selectStored false, as the selection handlers pass it, the combobox is left alone, so
// reloading cannot change its selection and fire the handler again. The effect's page is shown,
// and only the controls its mode declares are filled.
void CMainDlg::LoadLightingPanel(bool selectStored) {
    LedEffectStore& store = GetLedEffectStore();
    const int effect = store.Sel();
    if (selectStored && effectCombo_ != nullptr)
        effectCombo_->SetCurSel(effect);
    const auto item = store.Item(effect);
    auto page = [this](int index) {
        if (effectTabs_ != nullptr)
            effectTabs_->SetCurSel(index);
    };
    // An effect with no mode entry leaves the page and its controls as they were.
    const LightingEffect* mode = FindLightingEffect(effect);
    if (mode == nullptr)
        return;
    // One index picks both the tab page and the speed and brightness sliders that belong to it.
    const auto shown = static_cast<std::size_t>(mode->page);
    page(static_cast<int>(shown));
    if (mode->speed)
        Show(speedSliders[shown], item->speed);
    if (mode->brightness)
        Show(brightnessSliders[shown], item->brightness);
    // Radio i is checked only when selection equals start->low + i. With low 4 and selection 5,
    // only the second radio is on. loaderRight_ stands third, and missing radios are null and
    // skipped.
    if (mode->start) {
        ui::SRadioBox* radios[] = {loaderGroup.size() > 0 ? loaderGroup[0] : nullptr,
                                   loaderGroup.size() > 1 ? loaderGroup[1] : nullptr, loaderRight_};
        for (int i = 0; i < 3; ++i) {
            if (radios[i] != nullptr)
                radios[i]->SetCheck(item->selection == i + mode->start->low);
        }
    }
}

void CMainDlg::SaveLightingPanel() {
    // Without a combobox the effect is -1. An empty item is then passed on whenever the store or
    // the mode table has nothing for it.
    const int effect = effectCombo_ != nullptr ? effectCombo_->GetCurSel() : -1;
    std::optional<LedEffectItem> item = GetLedEffectStore().Item(effect);
    const LightingEffect* mode = FindLightingEffect(effect);
    if (!item || mode == nullptr) {
        item.reset();
    } else {
        const auto shown = static_cast<std::size_t>(mode->page);
        if (mode->speed)
            item->speed = ValueOf(speedSliders[shown], item->speed);
        if (mode->brightness)
            item->brightness = ValueOf(brightnessSliders[shown], item->brightness);
        if (mode->start) {
            // start->high stays the selection when no radio of loaderGroup is checked, because
            // loaderRight_ is not scanned. Otherwise the first checked index counts: index 1 with
            // low 4 gives 5.
            item->selection = static_cast<std::uint8_t>(mode->start->high);
            for (std::size_t i = 0; i < loaderGroup.size(); ++i) {
                if (loaderGroup[i]->IsChecked()) {
                    item->selection =
                        static_cast<std::uint8_t>(static_cast<int>(i) + mode->start->low);
                    break;
                }
            }
        }
    }
    // Stored at once; written and sent by the session's worker, so the UI thread never waits
    // for the keyboard's pacing or the disk.
    session_->StoreEffect(effect, item);
}

// An unknown mode is labelled "Brightness". The slider is set only when the store has an item for
// a non-negative mode.
void CMainDlg::LoadSidePanel(bool selectStored) {
    SideLightStore& store = GetSideLightStore();
    const int mode = store.Sel();
    const SideLightMode* entry = FindSideLightMode(mode);
    const bool speed = entry != nullptr && entry->level == SideLevel::Speed;
    if (sideLabel_ != nullptr)
        sideLabel_->SetWindowText(speed ? "Speed" : "Brightness");
    if (selectStored && sideCombo_ != nullptr)
        sideCombo_->SetCurSel(mode);
    if (const auto item = store.Item(mode); item && mode >= 0)
        Show(sideSlider_, item->Level());
}

void CMainDlg::SaveSidePanel() {
    // Without a combobox the mode is -1, and the level stays empty. Without a slider, the stored
    // level is sent again unchanged.
    const int mode = sideCombo_ != nullptr ? sideCombo_->GetCurSel() : -1;
    std::optional<int> level;
    if (GetSideLightStore().Item(mode) && mode >= 0)
        level = sideSlider_ != nullptr ? sideSlider_->GetValue()
                                       : GetSideLightStore().Item(mode)->Level();
    session_->StoreSideLight(mode, level);
}

// Only combobox senders count. While showingSession_ is set, the session made this change itself
// and is not told it again. The panel is reloaded either way.
void CMainDlg::OnEffectSelChanged(ui::EventArgs& e) {
    if (e.sender == nullptr || !e.sender->IsClass("combobox"))
        return;
    if (!showingSession_)
        session_->SelectEffect(e.value);
    LoadLightingPanel(false);
}

void CMainDlg::OnSideSelChanged(ui::EventArgs& e) {
    if (e.sender == nullptr || !e.sender->IsClass("combobox"))
        return;
    if (!showingSession_)
        session_->SelectSideLight(e.value);
    LoadSidePanel(false);
}

// Returns true when the event is consumed. Radio commands in either id range, and positions of the
// named effect sliders, save the lighting panel; the side slider saves the side panel. A matching
// name from a sender that is not a slider is swallowed without saving, and anything else returns
// false for other handlers.
bool CMainDlg::OnLightingEvent(ui::EventArgs& e) {
    if (e.type == ui::EventType::Command &&
        ((e.id >= kIdRadioDirectionLeft && e.id <= kIdRadioDirectionRight) ||
         (e.id >= kIdRadioLoaderLeft && e.id <= kIdRadioLoaderRight))) {
        if (!showingSession_)
            SaveLightingPanel();
        return true;
    }
    if (e.type != ui::EventType::SliderPos)
        return false;
    if (IsLightingSlider(e.name)) {
        if (e.sender == nullptr || !e.sender->IsClass("sliderbar"))
            return true;
        if (!showingSession_)
            SaveLightingPanel();
        return true;
    }
    if (e.name == "bar_side_brightness") {
        if (e.sender == nullptr || !e.sender->IsClass("sliderbar"))
            return true;
        if (!showingSession_)
            SaveSidePanel();
        return true;
    }
    return false;
}

}  // namespace keylume
