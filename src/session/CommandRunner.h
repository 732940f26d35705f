#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/channel/ChannelMessage.h"
#include "session/CommandLine.h"
#include "session/KeyboardSession.h"

// Carries out keylumectl's commands on a keyboard session: in keylumectl itself when no program
// owns the keyboard, or in the program that owns it (the window, the service) when keylumectl hands
// its command over. The output, the files and the exit codes are the same either way.
namespace keylume::commands {

// Where a command is carried out.
struct Place {
    KeyboardSession& session;
    // The program that owns the keyboard carries it out: its keyboard is opened (or gone) and its
    // stores are loaded. Otherwise keylumectl acts alone and opens the keyboard when the command
    // needs it.
    bool owner = false;
    // The content of FILE, for a command that reads one (keylumectl read it).
    std::optional<std::string> input;
};

// Carries out the command of `line` (its options already taken in) and gives what keylumectl
// prints, its exit code, and the bytes it is to write to FILE for a command that writes one.
// Threads: the session's owner thread.
channel::Reply Run(const CommandLine& line, Place& place);

// The owner's side of a command keylumectl handed over: `ownerName` ("the Keylume window") owns
// the keyboard on `dataFolder`; `busy`, when not empty, says why it cannot take a command now.
channel::Reply RunHandedOver(const channel::Request& request, KeyboardSession& session,
                             const std::filesystem::path& dataFolder, const std::string& ownerName,
                             const std::string& busy);

}  // namespace keylume::commands
