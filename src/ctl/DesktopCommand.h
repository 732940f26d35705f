#pragma once

#include <ostream>
#include <span>
#include <string>

#include "platform/DesktopFocusSetup.h"

namespace keylume::ctl {

// The line keylumectl prints for the desktop's focus reporter: whether profiles can follow the
// application in front here, and if the user has to do something, what (with the exact command).
std::string DescribeFocusReporter(const platform::FocusReporterStatus& status);

// `keylumectl desktop [enable]`: says it, or enables the GNOME Shell extension. About the user's
// desktop, not the keyboard: carried out here, never handed to the keyboard's owner.
int RunDesktopCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace keylume::ctl
