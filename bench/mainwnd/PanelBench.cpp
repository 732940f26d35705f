// How long the UI thread is busy for one step of a lighting slider: the panel's handler with
// everything it does before the user's next step can be taken (the store, the file, the report),
// offscreen on the built-in keyboard, the window connected as after its start.

#include <QApplication>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "core/drivers/VHidev.h"
#include "core/settings/AppConfig.h"
#include "core/settings/DataFolder.h"
#include "core/settings/LedEffectStore.h"
#include "core/settings/MacroStore.h"
#include "core/settings/RecordStore.h"
#include "core/settings/SideLightStore.h"
#include "mainwnd/CMainDlg.h"
#include "shell/SimulatedPlatform.h"
#include "ui/ControlRegistry.h"
#include "ui/InputControls.h"
#include "ui/NamedIds.h"
#include "ui/ResProvider.h"
#include "ui/SApplication.h"

namespace keylume {
namespace {

class Window {
  public:
    Window() {
        const std::filesystem::path data = folder_.path().toStdString();
        app_.SetProgramFolder(KEYLUME_PROGRAM_DIR);
        app_.InitNamedIds(ui::KeylumeNamedIds());
        auto files = std::make_shared<ui::SResProviderFiles>();
        files->Init(KEYLUME_PROGRAM_DIR "/uires");
        app_.AddResProvider(files);
        app_.LoadLanguage("lang_en");
        ui::RegisterExtensionControls(app_.Registry());
        RegisterCoordButtonImage(app_.Registry());
        SetDataFolder(data);
        GetMacroStore().Load(data / "macro.xml");
        GetRecordStore().Load(data / "record.xml");
        GetSideLightStore().Load(data / "sidemodel.xml");
        GetLedEffectStore().Load(data / "ledeffect.xml");
        GetLedEffectStore().SetSel(7);
        VHidev::Instance().FindDevice(sim_.Hid());
        main_ = std::make_unique<CMainDlg>(sim_, VHidev::Instance());
        main_->Create(nullptr);
        main_->SendMessage(ui::msg::kInitDialog);
        slider_ = dynamic_cast<ui::SSliderBar*>(main_->FindChildByName("bar_const_brightness_1"));
    }

    ~Window() {
        main_.reset();
        VHidev::Instance().Close();
    }

    // One step of the slider as the user makes it; returns when the UI thread is free again.
    void Step() {
        value_ = (value_ + 1) % 6;
        slider_->MoveByUser(value_);
    }

    bool Ready() const { return slider_ != nullptr && main_->IsWindow(); }

  private:
    QTemporaryDir folder_;
    ui::SApplication app_;
    SimulatedPlatform sim_;
    std::unique_ptr<CMainDlg> main_;
    ui::SSliderBar* slider_ = nullptr;
    int value_ = 0;
};

void BM_SliderStep(benchmark::State& state) {
    Window window;
    if (!window.Ready()) {
        state.SkipWithError("the window did not start");
        return;
    }
    for (auto _ : state)
        window.Step();
    state.SetLabel("UI thread per slider step");
}
BENCHMARK(BM_SliderStep)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace keylume

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication qt(qtArgc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
