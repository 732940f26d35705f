#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/drivers/DriverInstaller.h"
#include "platform/HidBus.h"
#include "platform/Platform.h"
#include "platform/ProcessRunner.h"
#include "shell/DataLocations.h"

// What the program's shell does differently on each system. Each system has its own file
// (linux/, win32/), chosen by the build; the shell itself never asks which system it runs on.
namespace keylume::shell {

// Turns the system's requests to end the program (signals on Linux; console control events and
// WM_ENDSESSION on Windows) into `onStop` on a thread of the watcher's own. Where a second request
// can end the process at once, `onForcedEnd` runs first. Call first thing in main, before any
// thread starts. False when nothing could be watched.
bool WatchStopRequests(std::function<void(int reason)> onStop, std::function<void()> onForcedEnd);

// Called first thing in main. On Windows the program is a console program, so that its output
// and Ctrl+C reach whoever started it from a console or a script; a console window that was
// opened for it alone (a start from the desktop) is let go, as a tray program shows no console.
void SetUpConsole();

// What to tell the user about the rights the program runs with; empty when they are right.
std::string RightsWarning();

// The real devices of this system, for the keyboard `vendor`:`product` of config.xml.
std::unique_ptr<platform::Platform> MakeSystemPlatform(std::uint16_t vendor, std::uint16_t product);

// The driver set-up tool of this system and the folder it is run from (empty: the tool's default
// folder beside the program).
const DriverTool& SystemDriverTool();
std::string DriverSetupFolder(const DataLocations& where);

// Why the driver set-up tool at `tool` may not be started with the administrator's rights; empty
// when it may.
std::string WhyToolMayNotRun(const std::string& tool);

// The tool that lets this user open the keyboard when it is attached but refused; empty where
// opening it needs no set-up of its own (on Windows the program has the administrator's rights).
std::string KeyboardAccessTool(const DataLocations& where);

// Called by a later start before it asks the running instance to show its window: Windows lets
// only the process the user just started bring a window to the front, unless it passes that on.
void LetRunningInstanceComeForward();

}  // namespace keylume::shell
