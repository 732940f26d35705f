#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "mainwnd/SessionAutostart.h"

namespace keylume {

// What "Start with the session" starts at login. Where keylumed is installed with the window, the
// service is the better choice: the bindings and the lighting work without a window, at a tenth of
// the memory; the window still opens when the user wants to change something.
enum class SessionStart {
    kHiddenWindow,  // the window, hidden: an XDG autostart entry with -hid
    kServiceUnit,   // keylumed through its systemd user unit
    kServiceEntry,  // keylumed through an XDG autostart entry (a session without systemd)
};

// What the choice depends on, found by FindSessionStartFacts (one file per system).
struct SessionStartFacts {
    std::filesystem::path service;  // keylumed installed with this program; empty when none
    bool unitInstalled = false;     // its systemd user unit is installed
    bool userManagerRuns = false;   // a systemd user manager runs for this session
};

SessionStart ChooseSessionStart(const SessionStartFacts& facts);

// `programFolder` is the window's program's folder. A build tree or portable folder (one with
// "uires" beside the program) is not an install: it offers the hidden window.
SessionStartFacts FindSessionStartFacts(const std::filesystem::path& programFolder);

// Runs the user's service manager (systemctl --user ARGS...) and waits for it: its exit code, with
// what it printed in `output`; -1 when it cannot be run here.
int RunUserServiceManager(const std::vector<std::string>& args, std::string& output);

// Switches the chosen way of starting on and off, and says which it is.
// Threads: the UI thread; the systemd unit is switched by systemctl, which this waits for.
class SessionStartSwitch {
  public:
    SessionStartSwitch(const std::filesystem::path& programFolder,
                       const std::filesystem::path& program);
    SessionStartSwitch(const SessionStartFacts& facts, const std::filesystem::path& program);

    SessionStart Kind() const { return kind_; }
    bool IsEnabled() const;
    // On failure false with what went wrong in `error`; nothing else is changed then. Turning the
    // service on also removes the hidden window's entry of ours, so that one thing starts.
    bool SetEnabled(bool enabled, std::string& error) const;
    // For the user: what now starts with the session.
    std::string Describe() const;

  private:
    SessionStart kind_;
    SessionAutostart window_;
    SessionAutostart serviceEntry_;
};

}  // namespace keylume
