#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/DesktopFocusSetup.h"

namespace keylume::platform {

// Our GNOME Shell extension's uuid (the folder it is installed in).
extern const char* const kGnomeExtensionUuid;

// What GNOME Shell said about our extension (org.gnome.Shell.Extensions.GetExtensionInfo and
// the UserExtensionsEnabled property).
struct GnomeShellAnswer {
    bool known = false;                 // the shell has the extension (its answer was not empty)
    double state = 0;                   // 1: running; 3: error; 4: out of date; others: not running
    std::optional<bool> enabled;        // GNOME 45 and later say it; earlier ones only the state
    std::string error;                  // the shell's words about a failure
    bool userExtensionsEnabled = true;  // false: the user switched all extensions off
};

// The status from the shell's answer (`shell`, null when it did not answer) or else from the
// settings' list of enabled extensions (`enabledList`, as gsettings prints it; null when that
// could not be read either); `installed`: the extension is in one of the shell's folders.
FocusReporterStatus JudgeGnomeExtension(const std::optional<GnomeShellAnswer>& shell,
                                        const std::optional<std::string>& enabledList,
                                        bool installed);

}  // namespace keylume::platform
