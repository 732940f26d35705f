#include "app/Application.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/DriverSetupPrompts.h"
#include "app/ScenarioRunner.h"
#include "app/ScreenFit.h"
#include "app/SettingsNoticeBoxes.h"
#include "app/SimulatorPanel.h"
#include "app/SingleInstance.h"
#include "app/WindowCommands.h"
#include "core/channel/KeyboardOwner.h"
#include "core/drivers/DriverInstaller.h"
#include "core/drivers/VHidev.h"
#include "core/settings/AppConfig.h"
#include "core/settings/DataFolder.h"
#include "core/settings/LedEffectStore.h"
#include "core/settings/MacroStore.h"
#include "core/settings/RecordStore.h"
#include "core/settings/SideLightStore.h"
#include "mainwnd/CMainDlg.h"
#include "platform/DataFiles.h"
#include "platform/NamedLock.h"
#include "platform/SystemDevices.h"
#include "platform/Trace.h"
#include "session/SessionStores.h"
#include "shell/DataLocations.h"
#include "shell/DriverSetupConsent.h"
#include "shell/SimulatedPlatform.h"
#include "shell/StopLatch.h"
#include "shell/SystemShell.h"
#include "ui/HostWnd.h"
#include "ui/MessageBox.h"
#include "ui/SApplication.h"
#include "ui/ShellNotifyIcon.h"

namespace keylume {

namespace {

constexpr int kNoSafeRunExitCode = 3;

// The window a stop signal closes, never posted to once it is gone. A signal that came during
// start-up (perhaps while a message box had its own loop) still ends the program once its window
// exists.
shell::StopLatch g_stop;

void WatchStopSignalsTarget(CMainDlg* target) {
    if (target == nullptr)
        g_stop.SetTarget({});
    else
        g_stop.SetTarget([target] { target->PostMessage(ui::msg::kClose); });
}

void OnStopSignal(int) {
    // No key the program typed stays pressed, whatever happens next.
    VHidev::Instance().ReleaseAll();
    g_stop.Request([] {
        if (QCoreApplication::instance() != nullptr) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::exit(1); },
                Qt::QueuedConnection);
        }
    });
}

void Fatal(const std::string& message) {
    std::fprintf(stderr, "keylume: %s\n", message.c_str());
}

std::unique_ptr<platform::Platform> MakePlatform(const CommandLine& cl,
                                                 const std::filesystem::path& configFile) {
    if (cl.simulate) {
        SimulatedPlatform::Options options;
        options.keyboardPlugged = !cl.simAbsent;
        options.firmwareMajor = static_cast<std::uint8_t>(cl.simFirmwareMajor);
        options.firmwareMinor = static_cast<std::uint8_t>(cl.simFirmwareMinor);
        return std::make_unique<SimulatedPlatform>(options);
    }
    // The filter has to know which keyboard to sit in front of before the settings are read.
    AppConfig config;
    config.Load(configFile);
    return shell::MakeSystemPlatform(static_cast<std::uint16_t>(config.vid),
                                     static_cast<std::uint16_t>(config.pid));
}

// The running instance was asked to come forward by a later start.
void ShowInstanceWindows(const QByteArray& property) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (property.isEmpty() || !w->property(property.constData()).isValid())
            continue;
        if (w->isMinimized())
            w->showNormal();
        if (!w->isVisible())
            w->show();
        w->raise();
        w->activateWindow();
    }
}

}  // namespace

bool WatchForStopSignals() {
    // A second stop signal during shutdown ends the process at once, but not with a key held.
    return shell::WatchStopRequests(OnStopSignal, [] { VHidev::Instance().ReleaseAll(); });
}

