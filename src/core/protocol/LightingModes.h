#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>

// The keyboard's lighting effects and side-light modes, each once: its number in the commands,
// the names the window shows for it, the panel page that shows it and the settings it takes.
// keylumectl's names, the stores' counts, the panel and the command reports all read these tables.
namespace keylume {

// The values a setting takes, both ends included.
struct SettingRange {
    int low = 0;
    int high = 0;

    // A value outside is put at the nearer end, as a slider does.
    constexpr int Clamp(int value) const { return std::clamp(value, low, high); }
    constexpr bool Holds(int value) const { return value >= low && value <= high; }
};

// A mode's name as the window shows it (its combobox item) and that name's Chinese translation.
struct ModeName {
    const char* english;
    const char* chinese;
};

// The page of the lighting panel's tab control that shows an effect's settings.
enum class EffectPage : int { SpeedAndBrightness = 1, Brightness = 2, Loader = 3 };

// One lighting effect. A setting the effect does not take has no range.
struct LightingEffect {
    int number;
    ModeName name;
    EffectPage page;
    std::optional<SettingRange> brightness;
    std::optional<SettingRange> speed;
    // Where the loader starts: 1 left, 2 centre, 3 right.
    std::optional<SettingRange> start;
};

inline constexpr SettingRange kEffectBrightness{0, 5};
inline constexpr SettingRange kEffectSpeed{0, 2};
inline constexpr SettingRange kLoaderStart{1, 3};

// The kinds of rows of the effects' table.
namespace lighting_table {
inline constexpr std::optional<SettingRange> kNone;

constexpr LightingEffect BrightnessOnly(int number, ModeName name) {
    return {number, name, EffectPage::Brightness, kEffectBrightness, kNone, kNone};
}
constexpr LightingEffect SpeedAndBrightness(int number, ModeName name) {
    return {number, name, EffectPage::SpeedAndBrightness, kEffectBrightness, kEffectSpeed, kNone};
}
constexpr LightingEffect BrightnessAndStart(int number, ModeName name) {
    return {number, name, EffectPage::Loader, kEffectBrightness, kNone, kLoaderStart};
}
// The panel still shows a page, but nothing on it applies.
constexpr LightingEffect NoSettings(int number, ModeName name, EffectPage shown) {
    return {number, name, shown, kNone, kNone, kNone};
}
}  // namespace lighting_table

inline constexpr LightingEffect kLightingEffects[] = {
    lighting_table::BrightnessOnly(0, {"Always on", "常亮"}),
    lighting_table::BrightnessAndStart(1, {"Loader", "加载"}),
    lighting_table::SpeedAndBrightness(2, {"Breathing", "呼吸"}),
    lighting_table::SpeedAndBrightness(3, {"Wave", "波浪"}),
    lighting_table::SpeedAndBrightness(4, {"Rainbow wave", "彩虹波浪"}),
    lighting_table::SpeedAndBrightness(5, {"Ripple", "涟漪"}),
    lighting_table::SpeedAndBrightness(6, {"Reactive", "触发"}),
    lighting_table::SpeedAndBrightness(7, {"Starlight", "星光"}),
    lighting_table::SpeedAndBrightness(8, {"Rain drops", "雨滴"}),
    lighting_table::SpeedAndBrightness(9, {"Spectrum cycle", "光谱循环"}),
    lighting_table::SpeedAndBrightness(10, {"Snake", "贪吃蛇"}),
    lighting_table::SpeedAndBrightness(11, {"Fireworks", "烟花"}),
    lighting_table::SpeedAndBrightness(12, {"Neon stream", "霓虹流"}),
    lighting_table::SpeedAndBrightness(13, {"Radar", "雷达"}),
    lighting_table::SpeedAndBrightness(14, {"Rainbow ripple", "彩虹涟漪"}),
    lighting_table::SpeedAndBrightness(15, {"Cross", "十字"}),
    lighting_table::SpeedAndBrightness(16, {"Twinkle", "闪烁"}),
    lighting_table::SpeedAndBrightness(17, {"Flow", "流光"}),
    lighting_table::SpeedAndBrightness(18, {"Aurora", "极光"}),
    lighting_table::SpeedAndBrightness(19, {"Colour wheel", "色轮"}),
    lighting_table::NoSettings(20, {"Lights off", "关闭灯光"}, EffectPage::Brightness),
};

// Whether a side-light mode's level sets its speed or its brightness (the panel's label says
// which).
enum class SideLevel { Speed, Brightness };

// One side-light mode and the level it takes.
struct SideLightMode {
    int number;
    ModeName name;
    SideLevel level;
    SettingRange levels;
};

inline constexpr SettingRange kSideLevels{0, 7};

inline constexpr SideLightMode kSideLightModes[] = {
    {0, {"Breathing", "呼吸"}, SideLevel::Speed, kSideLevels},
    {1, {"Colour flow", "流光"}, SideLevel::Speed, kSideLevels},
    {2, {"Rainbow cycle", "彩虹循环"}, SideLevel::Speed, kSideLevels},
    {3, {"Steady red", "红色常亮"}, SideLevel::Brightness, kSideLevels},
    {4, {"Steady green", "绿色常亮"}, SideLevel::Brightness, kSideLevels},
    {5, {"Steady blue", "蓝色常亮"}, SideLevel::Brightness, kSideLevels},
    {6, {"Steady yellow", "黄色常亮"}, SideLevel::Brightness, kSideLevels},
    {7, {"Steady cyan", "青色常亮"}, SideLevel::Brightness, kSideLevels},
    {8, {"Steady purple", "紫色常亮"}, SideLevel::Brightness, kSideLevels},
    {9, {"Steady white", "白色常亮"}, SideLevel::Brightness, kSideLevels},
    {10, {"Steady orange", "橙色常亮"}, SideLevel::Brightness, kSideLevels},
    {11, {"Side light off", "关闭侧灯"}, SideLevel::Brightness, kSideLevels},
};

inline constexpr int kLedEffectCount = static_cast<int>(std::size(kLightingEffects));
inline constexpr int kSideLightModeCount = static_cast<int>(std::size(kSideLightModes));

namespace lighting_table {
// Each entry sits at the index of its number, so a number finds its entry directly.
template <class Entry, std::size_t N>
constexpr bool NumberedInOrder(const Entry (&table)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i].number != static_cast<int>(i))
            return false;
    }
    return true;
}
static_assert(NumberedInOrder(kLightingEffects));
static_assert(NumberedInOrder(kSideLightModes));
// The side-light command carries the mode in the low four bits and the level in the high four.
static_assert(kSideLightModeCount <= 16 && kSideLevels.low >= 0 && kSideLevels.high <= 15);
}  // namespace lighting_table

// The entry of effect or mode `number`; null for a number outside the table.
constexpr const LightingEffect* FindLightingEffect(int number) {
    return number >= 0 && number < kLedEffectCount ? &kLightingEffects[number] : nullptr;
}
constexpr const SideLightMode* FindSideLightMode(int number) {
    return number >= 0 && number < kSideLightModeCount ? &kSideLightModes[number] : nullptr;
}

}  // namespace keylume
