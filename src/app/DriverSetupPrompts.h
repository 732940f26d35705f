#pragma once

#include <functional>
#include <string>

#include "shell/DriverSetupConsent.h"

namespace keylume {

namespace platform {
class ProcessRunner;
}
namespace ui {
class SApplication;
}

// The driver set-up's consent, asking and telling in message boxes in the user's language.
DriverSetupConsent MakeDriverSetupConsent(ui::SApplication& app);

// The set-up offered for a keyboard whose device files the user may not open: with the
// consent's agreement runs `tool install` (which installs the udev rule and applies it) and
// returns true once it has run. `consent` must outlive the returned function.
std::function<bool()> KeyboardAccessSetUp(DriverSetupConsent& consent,
                                          platform::ProcessRunner& processes, std::string tool);

}  // namespace keylume
