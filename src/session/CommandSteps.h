#pragma once

// What the commands share inside the session library: how a command fails and how it prints.
#include <sstream>
#include <string>

#include "session/CommandRunner.h"

namespace keylume::commands::detail {

// A failure that ends the command with `code`; `text` is its line on standard error (without the
// program's name), none when empty.
struct Failure {
    int code;
    std::string text;
};

// A command's run: its place, its output and the file it writes.
struct Run {
    const CommandLine& line;
    Place& place;
    std::ostringstream out;
    std::optional<std::string> output;

    bool Json() const { return line.options.json; }
    KeyboardSession& Session() { return place.session; }
    const SessionStores& Stores() { return place.session.Stores(); }
    // A plain line, or the JSON object when --json was given.
    void Print(const std::string& text, const std::string& json) {
        out << (Json() ? json : text) << '\n';
    }
    // Opens the keyboard when keylumectl acts alone; false when it is not there.
    bool TryKeyboard();
    // The same, failing the command when it is not there.
    void NeedKeyboard();
    // Fails the command with the outcome's reason unless it was done.
    static void Check(const SessionOutcome& outcome);
};

int Status(Run& run);
int Effect(Run& run);
int Side(Run& run);
int Firmware(Run& run);
int Restore(Run& run);
int Bindings(Run& run);
int Macros(Run& run);
int Profile(Run& run);

}  // namespace keylume::commands::detail
