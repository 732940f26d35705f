#pragma once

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

    static SessionStores ProcessWide() {
        return SessionStores{GetAppConfig(), GetLedEffectStore(), GetSideLightStore(),
                             GetMacroStore(), GetRecordStore()};
    }
};

}  // namespace keylume
