#pragma once

#include <filesystem>

#include "core/settings/AppConfig.h"
#include "core/settings/LedEffectStore.h"
#include "core/settings/MacroStore.h"
#include "core/settings/RecordStore.h"
#include "core/settings/SideLightStore.h"

namespace keylume {

// The stores a session works on: in the program the process-wide ones, in a test its own.
struct SessionStores {
    AppConfig& config;
    LedEffectStore& ledEffects;
    SideLightStore& sideLights;
    MacroStore& macros;
    RecordStore& records;

    // Reads the four settings files of `folder` (config.xml is read apart), each by its store's
    // own rules: a missing file leaves the store as it is, a damaged one is kept aside.
    void LoadFiles(const std::filesystem::path& folder) const {
        macros.Load(folder / "macro.xml");
        records.Load(folder / "record.xml");
        sideLights.Load(folder / "sidemodel.xml");
        ledEffects.Load(folder / "ledeffect.xml");
    }

    static SessionStores ProcessWide() {
        return SessionStores{GetAppConfig(), GetLedEffectStore(), GetSideLightStore(),
                             GetMacroStore(), GetRecordStore()};
    }
};

}  // namespace keylume
