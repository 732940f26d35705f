/*
 * Turns keylumectl's arguments into a CommandLine. ParseCommandLine reads the global options
 * wherever they stand, takes the first word not starting with '-' as the command, and hands every
 * other word to a Words list. Each command's parser first takes its own options and flags out of
 * Words, then asks Exactly for the positional words, so any option still left is reported as
 * unknown. Every usage problem is thrown as a UsageError and comes out only at the top, as the
 * usageError text and an empty optional.
 */
#include "session/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "core/macros/KeyNameTable.h"
#include "core/protocol/LightingModes.h"
#include "session/CommandText.h"

namespace keylume::commands {

namespace {

// The position gives the stored value, plus one: left is 1, center 2, right 3.
constexpr const char* kStartNames[] = {"left", "center", "right"};

// Thrown by every parser in this file and caught only in ParseCommandLine, so a parser can stop at
// the first problem wherever it is.
struct UsageError {
    std::string text;
};

// The index of `text` in `table`: a number in range, or a name matched without case (ASCII) or
// the Chinese name as it is; -1 when it is neither.
template <class Entry, std::size_t N>
int FindMode(const Entry (&table)[N], std::string_view text) {
    // Numeric text never reaches the name search: with N entries, "0" to N-1 come back as they are
    // and any other number is -1.
    if (const auto n = ParseNumber(text))
        return *n >= 0 && static_cast<std::size_t>(*n) < N ? static_cast<int>(*n) : -1;
    const std::string wanted = Lower(text);
    for (const Entry& entry : table) {
        // For a name, the entry's own number is returned, not its index.
        if (Lower(entry.name.english) == wanted || entry.name.chinese == text)
            return entry.number;
    }
    return -1;
}

// Command-line words after the command, with the command's own options taken out.
class Words {
  public:
    // Options must be taken out before Exactly is called, since Exactly treats any dash word still
    // present as unknown.
    explicit Words(std::vector<std::string> words) : words_(std::move(words)) {}

    // The value of `--name VALUE` (or `--name=VALUE`), removed from the words.
    std::optional<std::string> Option(std::string_view name) {
        // Only the first occurrence is taken. The word after the name is the value even if it
        // starts with '-', "--speed=" gives an empty value, and "--speedy" does not match
        // "--speed" because the next character must be '='.
        for (std::size_t i = 0; i < words_.size(); ++i) {
            const std::string& w = words_[i];
            if (w == name) {
                if (i + 1 >= words_.size())
                    throw UsageError{std::string(name) + " needs a value"};
                std::string value = words_[i + 1];
                words_.erase(words_.begin() + static_cast<long>(i),
                             words_.begin() + static_cast<long>(i) + 2);
                return value;
            }
            if (w.size() > name.size() && w.compare(0, name.size(), name) == 0 &&
                w[name.size()] == '=') {
                std::string value = w.substr(name.size() + 1);
                words_.erase(words_.begin() + static_cast<long>(i));
                return value;
            }
        }
        return std::nullopt;
    }

    // The first word, removed; empty when there is none.
    std::string TakeFirst() {
        // Takes the word whatever it looks like; Profile relies on this to read the subcommand.
        if (words_.empty())
            return {};
        std::string first = std::move(words_.front());
        words_.erase(words_.begin());
        return first;
    }

    // Removes only the first match; a repeated dash flag stays behind, and Exactly then reports it
    // as an unknown option.
    bool Flag(std::string_view name) {
        const auto it = std::find(words_.begin(), words_.end(), name);
        if (it == words_.end())
            return false;
        words_.erase(it);
        return true;
    }

    // Base 0 applies, so "0x10" reads as 16. The bound of one million keeps the cast to int from
    // overflowing.
    std::optional<int> Number(std::string_view name) {
        const auto value = Option(name);
        if (!value)
            return std::nullopt;
        const auto n = ParseNumber(*value);
        if (!n || *n < -1000000 || *n > 1000000)
            throw UsageError{std::string(name) + " takes a number, not \"" + Printable(*value) +
                             "\""};
        return static_cast<int>(*n);
    }

    // The remaining words, exactly `count` of them, none an unknown option.
    const std::vector<std::string>& Exactly(std::size_t count, std::string_view what) {
        // "-5" and a lone "-" pass as positional words, while "--foo" or "-x" are refused.
        for (const std::string& w : words_) {
            if (w.size() > 1 && w[0] == '-' && !ParseNumber(w))
                throw UsageError{"unknown option " + Printable(w)};
        }
        if (words_.size() < count)
            throw UsageError{std::string("missing ") + std::string(what)};
        if (words_.size() > count)
            throw UsageError{"unexpected argument \"" + Printable(words_[count]) + "\""};
        return words_;
    }

