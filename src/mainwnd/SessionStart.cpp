/*
 * Chooses how the program starts with the session, and switches that choice on and off.
 * ChooseSessionStart picks from the facts it is given: with no installed keylumed it picks the
 * hidden window's autostart entry; with keylumed, an installed user unit and a running user
 * manager it picks the systemd unit; otherwise it picks keylumed's own autostart entry.
 * SessionStartSwitch fixes that choice when it is built and holds both autostart entries, the
 * window's and the service's. IsEnabled and Describe act on the chosen way only, while turning a
 * service way on also removes the other entries of ours.
 */
#include "mainwnd/SessionStart.h"

namespace keylume {

SessionStart ChooseSessionStart(const SessionStartFacts& facts) {
    if (facts.service.empty())
        return SessionStart::kHiddenWindow;
    // For example, a service path with unitInstalled true but userManagerRuns false gives
    // kServiceEntry.
    return facts.unitInstalled && facts.userManagerRuns ? SessionStart::kServiceUnit
                                                        : SessionStart::kServiceEntry;
}

SessionStartSwitch::SessionStartSwitch(const std::filesystem::path& programFolder,
                                       const std::filesystem::path& program)
    : SessionStartSwitch(FindSessionStartFacts(programFolder), program) {}

// Both entries are built whatever the kind, because SetEnabled for the service kinds removes the
// window's entry and the unit kind also removes the service entry.
SessionStartSwitch::SessionStartSwitch(const SessionStartFacts& facts,
                                       const std::filesystem::path& program)
    : kind_(ChooseSessionStart(facts)),
      window_(SessionAutostart::ConfigHome(), program),
      serviceEntry_(SessionAutostart::ConfigHome(), facts.service,
                    SessionAutostart::Starts::kService) {}

namespace {

constexpr char kUnit[] = "keylumed.service";

// Only trailing newlines and spaces are stripped, so systemctl's output fits at the end of a
// one-line error.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace

bool SessionStartSwitch::IsEnabled() const {
    switch (kind_) {
        case SessionStart::kHiddenWindow:
            return window_.IsEnabled();
        case SessionStart::kServiceEntry:
            return serviceEntry_.IsEnabled();
        case SessionStart::kServiceUnit:
            break;
    }
    std::string output;
    // With --quiet, systemctl prints nothing and only the exit code tells the state: 0 means
    // enabled. A -1, when systemctl cannot be run, counts as not enabled.
    return RunUserServiceManager({"is-enabled", "--quiet", kUnit}, output) == 0;
}

bool SessionStartSwitch::SetEnabled(bool enabled, std::string& error) const {
    switch (kind_) {
        case SessionStart::kHiddenWindow:
            return window_.SetEnabled(enabled, error);
        case SessionStart::kServiceEntry:
            if (!serviceEntry_.SetEnabled(enabled, error))
                return false;
            break;
        case SessionStart::kServiceUnit: {
            // Started at once too: it waits for this window to end and then has the keyboard.
            std::string output;
            const std::vector<std::string> args = {enabled ? "enable" : "disable", "--now", kUnit};
            if (const int code = RunUserServiceManager(args, output); code != 0) {
                // For example, if systemctl cannot be spawned, the error reads "systemctl --user
                // enable --now keylumed.service: could not be run".
                error = "systemctl --user " + args[0] + " --now " + kUnit + ": " +
                        (code < 0 ? std::string("could not be run") : Trimmed(output));
                return false;
            }
            // An autostart entry of ours would start a second one.
            if (enabled && !serviceEntry_.SetEnabled(false, error))
                return false;
            break;
        }
    }
    // One thing starts with the session: the service, not also the hidden window.
    return !enabled || window_.SetEnabled(false, error);
}

std::string SessionStartSwitch::Describe() const {
    switch (kind_) {
        case SessionStart::kHiddenWindow:
            return "the Keylume window, hidden";
        case SessionStart::kServiceUnit:
            return std::string("the Keylume service (keylumed), by its systemd user unit ") + kUnit;
        case SessionStart::kServiceEntry:
            break;
    }
    // Only kServiceEntry reaches this line; it names the full entry path, which is the config
    // home's autostart folder joined with kServiceFileName.
    return "the Keylume service (keylumed), by the autostart entry " +
           serviceEntry_.EntryPath().string();
}

}  // namespace keylume