int RunApplication(const CommandLine& cl, const char* programPath) {
    if (const std::string warning = shell::RightsWarning(); !warning.empty())
        Fatal(warning);
    // Without the instance lock and the device operation locks two programs could drive the
    // keyboard at once, or another user could answer on our socket: no run without them.
    if (const std::string problem = platform::SystemNamedLocks().Problem(); !problem.empty()) {
        Fatal(problem);
        return kNoSafeRunExitCode;
    }
    if (!cl.traceFile.empty() && !platform::Trace::OpenFile(cl.traceFile)) {
        Fatal("cannot write the trace file " + cl.traceFile);
        return ScenarioRunner::kFailureExitCode;
    }
    std::optional<std::vector<ScenarioStep>> steps;
    if (!cl.scriptFile.empty()) {
        QFile file(QString::fromStdString(cl.scriptFile));
        if (!file.open(QIODevice::ReadOnly)) {
            Fatal("cannot read the script " + cl.scriptFile);
            return ScenarioRunner::kFailureExitCode;
        }
        std::string error;
        steps = ParseScenario(file.readAll().toStdString(), error);
        if (!steps) {
            Fatal(cl.scriptFile + ": " + error);
            return ScenarioRunner::kFailureExitCode;
        }
    }

    // Where the program lives decides where its resources and the user's files are.
    const std::string programFolder = platform::MakeProgramFolder()->ExecutableFolder();
    // Paths given on the command line mean what they meant where the program was started.
    std::error_code ec;
    const std::filesystem::path startFolder = std::filesystem::current_path(ec);
    const DataLocations where = ResolveDataLocations(
        programFolder,
        cl.dataDir.empty() ? std::filesystem::path() : std::filesystem::absolute(cl.dataDir, ec));
    if (where.installed) {
        if (const std::string problem = CreatePrivateFolder(where.settings); !problem.empty())
            Fatal(problem + "; settings will not be kept");
    }
    const std::filesystem::path& dataFolder = where.settings;
    std::unique_ptr<platform::Platform> platform = MakePlatform(cl, where.config);
    auto* sim = dynamic_cast<SimulatedPlatform*>(platform.get());

    // Drivers first: nothing may touch the virtual keyboard before it is known to be there. A
    // missing one is set up later, once the user can be asked (see below).
    VHidev& vhidev = VHidev::Instance();
    DriverInstallation drivers{vhidev, platform->VirtualKeyboardBus(), platform->Processes(),
                               platform->Folder(), shell::SystemDriverTool()};
    const std::string driverFolder = shell::DriverSetupFolder(where);
    bool setUpDrivers = false;
    drivers.mayRun = [&setUpDrivers](const std::string&) {
        setUpDrivers = true;
        return false;
    };
    EnsureVirtualKeyboard(drivers, driverFolder);
    vhidev.ReleaseAll();

    std::filesystem::current_path(where.resourceBase, ec);

    FitScaleToScreen(programPath,
                     LayoutFileSize(where.resourceBase / "uires" / "layout" / "mainwnd.xml"));
    int qtArgc = 1;
    char* qtArgv[] = {const_cast<char*>(programPath), nullptr};
    QApplication qt(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);

    int exitCode = 0;
    {
        ui::SApplication app;
        app.SetProgramFolder(QString::fromStdString(where.resourceBase.string()));
        auto files = std::make_shared<ui::SResProviderFiles>();
        files->Init(QString::fromStdString((where.resourceBase / "uires").string()));
        app.InitNamedIds(ui::KeylumeNamedIds());
        app.AddResProvider(files, "uidef:xml_init");
        auto system = std::make_shared<ui::SResProviderFiles>();
        system->Init(ui::SApplication::SystemResourceFolder());
        app.LoadSystemResources(system);

        // What the stores cannot read or save is told in message boxes from here on.
        SettingsNoticeBoxes settingsNotices;
        SetDataFolder(dataFolder);
        RemoveStrayTemporaryFiles();
        GetAppConfig().Load(where.config);
        const char* language = GetAppConfig().chineseUi ? "lang_cn" : "lang_en";
        const bool languageLoaded = app.LoadLanguage(language);
        platform::Trace::Write(
            "app", std::string("language ") + language + (languageLoaded ? "" : " (not found)"));
        app.ApplyTheme();

        ui::RegisterExtensionControls(app.Registry());
        RegisterCoordButtonImage(app.Registry());

        ui::SetMessageBoxTraceHook(
            [](const QString& line) { platform::Trace::Write("ui", line.toStdString()); });

        const QString instanceName = app.GetStringByIndex(0);
        SingleInstance instance(platform->Locks(), instanceName);
        const SingleInstance::Claim claim = instance.Acquire();
        if (claim == SingleInstance::Claim::kAnotherRuns) {
            shell::LetRunningInstanceComeForward();
            const bool answered = instance.AskFirstToShow();
            platform::Trace::Write("app", answered ? "second instance: first one shown"
                                                   : "second instance: first one did not answer");
            ui::SetMessageBoxTraceHook(nullptr);
            // Nothing of this process may outlive it or touch a file on the way out.
            std::fflush(nullptr);
            std::_Exit(0);
        }
        if (claim == SingleInstance::Claim::kNoLock) {
            Fatal(platform::SystemNamedLocks().Problem());
            ui::SetMessageBoxTraceHook(nullptr);
            return kNoSafeRunExitCode;
        }
        // keylumectl hands its commands over from the moment the lock is ours; they wait for the
        // window. The data folder is ours once a command at work on it alone has saved, and only
        // then are the stores read.
        instance.Listen();
        const auto folderLock =
            channel::DataFolderLock::ForOwner(platform::SystemNamedLocks(), dataFolder);
        SessionStores::ProcessWide().LoadFiles(DataFolder());

        // The driver set-up asks the user first, so it runs once the toolkit can show a message
        // box, and only in the one instance that goes on.
        DriverSetupConsent consent = MakeDriverSetupConsent(app);
        if (setUpDrivers) {
            drivers.mayRun = [&consent](const std::string& tool) { return consent.MayRun(tool); };
            if (EnsureVirtualKeyboard(drivers, driverFolder))
                vhidev.ReleaseAll();
            drivers.mayRun = nullptr;
        }

        {
            CMainDlg main(*platform, vhidev);
            if (const std::string tool = shell::KeyboardAccessTool(where);
                sim == nullptr && !tool.empty())
                main.SetKeyboardAccessSetUp(
                    KeyboardAccessSetUp(consent, platform->Processes(), tool));
            // A script answers the message boxes from the first one on.
            std::unique_ptr<ScenarioRunner> runner;
            if (steps)
                runner = std::make_unique<ScenarioRunner>(
                    std::move(*steps), main, sim, QString::fromStdString(startFolder.string()));
            main.Create(nullptr);
            app.SetMainWindow(&main);
            WatchStopSignalsTarget(&main);
            main.SendMessage(ui::msg::kInitDialog);
            main.CenterWindow();

            std::unique_ptr<SimulatorPanel> panel;
            if (!main.IsWindow()) {
                // Destroyed while initialising: the loop would only pick up the quit that the
                // destruction posted, which a message box's own loop may already have taken.
                exitCode = 1;
            } else {
                // Placed before the window shows, which may move aside to make room for it.
                if (sim != nullptr && !runner) {
                    panel = std::make_unique<SimulatorPanel>(*sim);
                    panel->PlaceBeside(main);
                }
                // Hidden in the tray; without a tray, minimised, so that it can still be found.
                const bool tray = ui::SystemTrayAvailable();
                if (!cl.StartHidden())
                    main.show();
                else if (!tray)
                    main.showMinimized();
                platform::Trace::Write("app", !cl.StartHidden() ? "window shown"
                                              : tray            ? "window hidden"
                                                                : "window minimised (no tray)");
                const QByteArray property = instanceName.toUtf8();
                instance.SetShowHandler([property, &main] {
                    platform::Trace::Write("app", "asked to show");
                    ShowInstanceWindows(property);
                    if (main.isVisible())
                        platform::Trace::Write("app", "window shown");
                });
                WindowCommands outside(main);
                instance.SetRequestHandler(
                    [&outside](const channel::Request& r, channel::Responder respond) {
                        respond.Send(outside.Handle(r));
                    });
                if (panel)
                    panel->show();
                if (runner)
                    runner->Start();
                exitCode = app.Run(&main);
                instance.SetRequestHandler(nullptr);
            }
            if (main.IsWindow())
                main.DestroyWindow();
            if (runner && runner->Failed())
                exitCode = ScenarioRunner::kFailureExitCode;
            WatchStopSignalsTarget(nullptr);
            panel.reset();
            runner.reset();
        }
        ui::SetMessageBoxTraceHook(nullptr);
        platform::Trace::Write("app", "exit " + std::to_string(exitCode));
    }
    // The virtual keyboard lets go of its device before the devices go away.
    vhidev.Close();
    return exitCode;
}

}  // namespace keylume
