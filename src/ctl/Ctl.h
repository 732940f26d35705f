#pragma once

#include <ostream>
#include <span>
#include <string>

#include "session/CommandLine.h"

namespace keylume::ctl {

// The exit codes of keylumectl.
using commands::kDone;
using commands::kFirmwareNotLatest;
using commands::kNoKeyboard;
using commands::kOwnerSilent;
using commands::kRefused;
using commands::kUsage;

// Runs one keylumectl command line (without the program name). Results go to `out`, errors and
// notices to `err`, one line each. Returns the exit code. When a Keylume program owns the keyboard
// for this user (the window runs), the command is handed to it and its answer printed instead;
// the file a command reads or writes is read or written here either way.
int Run(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace keylume::ctl
