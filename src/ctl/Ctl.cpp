#include "ctl/Ctl.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "core/channel/KeyboardOwner.h"
#include "core/drivers/VHidev.h"
#include "core/settings/AppConfig.h"
#include "core/settings/DataFolder.h"
#include "core/settings/SettingsNotices.h"
#include "ctl/DesktopCommand.h"
#include "platform/AtomicFile.h"
#include "platform/DataFiles.h"
#include "platform/NamedLock.h"
#include "platform/SystemDevices.h"
#include "platform/Trace.h"
#include "session/CommandRunner.h"
#include "session/CommandText.h"
#include "session/SessionStores.h"
#include "shell/DataLocations.h"
#include "shell/SimulatedPlatform.h"
#include "shell/SystemShell.h"

namespace keylume::ctl {

namespace {

using commands::PathOf;
using commands::Printable;
using commands::TextOf;

// A failure before the command could be carried out.
struct Failure {
    int code;
    std::string text;
};

std::string NoticeLine(const SettingsNotice& n) {
    const std::string file = TextOf(n.file);
    switch (n.kind) {
        case SettingsNotice::Kind::kKeptUnreadable:
            return "keylumectl: " + file + " could not be read; it was kept as " + TextOf(n.copy) +
                   " and the defaults are used";
        case SettingsNotice::Kind::kLeftUnreadable:
            return "keylumectl: " + file +
                   " could not be read; it is left as it is and will not be written";
        case SettingsNotice::Kind::kSaveFailed:
            break;
    }
    return "keylumectl: " + file + " could not be saved" +
           (n.detail.empty() ? std::string() : " (" + n.detail + ")") + "; the change is not kept";
}

// `path` as the user meant it, made whole: a relative name is taken from the folder keylumectl was
// started in, and a save then knows the folder it syncs.
std::filesystem::path FromWorkingFolder(const std::string& path) {
    const std::filesystem::path p = PathOf(path);
    std::error_code ec;
    return p.is_absolute() ? p : std::filesystem::current_path(ec) / p;
}

// Why a file a command names cannot be read, in words for the user.
std::string ReadProblem(platform::ReadStatus status, const std::string& detail) {
    switch (status) {
        case platform::ReadStatus::kMissing:
            return "it does not exist";
        case platform::ReadStatus::kTooLarge:
            return "it is larger than " + std::to_string(channel::kMaxInputSize >> 20) + " MB";
        case platform::ReadStatus::kFolder:
            return "it is a folder";
        case platform::ReadStatus::kNotAFile:
            return "it is not a regular file";
        case platform::ReadStatus::kDanglingLink:
            return "it is a link to a file that does not exist";
        case platform::ReadStatus::kNoAccess:
            return "you may not read it";
        case platform::ReadStatus::kRead:
        case platform::ReadStatus::kFailed:
            break;
    }
    return detail.empty() ? std::string("the system could not read it") : detail;
}

// The whole file a command reads, read here with the user's own rights: only a regular file of
// at most the channel's limit, opened in a way that never blocks (a named pipe or a device is
// refused by what it is), read to its end.
std::string ReadCommandFile(const std::string& path) {
    platform::FileBytes bytes;
    std::string detail;
    const platform::ReadStatus status = platform::ReadWholeFile(
        FromWorkingFolder(path), channel::kMaxInputSize, &std::malloc, bytes, detail);
    std::unique_ptr<void, decltype(&std::free)> owned(bytes.data, &std::free);
    if (status != platform::ReadStatus::kRead)
        throw Failure{commands::kRefused, "cannot read " + Printable(path) + ": " +
                                              ReadProblem(status, detail) +
                                              "; nothing was changed"};
    return std::string(static_cast<const char*>(bytes.data), bytes.size);
}

void WriteCommandFile(const std::string& path, const std::string& contents) {
    std::string problem;
    if (!platform::ReplaceFileAtomically(FromWorkingFolder(path), contents, problem))
        throw Failure{commands::kRefused,
                      "cannot write " + Printable(path) + (problem.empty() ? "" : ": " + problem)};
}

// keylumectl acting alone: its own session on the data folder it holds.
channel::Reply ActAlone(const commands::CommandLine& line, const DataLocations& where,
                        const std::filesystem::path& given, std::optional<std::string> input,
                        std::ostream& err) {
    const commands::Options& options = line.options;
    if (!options.traceFile.empty() && !platform::Trace::OpenFile(options.traceFile))
        throw Failure{commands::kRefused, "cannot write the trace file " + options.traceFile};
    std::error_code ec;
    if (!options.dataDir.empty() && !std::filesystem::is_directory(given, ec))
        throw Failure{commands::kRefused,
                      "the data folder " + Printable(options.dataDir) + " does not exist"};
    if (where.installed) {
        if (const std::string problem = CreatePrivateFolder(where.settings); !problem.empty())
            throw Failure{commands::kRefused, problem};
    }
    SetDataFolder(where.settings);
    // A save that fails is told by the command itself, with what it did about it.
    SetSettingsNoticeSink([&err](const SettingsNotice& n) {
        if (n.kind != SettingsNotice::Kind::kSaveFailed)
            err << NoticeLine(n) << '\n';
    });
    GetAppConfig().Load(where.config);
    std::unique_ptr<platform::Platform> platform;
    if (options.simulate) {
        // The built-in keyboard as the window's --simulate has it.
        platform = std::make_unique<SimulatedPlatform>();
    } else {
        platform = shell::MakeSystemPlatform(static_cast<std::uint16_t>(GetAppConfig().vid),
                                             static_cast<std::uint16_t>(GetAppConfig().pid));
    }
    // The firmware query reads no settings file, so it writes none either.
    if (line.command.verb != commands::Command::Verb::kFirmware) {
        SessionStores::ProcessWide().LoadFiles(DataFolder());
    }
    // Nothing types here: the virtual keyboard stays closed.
    VHidev typing;
    KeyboardSession session(*platform, typing, SessionStores::ProcessWide(), nullptr);
    commands::Place place{session, false, std::move(input)};
    return commands::Run(line, place);
}

int Main(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    if (!args.empty() && args.front() == "desktop")
        return RunDesktopCommand(args, out, err);
    std::string usage;
    const auto line = commands::ParseCommandLine(args, usage);
    if (!line) {
        err << "keylumectl: " << usage << '\n';
        return commands::kUsage;
    }
    if (line->options.help) {
        out << commands::HelpText();
        return commands::kDone;
    }
    if (line->options.version) {
        out << "keylumectl " << KEYLUME_VERSION << '\n';
        return commands::kDone;
    }
    const commands::Command& command = line->command;
    std::optional<std::string> input;
    if (command.ReadsFile())
        input = ReadCommandFile(command.file);

    std::filesystem::path given;
    std::error_code ec;
    if (!line->options.dataDir.empty())
        given = std::filesystem::absolute(PathOf(line->options.dataDir), ec);
    // The same files as the window: its own folder for a build tree or a portable copy, the
    // user's config folder for an installed one.
    const DataLocations where =
        ResolveDataLocations(PathOf(platform::MakeProgramFolder()->ExecutableFolder()), given);

    // One writer: while a program owns the keyboard, it carries out the command on its own files
    // and keyboard; otherwise this command has the data folder to itself until it ends.
    channel::Request request;
    request.folder = TextOf(std::filesystem::current_path(ec));
    if (!line->options.dataDir.empty())
        request.dataDir = TextOf(given);
    request.args.assign(args.begin(), args.end());
    request.input = input;
    channel::OwnerDecision decision =
        channel::OwnerOfKeyboard(platform::SystemNamedLocks(), request, where.settings);
    channel::Reply reply;
    switch (decision.kind) {
        case channel::OwnerDecision::Kind::kAnswered:
            reply = std::move(decision.reply);
            break;
        case channel::OwnerDecision::Kind::kSilent:
            // Acting here would make two writers beside the owner: nothing is done.
            throw Failure{commands::kOwnerSilent,
                          "a Keylume program owns the keyboard but did not answer: " +
                              decision.problem + "; nothing was changed"};
        case channel::OwnerDecision::Kind::kActAlone:
            reply = ActAlone(*line, where, given, std::move(input), err);
            break;
    }
    // The file an export names is written here, with the user's own rights, before anything
    // says it was.
    // The owner's notices are told even when the file cannot be written.
    err << reply.err;
    if (reply.code == commands::kDone && command.WritesFile()) {
        if (!reply.output)
            throw Failure{commands::kRefused, "the answer carried nothing to write"};
        WriteCommandFile(command.file, *reply.output);
    }
    out << reply.out;
    return reply.code;
}

}  // namespace

int Run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    int code;
    try {
        code = Main(args, out, err);
    } catch (const Failure& f) {
        if (!f.text.empty())
            err << "keylumectl: " << f.text << '\n';
        code = f.code;
    }
    SetSettingsNoticeSink(nullptr);
    platform::Trace::OpenFile("");
    return code;
}

}  // namespace keylume::ctl
