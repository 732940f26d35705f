// The lighting panel of the main window: the effect and side-light controls kept in step with
// their stores and with the keyboard. The stores are the truth; loading the panel sends nothing
// unless it changes a combobox's selection, whose handler then runs as for the user.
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

void Show(ui::SSliderBar* slider, int value) {
    if (slider != nullptr)
        slider->SetValue(value);
}

// A slider's value goes into the store as the low byte of its position.
std::uint8_t ValueOf(const ui::SSliderBar* slider, std::uint8_t fallback) {
    return slider != nullptr ? static_cast<std::uint8_t>(slider->GetValue()) : fallback;
}

bool IsLightingSlider(const QString& name) {
    return name == "bar_general_speed_0" || name == "bar_general_speed_1" ||
           name == "bar_general_speed_3" || name == "bar_const_brightness_0" ||
           name == "bar_const_brightness_1" || name == "bar_const_brightness_2" ||
           name == "bar_const_brightness_3";
}

}  // namespace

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
    const LightingEffect* mode = FindLightingEffect(effect);
    if (mode == nullptr)
        return;
    const auto shown = static_cast<std::size_t>(mode->page);
    page(static_cast<int>(shown));
    if (mode->speed)
        Show(speedSliders[shown], item->speed);
    if (mode->brightness)
        Show(brightnessSliders[shown], item->brightness);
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
    LedEffectStore& store = GetLedEffectStore();
    const int effect = effectCombo_ != nullptr ? effectCombo_->GetCurSel() : -1;
    store.SetSel(effect);
    auto item = store.Item(effect);
    const LightingEffect* mode = FindLightingEffect(effect);
    if (!item || mode == nullptr) {
        store.Save();
        return;
    }
    const auto shown = static_cast<std::size_t>(mode->page);
    if (mode->speed)
        item->speed = ValueOf(speedSliders[shown], item->speed);
    if (mode->brightness)
        item->brightness = ValueOf(brightnessSliders[shown], item->brightness);
    if (mode->start) {
        item->selection = static_cast<std::uint8_t>(mode->start->high);
        for (std::size_t i = 0; i < loaderGroup.size(); ++i) {
            if (loaderGroup[i]->IsChecked()) {
                item->selection = static_cast<std::uint8_t>(static_cast<int>(i) + mode->start->low);
                break;
            }
        }
    }
    store.SetItem(effect, *item);
    store.Save();
}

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
    SideLightStore& store = GetSideLightStore();
    const int mode = sideCombo_ != nullptr ? sideCombo_->GetCurSel() : -1;
    store.SetSel(mode);
    auto item = store.Item(mode);
    if (!item || mode < 0)
        return;
    item->SetLevel(sideSlider_ != nullptr ? sideSlider_->GetValue() : item->Level());
    store.SetItem(mode, *item);
    store.Save();
}

void CMainDlg::OnEffectSelChanged(ui::EventArgs& e) {
    if (e.sender == nullptr || !e.sender->IsClass("combobox"))
        return;
    GetLedEffectStore().SetSel(e.value);
    LoadLightingPanel(false);
    lastEffectSent_ = commands_.SendLedEffect(e.value);
}

void CMainDlg::OnSideSelChanged(ui::EventArgs& e) {
    if (e.sender == nullptr || !e.sender->IsClass("combobox"))
        return;
    GetSideLightStore().SetSel(e.value);
    LoadSidePanel(false);
    lastSideSent_ = commands_.SendSideLight(e.value);
}

bool CMainDlg::ShowStoredEffect() {
    const int effect = GetLedEffectStore().Sel();
    // A new selection goes through the combobox's handler, as a pick by the user does; the same
    // selection with new settings is sent as a moved slider sends it.
    if (effectCombo_ != nullptr && effectCombo_->GetCurSel() != effect) {
        lastEffectSent_ = false;
        effectCombo_->SetCurSel(effect);
        return lastEffectSent_;
    }
    LoadLightingPanel(false);
    return commands_.SendLedEffect(effect);
}

bool CMainDlg::ShowStoredSide() {
    const int mode = GetSideLightStore().Sel();
    if (sideCombo_ != nullptr && sideCombo_->GetCurSel() != mode) {
        lastSideSent_ = false;
        sideCombo_->SetCurSel(mode);
        return lastSideSent_;
    }
    LoadSidePanel(false);
    return commands_.SendSideLight(mode);
}

bool CMainDlg::OnLightingEvent(ui::EventArgs& e) {
    if (e.type == ui::EventType::Command &&
        ((e.id >= kIdRadioDirectionLeft && e.id <= kIdRadioDirectionRight) ||
         (e.id >= kIdRadioLoaderLeft && e.id <= kIdRadioLoaderRight))) {
        SaveLightingPanel();
        commands_.SendLedEffect(effectCombo_ != nullptr ? effectCombo_->GetCurSel() : -1);
        return true;
    }
    if (e.type != ui::EventType::SliderPos)
        return false;
    if (IsLightingSlider(e.name)) {
        if (e.sender == nullptr || !e.sender->IsClass("sliderbar"))
            return true;
        SaveLightingPanel();
        commands_.SendLedEffect(effectCombo_ != nullptr ? effectCombo_->GetCurSel() : -1);
        return true;
    }
    if (e.name == "bar_side_brightness") {
        if (e.sender == nullptr || !e.sender->IsClass("sliderbar"))
            return true;
        SaveSidePanel();
        commands_.SendSideLight(sideCombo_ != nullptr ? sideCombo_->GetCurSel() : -1);
        return true;
    }
    return false;
}

}  // namespace keylume
