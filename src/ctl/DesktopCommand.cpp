/*
 * Builds the one line `keylumectl desktop` prints about the focus reporter and carries out that
 * command. RunDesktopCommand asks the platform for the reporter's status, enabling the extension
 * first when given `enable`, and prints the line DescribeFocusReporter builds from that status; a
 * failed enable goes to `err` with kRefused, and any other arguments are a usage error.
 */
#include "ctl/DesktopCommand.h"

#include "session/CommandLine.h"

namespace keylume::ctl {

std::string DescribeFocusReporter(const platform::FocusReporterStatus& status) {
    using platform::FocusReporterState;
    const std::string extension = "the GNOME Shell extension " + status.extension;
    // With no enable command known, nothing is appended; otherwise the hint reads "; enable it
    // with: " followed by the command.
    const std::string command =
        status.enableCommand.empty() ? std::string() : "; enable it with: " + status.enableCommand;
    switch (status.state) {
        case FocusReporterState::kNothingToDo:
            return "application in front: nothing to set up on this desktop";
        case FocusReporterState::kEnabled:
            return "application in front: " + extension + " is enabled";
        case FocusReporterState::kDisabled:
            return "application in front: " + extension + " is not enabled" + command;
        case FocusReporterState::kNotLoaded:
            return "application in front: " + extension +
                   " was installed after GNOME Shell started: log out and in again" + command;
        case FocusReporterState::kNotInstalled:
            return "application in front: " + extension +
                   " is not installed (it comes with the keylume package)";
        case FocusReporterState::kFailed:
            return "application in front: GNOME Shell could not run " + extension +
                   (status.detail.empty() ? std::string() : ": " + status.detail);
        case FocusReporterState::kUnknown:
            return "application in front: GNOME Shell could not be asked about " + extension +
                   command;
    }
    // Reached only for a state value the switch does not list; the line is then empty.
    return {};
}

int RunDesktopCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    // args[0] is "desktop", so one argument means the bare query.
    if (args.size() == 1) {
        out << DescribeFocusReporter(platform::QueryFocusReporter()) << '\n';
        return commands::kDone;
    }
    if (args.size() == 2 && args[1] == "enable") {
        std::string problem;
        if (!platform::EnableFocusReporter(problem)) {
            err << "keylumectl: " << problem << '\n';
            return commands::kRefused;
        }
        // The status is queried again after enabling, so the line shows what the shell reports
        // now.
        out << DescribeFocusReporter(platform::QueryFocusReporter()) << '\n';
        return commands::kDone;
    }
    err << "keylumectl: usage: keylumectl desktop [enable]\n";
    return commands::kUsage;
}

}  // namespace keylume::ctl