  private:
    std::vector<std::string> words_;
};

// Options are read before the effect name so that Exactly sees only positional words.
Command Effect(Words& words) {
    Command c;
    c.verb = Command::Verb::kEffect;
    c.change.brightness = words.Number("--brightness");
    c.change.speed = words.Number("--speed");
    // Any --direction is refused; a value other than left or right only changes the message.
    if (const auto direction = words.Option("--direction")) {
        if (*direction != "left" && *direction != "right")
            throw UsageError{"--direction takes left or right"};
        throw UsageError{
            "no effect of this keyboard takes a direction (see --start for the loader)"};
    }
    if (const auto start = words.Option("--start")) {
        // Compared after lowering, so "Center" gives start 2.
        const auto it = std::find(std::begin(kStartNames), std::end(kStartNames), Lower(*start));
        if (it == std::end(kStartNames))
            throw UsageError{"--start takes left, center or right"};
        c.change.start = static_cast<int>(it - std::begin(kStartNames)) + 1;
    }
    const std::string name = words.Exactly(1, "effect name or number")[0];
    c.mode = FindMode(kLightingEffects, name);
    if (c.mode < 0)
        throw UsageError{"no effect \"" + Printable(name) + "\" (0..20 or a name from --help)"};
    // A non-null text names the setting, given here, that the chosen effect does not take.
    if (const char* lacks = SettingEffectLacks(c.mode, c.change))
        throw UsageError{std::string("effect ") + kLightingEffects[c.mode].name.english +
                         " has no " + lacks + " setting"};
    return c;
}

Command Side(Words& words) {
    Command c;
    c.verb = Command::Verb::kSide;
    c.level = words.Number("--level");
    const std::string name = words.Exactly(1, "side-light mode name or number")[0];
    c.mode = FindMode(kSideLightModes, name);
    if (c.mode < 0)
        throw UsageError{"no side-light mode \"" + Printable(name) +
                         "\" (0..11 or a name from --help)"};
    return c;
}

Command Bindings(Words& words) {
    // Flag finds "list" in any position, and then no other word may remain; every other form needs
    // exactly the subcommand and one argument.
    const auto& w = words.Exactly(words.Flag("list") ? 0 : 2, "bindings command and its argument");
    // w is empty only on the list path.
    const std::string sub = w.empty() ? "list" : w[0];
    Command c;
    if (sub == "list") {
        c.verb = Command::Verb::kBindingsList;
    } else if (sub == "remove") {
        c.verb = Command::Verb::kBindingsRemove;
        // Takes either a usage code such as 0x70004 or a key name.
        const auto key = FindKey(w[1]);
        if (!key)
            throw UsageError{"no key \"" + Printable(w[1]) +
                             "\" (a key name or a usage code such as 0x70004)"};
        c.key = *key;
        c.keyText = w[1];
    } else if (sub == "export" || sub == "import") {
        c.verb = sub == "export" ? Command::Verb::kBindingsExport : Command::Verb::kBindingsImport;
        c.file = w[1];
    } else {
        throw UsageError{"bindings takes list, remove KEY, export FILE or import FILE"};
    }
    return c;
}

// Flags are tried in the order list, import, export, each removed once found.
Command Macros(Words& words) {
    Command c;
    if (words.Flag("list")) {
        words.Exactly(0, "");
        c.verb = Command::Verb::kMacrosList;
    } else if (words.Flag("import")) {
        c.verb = Command::Verb::kMacrosImport;
        c.file = words.Exactly(1, "FILE")[0];
    } else if (words.Flag("export")) {
        const auto& w = words.Exactly(2, "GROUP and FILE");
        c.verb = Command::Verb::kMacrosExport;
        c.group = w[0];
        c.file = w[1];
    } else {
        // Runs before the generic message, so "macros foo" is reported as an unexpected argument
        // "foo".
        words.Exactly(0, "");
        throw UsageError{"macros takes list, export GROUP FILE or import FILE"};
    }
    return c;
}

Command Profile(Words& words) {
    Command c;
    // All options are taken out before the subcommand is read, so they may stand anywhere after
    // "profile".
    const std::optional<std::string> copyOf = words.Option("--copy-of");
    const std::optional<std::string> name = words.Option("--name");
    const std::optional<std::string> add = words.Option("--add");
    const std::optional<std::string> remove = words.Option("--remove");
    const bool yes = words.Flag("--yes");
    // Refuses an option that was given to a subcommand it does not belong to, e.g. "profile use X
    // --yes".
    const auto only = [&](bool allowed, const char* option, bool given) {
        if (given && !allowed)
            throw UsageError{std::string(option) + " does not go with this profile command"};
    };
    // The word after "profile" says what to do; names come after it, whatever they are.
    const std::string sub = words.TakeFirst();
    only(sub == "new", "--copy-of", copyOf.has_value());
    only(sub == "import", "--name", name.has_value());
    only(sub == "apps", "--add", add.has_value());
    only(sub == "apps", "--remove", remove.has_value());
    only(sub == "delete", "--yes", yes);
    using Verb = Command::Verb;
    if (sub == "list") {
        words.Exactly(0, "");
        c.verb = Verb::kProfileList;
    } else if (sub == "use") {
        c.verb = Verb::kProfileUse;
        c.profile = words.Exactly(1, "profile name")[0];
    } else if (sub == "new") {
        c.verb = Verb::kProfileNew;
        c.profile = words.Exactly(1, "profile name")[0];
        c.other = copyOf;
    } else if (sub == "rename") {
        const auto& w = words.Exactly(2, "OLD and NEW names");
        c.verb = Verb::kProfileRename;
        c.profile = w[0];
        c.other = w[1];
    } else if (sub == "delete") {
        c.verb = Verb::kProfileDelete;
        c.profile = words.Exactly(1, "profile name")[0];
        if (!yes)
            throw UsageError{"delete removes the profile and its settings; add --yes to do it"};
    } else if (sub == "export") {
        const auto& w = words.Exactly(2, "NAME and FILE");
        c.verb = Verb::kProfileExport;
        c.profile = w[0];
        c.file = w[1];
    } else if (sub == "import") {
        c.verb = Verb::kProfileImport;
        c.file = words.Exactly(1, "FILE")[0];
        c.other = name;
    } else if (sub == "apps") {
        c.verb = Verb::kProfileApps;
        c.profile = words.Exactly(1, "profile name")[0];
        // Both --add and --remove, or neither, are refused.
        if (add.has_value() == remove.has_value())
            throw UsageError{"profile apps takes one of --add APP or --remove APP"};
        c.addApp = add.has_value();
        // other holds the application in both cases; addApp tells which way it goes.
        c.other = add ? add : remove;
    } else {
        throw UsageError{
            "profile takes list, use NAME, new NAME [--copy-of NAME], rename OLD NEW, delete NAME "
            "--yes, export NAME FILE, import FILE [--name NAME] or apps NAME --add APP | --remove "
            "APP"};
    }
    return c;
}

Command ParseCommand(const std::string& command, Words& words) {
    if (command == "status") {
        // status takes no arguments and returns a default-constructed Command.
        words.Exactly(0, "");
        return Command{};
    }
    if (command == "effect")
        return Effect(words);
    if (command == "side")
        return Side(words);
    if (command == "firmware") {
        Command c;
        c.verb = Command::Verb::kFirmware;
        // The flag is taken before Exactly, so a stray word or option is still reported.
        c.check = words.Flag("--check");
        words.Exactly(0, "");
        return c;
    }
    if (command == "restore") {
        const bool yes = words.Flag("--yes");
        // Stray words are reported before the missing --yes.
        words.Exactly(0, "");
        if (!yes)
            throw UsageError{"restore resets every setting and binding; add --yes to do it"};
        Command c;
        c.verb = Command::Verb::kRestore;
        return c;
    }
    if (command == "bindings")
        return Bindings(words);
    if (command == "macros")
        return Macros(words);
    if (command == "profile")
        return Profile(words);
    throw UsageError{"unknown command \"" + Printable(command) + "\" (try --help)"};
}

}  // namespace

// Every other verb, including the lists, the exports and firmware, gives false.
bool Command::ChangesFiles() const {
    switch (verb) {
        case Verb::kEffect:
        case Verb::kSide:
        case Verb::kRestore:
        case Verb::kBindingsRemove:
        case Verb::kBindingsImport:
        case Verb::kMacrosImport:
        case Verb::kProfileUse:
        case Verb::kProfileNew:
        case Verb::kProfileRename:
        case Verb::kProfileDelete:
        case Verb::kProfileImport:
        case Verb::kProfileApps:
            return true;
        default:
            return false;
    }
}

std::optional<CommandLine> ParseCommandLine(std::span<const std::string> args,
                                            std::string& usageError) {
    CommandLine line;
    std::vector<std::string> rest;
    std::string command;
    try {
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            // Moves i past the value so the value is never taken for the command; a name in last
            // place has no value and is refused.
            auto value = [&](std::string_view name) {
                if (i + 1 >= args.size())
                    throw UsageError{std::string(name) + " needs a value"};
                return args[++i];
            };
            // Returns at once, so later words are never looked at: "bogus --help" shows the help
            // instead of reporting an unknown command.
            if (a == "--help" || a == "-h") {
                line.options.help = true;
                return line;
            }
            if (a == "--version") {
                line.options.version = true;
                return line;
            }
            // These global options are also recognised after the command, so "effect wave --json"
            // sets json.
            if (a == "--simulate") {
                line.options.simulate = true;
            } else if (a == "--json") {
                line.options.json = true;
            } else if (a == "--data-dir") {
                line.options.dataDir = value(a);
            } else if (a == "--trace") {
                line.options.traceFile = value(a);
            } else if (command.empty() && !a.empty() && a[0] != '-') {
                command = a;
            } else if (command.empty()) {
                throw UsageError{"unknown option " + Printable(a)};
            } else {
                // Includes unknown options, which the command's Exactly then reports.
                rest.push_back(a);
            }
        }
        if (command.empty())
            throw UsageError{"no command given (try --help)"};
        Words words(std::move(rest));
        line.command = ParseCommand(command, words);
        return line;
    } catch (const UsageError& e) {
        usageError = e.text;
        return std::nullopt;
    }
}

