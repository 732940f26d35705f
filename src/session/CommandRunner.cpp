// Running a command, and the commands about the keyboard and its lighting. The commands about the
// settings files (bindings, macros) are in FileCommands.cpp.
#include "session/CommandRunner.h"

#include <algorithm>

#include "core/protocol/LightingModes.h"
#include "session/CommandSteps.h"
#include "session/CommandText.h"

namespace keylume::commands {

namespace detail {

namespace {

// The version firmware --check compares the keyboard's answer with; FirmwareText prints it from
// its high and low bytes.
constexpr int kLatestFirmware = 0x0100;
// Start names indexed by the stored selection minus one: selection 1 is left, 2 center, 3 right.
constexpr const char* kStartNames[] = {"left", "center", "right"};

// Builds the settings part of an effect line, only for the settings this effect has. In JSON each
// field begins with a comma, so it continues an object already opened with number and name; in
// text each field is " name value". An unknown effect gives an empty string.
std::string EffectSettingsText(int effect, const LedEffectItem& item, bool json) {
    std::string text;
    auto add = [&](const char* name, const std::string& value, bool quoted) {
        if (json)
            text += std::string(",\"") + name + "\":" + (quoted ? JsonString(value) : value);
        else
            text += std::string(" ") + name + " " + value;
    };
    const LightingEffect* mode = FindLightingEffect(effect);
    if (mode == nullptr)
        return text;
    // The stored brightness is shown no higher than the effect's top, so a stored 9 for an effect
    // whose high is 5 prints brightness 5.
    if (mode->brightness)
        add("brightness", std::to_string(std::min<int>(item.brightness, mode->brightness->high)),
            false);
    if (mode->speed)
        add("speed", std::to_string(item.speed), false);
    // A selection outside 1..3, such as 0 or 7, prints as left instead of indexing past the table;
    // selection 2 prints center.
    if (mode->start)
        add("start",
            kStartNames[item.selection >= 1 && item.selection <= 3 ? item.selection - 1 : 0], true);
    return text;
}

std::string EffectName(int effect) {
    const LightingEffect* mode = FindLightingEffect(effect);
    // An unknown number prints as none, so every status line still has a name.
    return mode != nullptr ? mode->name.english : "none";
}

std::string SideName(int side) {
    const SideLightMode* mode = FindSideLightMode(side);
    return mode != nullptr ? mode->name.english : "none";
}

}  // namespace

// In the owner program the keyboard is not opened here; its state is reported as it stands. When
// keylumectl acts alone, an already open keyboard is reused; otherwise one open is tried, and any
// result other than kOpened counts as absent.
bool Run::TryKeyboard() {
    if (place.owner || place.session.KeyboardOpen())
        return place.session.KeyboardOpen();
    if (place.session.OpenKeyboard() != KeyboardSession::OpenResult::kOpened)
        return false;
    // The next lighting command keeps its distance from whatever was sent before this process
    // opened the keyboard.
    place.session.ResetPacing();
    return true;
}

void Run::NeedKeyboard() {
    // An absent keyboard becomes exit code kNoKeyboard; Run catches the Failure and puts its text
    // on standard error.
    if (!TryKeyboard())
        throw Failure{kNoKeyboard, "the keyboard is not connected or cannot be opened"};
}

void Run::Check(const SessionOutcome& outcome) {
    // A refused session call becomes exit code kRefused, with the session's own reason as the
    // error line; an empty problem prints no line.
    if (!outcome.done)
        throw Failure{kRefused, outcome.problem};
}

// The report is printed even with no keyboard: the stores are read either way and firmware is
// queried only when the keyboard was found. The exit code is then kNoKeyboard, although the report
// is complete.
int Status(Run& run) {
    const bool present = run.TryKeyboard();
    const int version = present ? run.Session().ReadFirmwareVersion() : kFirmwareNotRead;
    const std::string path = run.Session().KeyboardPath();
    const int effect = run.Stores().ledEffects.Sel();
    // An effect number with no stored item prints default settings.
    const auto item = run.Stores().ledEffects.Item(effect).value_or(LedEffectItem{});
    const int side = run.Stores().sideLights.Sel();
    const auto sideItem = run.Stores().sideLights.Item(side);
    const std::size_t bound = run.Stores().records.Snapshot()->size();
    std::ostringstream& out = run.out;
    if (run.Json()) {
        // JSON uses null for the path when the keyboard is absent, for the firmware when it was
        // not read, and for the side level when the mode has no stored item.
        out << "{\"keyboard\":" << (present ? "true" : "false")
            << ",\"path\":" << (present ? JsonString(path) : "null") << ",\"firmware\":"
            << (version == kFirmwareNotRead ? "null" : JsonString(FirmwareText(version)))
            << ",\"effect\":{\"number\":" << effect
            << ",\"name\":" << JsonString(EffectName(effect))
            << EffectSettingsText(effect, item, true) << "}"
            << ",\"side\":{\"number\":" << side << ",\"name\":" << JsonString(SideName(side))
            << ",\"level\":" << (sideItem ? std::to_string(sideItem->Level()) : "null") << "}"
            << ",\"bound_keys\":" << bound << "}\n";
    } else {
        // The path goes through Printable, so control bytes or broken UTF-8 in it print as \xNN
        // escapes.
        out << "keyboard:   " << (present ? "present " + Printable(path) : std::string("absent"))
            << '\n';
        if (present)
            out << "firmware:   " << FirmwareText(version) << '\n';
        out << "effect:     " << effect << " " << EffectName(effect)
            << EffectSettingsText(effect, item, false) << '\n';
        out << "side light: " << side << " " << SideName(side);
        if (sideItem)
            out << " level " << sideItem->Level();
        out << '\n' << "bound keys: " << bound << '\n';
    }
    return present ? kDone : kNoKeyboard;
}

int Effect(Run& run) {
    const Command& c = run.line.command;
    // The keyboard must be there first. Check throws before anything is printed when the session
    // refuses the effect.
    run.NeedKeyboard();
    Run::Check(run.Session().SetEffect(c.mode, c.change));
    // The line shows the settings as the store holds them after SetEffect, not as they were typed,
    // and brightness is capped by EffectSettingsText.
    const LedEffectItem item = run.Stores().ledEffects.Item(c.mode).value_or(LedEffectItem{});
    const std::string name = EffectName(c.mode);
    run.Print(
        "effect " + std::to_string(c.mode) + " " + name + EffectSettingsText(c.mode, item, false),
        "{\"effect\":{\"number\":" + std::to_string(c.mode) + ",\"name\":" + JsonString(name) +
            EffectSettingsText(c.mode, item, true) + "}}");
    return kDone;
}

int Side(Run& run) {
    const Command& c = run.line.command;
    run.NeedKeyboard();
    std::optional<int> level;
    // The requested level is clamped to kSideLevels before it is sent; without --level, nullopt is
    // passed on.
    if (c.level)
        level = kSideLevels.Clamp(*c.level);
    Run::Check(run.Session().SetSideLight(c.mode, level));
    // The printed level is read back from the store, not taken from the command line; a mode with
    // no stored item prints the default item's level.
    const int stored = run.Stores().sideLights.Item(c.mode).value_or(SideLightItem{}).Level();
    const std::string name = SideName(c.mode);
    run.Print(
        "side light " + std::to_string(c.mode) + " " + name + " level " + std::to_string(stored),
        "{\"side\":{\"number\":" + std::to_string(c.mode) + ",\"name\":" + JsonString(name) +
            ",\"level\":" + std::to_string(stored) + "}}");
    return kDone;
}

int Firmware(Run& run) {
    const bool check = run.line.command.check;
    run.NeedKeyboard();
    const int version = run.Session().ReadFirmwareVersion();
    // A failed query fails this command with kRefused, whereas Status still prints the keyboard
    // and shows the firmware as unknown.
    if (version == kFirmwareNotRead)
        throw Failure{kRefused, "the keyboard did not answer the firmware query"};
    // Only an exact match with kLatestFirmware counts as latest.
    const bool latest = version == kLatestFirmware;
    std::string text = "firmware " + FirmwareText(version);
    if (check)
        text += latest ? ": the latest version, no upgrade is required"
                       : ": not the latest version (" + FirmwareText(kLatestFirmware) + ")";
    std::string json = "{\"firmware\":" + JsonString(FirmwareText(version));
    if (check)
        json += std::string(",\"latest\":") + (latest ? "true" : "false");
    run.Print(text, json + "}");
    // Exit code kFirmwareNotLatest only when --check was given and the versions differ; a plain
    // firmware command succeeds whatever the version.
    return check && !latest ? kFirmwareNotLatest : kDone;
}

int Restore(Run& run) {
    run.NeedKeyboard();
    Run::Check(run.Session().RestoreFactory(true));
    run.Print("factory settings restored; the keyboard restarts", "{\"restored\":true}");
    return kDone;
}

}  // namespace detail

// Dispatches on the verb. The switch names every Verb, and each handler either returns the exit
// code or throws Failure; exceptions other than Failure are not caught here.
channel::Reply Run(const CommandLine& line, Place& place) {
    using Verb = Command::Verb;
    detail::Run run{line, place, {}, {}};
    int code = kDone;
    std::string err;
    try {
        switch (line.command.verb) {
            case Verb::kStatus:
                code = detail::Status(run);
                break;
            case Verb::kEffect:
                code = detail::Effect(run);
                break;
            case Verb::kSide:
                code = detail::Side(run);
                break;
            case Verb::kFirmware:
                code = detail::Firmware(run);
                break;
            case Verb::kRestore:
                code = detail::Restore(run);
                break;
            case Verb::kBindingsList:
            case Verb::kBindingsRemove:
            case Verb::kBindingsExport:
            case Verb::kBindingsImport:
                code = detail::Bindings(run);
                break;
            case Verb::kMacrosList:
            case Verb::kMacrosExport:
            case Verb::kMacrosImport:
                code = detail::Macros(run);
                break;
            case Verb::kProfileList:
            case Verb::kProfileUse:
            case Verb::kProfileNew:
            case Verb::kProfileRename:
            case Verb::kProfileDelete:
            case Verb::kProfileExport:
            case Verb::kProfileImport:
            case Verb::kProfileApps:
                code = detail::Profile(run);
                break;
        }
    } catch (const detail::Failure& f) {
        code = f.code;
        if (!f.text.empty())
            err = "keylumectl: " + f.text + "\n";
        // A failed command writes no file, because the bytes a handler staged for FILE are
        // dropped. Whatever it had already put on out is still returned.
        run.output.reset();
    }
    return channel::Reply{code, run.out.str(), err, run.output};
}

// The checks run in order. A line that does not parse is a usage error; help and version are
// answered even while busy; a busy owner refuses with kNoKeyboard; then the data folder and the
// sent file content are checked before the command runs.
channel::Reply RunHandedOver(const channel::Request& request, KeyboardSession& session,
                             const std::filesystem::path& dataFolder, const std::string& ownerName,
                             const std::string& busy) {
    auto fail = [](int code, const std::string& text) {
        return channel::Reply{code, "", "keylumectl: " + text + "\n", std::nullopt};
    };
    std::string usage;
    const auto line = ParseCommandLine(request.args, usage);
    if (!line)
        return fail(kUsage, usage);
    if (line->options.help || line->options.version)
        return channel::Reply{kDone, HelpText(), "", std::nullopt};
    if (!busy.empty())
        return fail(kNoKeyboard, busy);
    // The owner has one data folder; a command meant for another one is not carried out on it.
    if (!request.dataDir.empty()) {
        std::error_code ec;
        // equivalent compares the resolved folders, so another spelling of the same folder passes.
        // With an error_code it returns false when a path cannot be resolved, so a folder that
        // does not exist is turned away too.
        if (!std::filesystem::equivalent(PathOf(request.dataDir), dataFolder, ec))
            return fail(kNoKeyboard, ownerName + " runs on the data folder " +
                                         Printable(TextOf(dataFolder)) + "; close it to work on " +
                                         Printable(line->options.dataDir));
    }
    // An import must carry the file's content, since the owner takes FILE only from what
    // keylumectl sent.
    if (line->command.ReadsFile() && !request.input)
        return fail(kRefused, "the content of " + Printable(line->command.file) + " was not sent");
    // owner set to true stops TryKeyboard from opening the keyboard again in this program.
    Place place{session, true, request.input};
    return Run(*line, place);
}

}  // namespace keylume::commands
