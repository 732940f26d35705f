#pragma once

#include <optional>

namespace keylume {

// How a bound key plays what it is bound to. The numbers are those stored in record.xml.
enum class PlayMode : int {
    Remap = 1,          // the key stands for another one: pressed and released with it
    Count = 2,          // the macro plays its repeat count of times
    WhileHeld = 3,      // the macro repeats until the key is released
    Toggle = 4,         // the macro repeats until the key is pressed again
    UntilOtherKey = 5,  // the macro repeats until another key is pressed
    UntilAnyKey = 6,    // the macro repeats until any key is pressed
    StopOnly = 8,       // the key stops the macro that plays and plays nothing itself
};

// The play mode stored as `number`; nothing for a number that names none (such a binding does
// nothing, and its number is kept as it was read).
constexpr std::optional<PlayMode> PlayModeFromNumber(int number) {
    switch (number) {
        case static_cast<int>(PlayMode::Remap):
        case static_cast<int>(PlayMode::Count):
        case static_cast<int>(PlayMode::WhileHeld):
        case static_cast<int>(PlayMode::Toggle):
        case static_cast<int>(PlayMode::UntilOtherKey):
        case static_cast<int>(PlayMode::UntilAnyKey):
        case static_cast<int>(PlayMode::StopOnly):
            return static_cast<PlayMode>(number);
        default:
            return std::nullopt;
    }
}

constexpr int PlayModeNumber(PlayMode mode) {
    return static_cast<int>(mode);
}

}  // namespace keylume