// Base 0 reads "0x70004" as hex, a leading 0 as octal ("010" is 8) and allows a sign.
std::optional<long long> ParseNumber(std::string_view text) {
    // A long long, so that usage codes above 0x7fffffff read the same where long has 32 bits.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    const std::string s(text);
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(s.c_str(), &end, 0);
    // A leading blank, which strtoll would skip, and any trailing characters ("12abc") are
    // refused, as is an overflow shown by errno.
    if (errno != 0 || end != s.c_str() + s.size() || s[0] == ' ')
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> FindKey(std::string_view text) {
    // Only 1 through 0xFFFFFFFF count as usage codes: "0x70004" gives 458756, while 0 and negative
    // numbers go on to the name search.
    if (const auto n = ParseNumber(text); n && *n > 0 && *n <= 0xFFFFFFFF)
        return static_cast<std::uint32_t>(*n);
    const std::string wanted = Lower(text);
    // Names are compared after lowering both sides; the first matching row wins.
    for (const KeyNameRow& row : KeyNameTable()) {
        if (Lower(Utf8(row.name)) == wanted)
            return row.usage;
    }
    return std::nullopt;
}

// A string literal with static storage, so the pointer stays valid for the life of the program.
const char* HelpText() {
    return "usage: keylumectl [OPTIONS] COMMAND [ARGS]\n"
           "\n"
           "Commands:\n"
           "  status                         keyboard, firmware, lighting and bound keys\n"
           "  effect NAME|NUMBER [--brightness N] [--speed N] [--start left|center|right]\n"
           "                                 store and send a lighting effect\n"
           "  side NAME|NUMBER [--level N]   store and send a side-light mode\n"
           "  firmware [--check]             the firmware version; --check compares it with the "
           "latest\n"
           "  restore --yes                  restore the factory settings\n"
           "  bindings list | remove KEY | export FILE | import FILE\n"
           "  macros list | export GROUP FILE | import FILE\n"
           "  profile list                   the profiles; * marks the one in use\n"
           "  profile use NAME               switch to a profile\n"
           "  profile new NAME [--copy-of NAME]\n"
           "  profile rename OLD NEW\n"
           "  profile delete NAME --yes\n"
           "  profile export NAME FILE | import FILE [--name NAME]\n"
           "  profile apps NAME --add APP | --remove APP\n"
           "                                 applications that bring the profile to the front\n"
           "  desktop [enable]               whether profiles can follow the application in "
           "front\n"
           "                                 here; enable turns on the GNOME Shell extension\n"
           "\n"
           "Options:\n"
           "  --simulate        use the built-in simulated keyboard\n"
           "  --data-dir DIR    the folder of the settings files\n"
           "  --trace FILE      write every exchange with the keyboard to FILE\n"
           "  --json            machine-readable output\n"
           "  --help, --version\n"
           "\n"
           "Exit codes: 0 done, 1 keyboard absent or not accessible, 2 usage error,\n"
           "3 the keyboard refused or a file could not be read or written,\n"
           "4 (firmware --check) the firmware is not the latest,\n"
           "5 a Keylume program owns the keyboard but did not answer (nothing was changed).\n"
           "While a Keylume program owns the keyboard (the window runs), the command is carried "
           "out\n"
           "by it.\n";
}

}  // namespace keylume::commands
