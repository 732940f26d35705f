/*
 * Checks a requested effect change against the lighting effects' table and applies it to one
 * stored effect item.
 */
#include "core/protocol/LightingSettings.h"

namespace keylume {

// Settings are checked in the order brightness, speed, start, so the first untaken one is named.
// An unknown effect number lacks every setting, and an empty change always gives nullptr.
const char* SettingEffectLacks(int effect, const EffectChange& change) {
    const LightingEffect* mode = FindLightingEffect(effect);
    if (change.brightness && (mode == nullptr || !mode->brightness))
        return "brightness";
    if (change.speed && (mode == nullptr || !mode->speed))
        return "speed";
    if (change.start && (mode == nullptr || !mode->start))
        return "start";
    return nullptr;
}

LedEffectItem ApplyEffectChange(int effect, LedEffectItem item, const EffectChange& change) {
    const LightingEffect* mode = FindLightingEffect(effect);
    // The change applies all or nothing. For example, Loader (1) with brightness 9 and start 0
    // stores brightness 5 and selection 1.
    if (mode == nullptr || SettingEffectLacks(effect, change) != nullptr)
        return item;
    if (change.brightness)
        item.brightness = static_cast<std::uint8_t>(mode->brightness->Clamp(*change.brightness));
    if (change.speed)
        item.speed = static_cast<std::uint8_t>(mode->speed->Clamp(*change.speed));
    if (change.start)
        item.selection = static_cast<std::uint8_t>(mode->start->Clamp(*change.start));
    return item;
}

}  // namespace keylume
