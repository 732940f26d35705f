#pragma once

#include <optional>

#include "core/protocol/LightingModes.h"
#include "core/settings/LedEffectStore.h"

namespace keylume {

// A change to one effect's settings; what is not given stays as stored.
struct EffectChange {
    std::optional<int> brightness;
    std::optional<int> speed;
    // Loader start position: 1 left, 2 centre, 3 right.
    std::optional<int> start;
};

// Whether `effect` takes each setting of `change`; the name of the first one it does not take
// (e.g. "speed"), or nullptr when all are taken.
const char* SettingEffectLacks(int effect, const EffectChange& change);

// Applies `change` to `item` as the panel stores its sliders and radios: only the settings the
// effect takes, each clamped to its range.
LedEffectItem ApplyEffectChange(int effect, LedEffectItem item, const EffectChange& change);

}  // namespace keylume
