#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/CommandLine.h"

namespace keylume::daemon {

// The exit codes of keylumed. The ones for a start that cannot succeed until something outside
// changes are distinct, so that the user's service manager does not start it again and again.
enum ExitCode : int {
    kStopped = 0,          // asked to stop (a signal, the end of a script)
    kFailed = 1,           // something unexpected: worth a new start
    kUsage = 2,            // a mistake on the command line or in the script
    kNoRuntimeFolder = 3,  // no private runtime folder, so no locks: never run unguarded
    kAnotherService = 4,   // keylumed runs already for this user
};

// The service's command line: the window's own options and their strict reading, without those
// that only make sense with a window (--check, -hid). Nothing, with `error` set, for a mistake.
std::optional<CommandLine> ParseServiceOptions(const std::vector<std::string>& args,
                                               std::string& error);

std::string ServiceUsageText();
std::string ServiceVersionText();

}  // namespace keylume::daemon
