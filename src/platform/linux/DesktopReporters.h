#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/FocusBusSource.h"

namespace keylume::platform {

// The name the KWin script is loaded under: one name, so that a copy left by a run that was
// killed is found and replaced instead of doubled.
inline constexpr const char* kKWinScriptName = "keylume-focus";
// The script's file, beside the program (a build) or in its data folder (an install).
inline constexpr const char* kKWinScriptFile = "kwin/keylume-focus.js";

// A file the program ships, looked for beside the program and then in bin/../share/keylume.
// Empty when neither has it.
std::filesystem::path FindShippedFile(std::string_view relative);

// KDE Plasma on Wayland: a KWin script of ours that calls WindowActivated at every activated
// window. Loaded through KWin's scripting interface (org.kde.KWin /Scripting) when the watcher
// starts and unloaded when it ends.
class KWinFocusScript final : public DesktopReporter {
  public:
    explicit KWinFocusScript(std::filesystem::path script) : script_(std::move(script)) {}

    std::string Kind() const override { return "KDE"; }
    std::string Compositor() const override { return "org.kde.KWin"; }
    std::optional<std::string> Install(sd_bus* bus) override;
    void Remove(sd_bus* bus) override;

  private:
    std::filesystem::path script_;
};

// GNOME on Wayland: our Shell extension, which the user enables once; it watches our bus name
// and reports the window in front when the name appears and at every change. Nothing to load.
class GnomeFocusExtension final : public DesktopReporter {
  public:
    std::string Kind() const override { return "GNOME"; }
    std::string Compositor() const override { return "org.gnome.Shell"; }
    std::optional<std::string> Install(sd_bus*) override { return std::nullopt; }
    void Remove(sd_bus*) override {}
};

}  // namespace keylume::platform
