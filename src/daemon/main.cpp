// keylumed: the keyboard's lighting and key bindings without a window.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/channel/KeyboardOwner.h"
#include "core/drivers/DriverInstaller.h"
#include "core/drivers/VHidev.h"
#include "core/settings/AppConfig.h"
#include "core/settings/DataFolder.h"
#include "core/settings/SettingsNotices.h"
#include "daemon/KeyboardService.h"
#include "daemon/ServiceOptions.h"
#include "platform/DataFiles.h"
#include "platform/NamedLock.h"
#include "platform/SystemDevices.h"
#include "platform/Trace.h"
#include "shell/DataLocations.h"
#include "shell/SimulatedPlatform.h"
#include "shell/StopLatch.h"
#include "shell/SystemShell.h"

namespace keylume::daemon {

namespace {

// The service a stop signal ends; a signal that comes before it runs is remembered.
shell::StopLatch g_stop;

// Points the stop latch at the running service, or clears it with nullptr so that a later signal
// does not reach a destroyed service.
void SetStopTarget(KeyboardService* target) {
    if (target == nullptr)
        g_stop.SetTarget({});
    else
        g_stop.SetTarget([target] { target->RequestStop(); });
}

// Called by the stop watcher for each stop request; the latch passes it on to RequestStop once a
// target is set.
void OnStopSignal(int) {
    // No key the service typed stays pressed, whatever happens next.
    VHidev::Instance().ReleaseAll();
    g_stop.Request();
}

void Say(const std::string& text) {
    std::fprintf(stderr, "keylumed: %s\n", text.c_str());
}

// Turns a settings notice into one standard error line; kSaveFailed leaves the switch for the
// shared text, which adds the detail in parentheses only when there is one.
std::string NoticeLine(const SettingsNotice& n) {
    const std::string file = n.file.string();
    switch (n.kind) {
        case SettingsNotice::Kind::kKeptUnreadable:
            return file + " could not be read; it was kept as " + n.copy.string() +
                   " and the defaults are used";
        case SettingsNotice::Kind::kLeftUnreadable:
            return file + " could not be read; it is left as it is and will not be written";
        case SettingsNotice::Kind::kSaveFailed:
            break;
    }
    return file + " could not be saved" +
           (n.detail.empty() ? std::string() : " (" + n.detail + ")") +
           "; the change is kept in memory and saved with the next one";
}

// With --simulate, the built-in keyboard is plugged in unless --sim-absent is given; otherwise the
// system platform uses the vid and pid of the loaded config, so the config must be loaded first.
std::unique_ptr<platform::Platform> MakePlatform(const CommandLine& cl) {
    if (cl.simulate) {
        SimulatedPlatform::Options options;
        options.keyboardPlugged = !cl.simAbsent;
        options.firmwareMajor = static_cast<std::uint8_t>(cl.simFirmwareMajor);
        options.firmwareMinor = static_cast<std::uint8_t>(cl.simFirmwareMinor);
        return std::make_unique<SimulatedPlatform>(options);
    }
    return shell::MakeSystemPlatform(static_cast<std::uint16_t>(GetAppConfig().vid),
                                     static_cast<std::uint16_t>(GetAppConfig().pid));
}

int RunService(const CommandLine& cl) {
    if (const std::string warning = shell::RightsWarning(); !warning.empty())
        Say(warning);
    // Without the instance lock and the device operation locks the service and the window could
    // drive the keyboard at once: no run without them, and no new start either.
    if (const std::string problem = platform::SystemNamedLocks().Problem(); !problem.empty()) {
        Say(problem);
        return kNoRuntimeFolder;
    }
    // The service lock is named from the instance lock's name. nullptr means another keylumed
    // holds it, while a lock that is returned but not owned is told as the locks' problem with
    // exit code 3.
    const auto service = platform::SystemNamedLocks().TryAcquire(
        channel::ServiceLockName(channel::kInstanceLockName));
    if (service == nullptr) {
        Say("keylumed runs already for this user; this one ends");
        return kAnotherService;
    }
    if (!service->Owns()) {
        Say(platform::SystemNamedLocks().Problem());
        return kNoRuntimeFolder;
    }
    // A trace file that cannot be opened is a command-line mistake and gives exit code 2.
    if (!cl.traceFile.empty() && !platform::Trace::OpenFile(cl.traceFile)) {
        Say("cannot write the trace file " + cl.traceFile);
        return kUsage;
    }
    std::optional<ServiceScript> script;
    if (!cl.scriptFile.empty()) {
        // Scripts drive the SimulatedPlatform only, so without --simulate they are refused before
        // the file is read.
        if (!cl.simulate) {
            Say("--script plays on the built-in keyboard: add --simulate");
            return kUsage;
        }
        platform::FileBytes bytes;
        std::string detail;
        // Reads with a limit of 1 << 20 bytes into a malloc'd buffer, which `owned` frees on every
        // return below.
        const auto status =
            platform::ReadWholeFile(cl.scriptFile, 1 << 20, &std::malloc, bytes, detail);
        std::unique_ptr<void, decltype(&std::free)> owned(bytes.data, &std::free);
        if (status != platform::ReadStatus::kRead) {
            Say("cannot read the script " + cl.scriptFile);
            return kUsage;
        }
        std::string error;
        script = ServiceScript::Parse(
            std::string_view(static_cast<const char*>(bytes.data), bytes.size), error);
        if (!script) {
            Say(cl.scriptFile + ": " + error);
            return kUsage;
        }
    }

    const std::string programFolder = platform::MakeProgramFolder()->ExecutableFolder();
    std::error_code ec;
    // With no --data-dir, an empty path is passed; a relative --data-dir is made absolute against
    // the current folder.
    const DataLocations where = ResolveDataLocations(
        programFolder,
        cl.dataDir.empty() ? std::filesystem::path() : std::filesystem::absolute(cl.dataDir, ec));
    // Only an installed layout creates its private settings folder; if that fails, the service
    // still runs but keeps no settings.
    if (where.installed) {
        if (const std::string problem = CreatePrivateFolder(where.settings); !problem.empty())
            Say(problem + "; settings will not be kept");
    }
    // The same rules for the user's files as in the window, told on standard error (the journal).
    SetSettingsNoticeSink([](const SettingsNotice& n) { Say(NoticeLine(n)); });
    // These steps come before the platform is made, since MakePlatform reads the vid and pid from
    // the config that is loaded here.
    SetDataFolder(where.settings);
    RemoveStrayTemporaryFiles();
    GetAppConfig().Load(where.config);

    KeyboardService::Setup setup;
    setup.platform = MakePlatform(cl);
    // The driver set-up asks the user for administrator rights: the window's business. The
    // service looks for the virtual keyboard and says when it is missing.
    VHidev& vhidev = VHidev::Instance();
    DriverInstallation drivers{vhidev,
                               setup.platform->VirtualKeyboardBus(),
                               setup.platform->Processes(),
                               setup.platform->Folder(),
                               shell::SystemDriverTool(),
                               [](const std::string&) { return false; }};
    EnsureVirtualKeyboard(drivers, shell::DriverSetupFolder(where));
    // Releases any key still held on the virtual keyboard before the service starts.
    vhidev.ReleaseAll();
    setup.where = where;
    setup.instance = channel::kInstanceLockName;
    setup.script = std::move(script);

    int code;
    bool holderWaiting;
    {
        // The service lives in this block so that its destructor, which closes the session, runs
        // before vhidev is closed and the notice sink is cleared. The stop target is cleared
        // first, so a signal after Run never posts to it.
        KeyboardService keyboardService(std::move(setup), vhidev);
        SetStopTarget(&keyboardService);
        code = keyboardService.Run();
        SetStopTarget(nullptr);
        holderWaiting = keyboardService.LeftHolderWaiting();
    }
    vhidev.Close();
    SetSettingsNoticeSink(nullptr);
    // _Exit skips static destructors and atexit handlers, so the streams are flushed by hand
    // first.
    if (holderWaiting) {
        // Its thread waits on a window's lock and would wake into a process being torn down.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

}  // namespace

}  // namespace keylume::daemon

int main(int argc, char** argv) {
    keylume::shell::SetUpConsole();
    // Both callbacks release every key of the virtual keyboard; the first also passes the request
    // on to the latch.
    keylume::shell::WatchStopRequests(keylume::daemon::OnStopSignal,
                                      [] { keylume::VHidev::Instance().ReleaseAll(); });
    keylume::platform::UseUtf8Console();
    keylume::platform::LetOversizedWritesFail();
    const std::vector<std::string> args = keylume::platform::Utf8Arguments(argc, argv);
    std::string error;
    const auto commandLine = keylume::daemon::ParseServiceOptions(args, error);
    if (!commandLine) {
        std::fprintf(stderr, "keylumed: %s\n%s", error.c_str(),
                     keylume::daemon::ServiceUsageText().c_str());
        return keylume::daemon::kUsage;
    }
    // Help comes before version when both are given; either ends with exit code 0 before any lock
    // is taken.
    if (commandLine->showHelp) {
        std::fputs(keylume::daemon::ServiceUsageText().c_str(), stdout);
        return keylume::daemon::kStopped;
    }
    if (commandLine->showVersion) {
        std::printf("%s\n", keylume::daemon::ServiceVersionText().c_str());
        return keylume::daemon::kStopped;
    }
    return keylume::daemon::RunService(*commandLine);
}
