#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocol/LightingSettings.h"

// keylumectl's command line, read the same way by keylumectl and by the program that owns the
// keyboard when keylumectl hands a command to it.
namespace keylume::commands {

// The exit codes of keylumectl.
inline constexpr int kDone = 0;
inline constexpr int kNoKeyboard = 1;
inline constexpr int kUsage = 2;
inline constexpr int kRefused = 3;
// firmware --check: the keyboard answered with another version than the latest one.
inline constexpr int kFirmwareNotLatest = 4;
// A Keylume program owns the keyboard (holds the instance lock) but gave no answer that could be
// read; keylumectl did nothing itself.
inline constexpr int kOwnerSilent = 5;

// One command and its arguments.
struct Command {
    enum class Verb {
        kStatus,
        kEffect,
        kSide,
        kFirmware,
        kRestore,
        kBindingsList,
        kBindingsRemove,
        kBindingsExport,
        kBindingsImport,
        kMacrosList,
        kMacrosExport,
        kMacrosImport,
        kProfileList,
        kProfileUse,
        kProfileNew,
        kProfileRename,
        kProfileDelete,
        kProfileExport,
        kProfileImport,
        kProfileApps,
    };
    Verb verb = Verb::kStatus;
    int mode = -1;             // effect: the effect; side: the side-light mode
    EffectChange change;       // effect: its settings
    std::optional<int> level;  // side: its level
    bool check = false;        // firmware --check
    std::uint32_t key = 0;     // bindings remove: the key's usage code
    std::string keyText;       // ... as it was typed
    std::string group;         // macros export: the group, as it was typed
    std::string file;          // the FILE argument, as it was typed
    std::string profile;       // profile commands: the profile (OLD of rename)
    // profile new --copy-of, profile rename NEW, profile import --name, profile apps --add or
    // --remove: the other name.
    std::optional<std::string> other;
    bool addApp = false;  // profile apps: --add (else --remove)

    // The command reads FILE (keylumectl reads it and sends its content) or writes it (keylumectl
    // writes what the answer carries).
    bool ReadsFile() const {
        return verb == Verb::kBindingsImport || verb == Verb::kMacrosImport ||
               verb == Verb::kProfileImport;
    }
    bool WritesFile() const {
        return verb == Verb::kBindingsExport || verb == Verb::kMacrosExport ||
               verb == Verb::kProfileExport;
    }
    // The command changes a settings file.
    bool ChangesFiles() const;
};

// The options before and between the words of the command.
struct Options {
    bool simulate = false;
    bool json = false;
    bool help = false;     // --help or -h came before anything wrong
    bool version = false;  // --version came before anything wrong
    std::string dataDir;
    std::string traceFile;
};

struct CommandLine {
    Options options;
    Command command;
};

// Reads a command line (without the program name). nullopt with `usageError` set ("unknown option
// --x", "no effect \"foo\" ...") when it is not one; with --help or --version the command is not
// looked at.
std::optional<CommandLine> ParseCommandLine(std::span<const std::string> args,
                                            std::string& usageError);

// A number as keylumectl reads one: decimal or 0x hex, at most 18 characters.
std::optional<long long> ParseNumber(std::string_view text);

// A key by name (as the window names it, without case) or by usage code (0x70004 or 458756).
std::optional<std::uint32_t> FindKey(std::string_view text);

// keylumectl's help text.
const char* HelpText();

}  // namespace keylume::commands
