#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "core/channel/ChannelMessage.h"
#include "core/protocol/LightingModes.h"

namespace keylume {
class HidDevice;
class KeyboardCommands;
}  // namespace keylume

namespace keylume::ctl {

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

// The names the window shows for the lighting effects and side-light modes, English and Chinese,
// in the order of their numbers.
std::span<const ModeName> EffectNames();
std::span<const ModeName> SideModeNames();

// The index of `text` among `names`: a number in range, or a name matched without case (ASCII);
// -1 when it is neither.
int FindMode(std::span<const ModeName> names, std::string_view text);

// Runs one keylumectl command line (without the program name). Results go to `out`, errors and
// notices to `err`, one line each. Returns the exit code. When a Keylume program owns the keyboard
// for this user (the window runs), the command is handed to it and its answer printed instead.
int Run(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// The running window's side of a command handed to it: its keyboard, and the panels that show
// what the command changed. The stores are the window's own, already loaded.
class WindowHost {
  public:
    virtual ~WindowHost() = default;
    // Why the window cannot take a command just now, in words for the user; empty when it can.
    virtual std::string Busy() = 0;
    virtual HidDevice& Keyboard() = 0;
    virtual KeyboardCommands& Commands() = 0;
    // The store holds a new effect selection and settings (side-light mode and level): the panel
    // shows them and sends them as for the user. False when the keyboard did not take them.
    virtual bool ShowStoredEffect() = 0;
    virtual bool ShowStoredSide() = 0;
    // The window's factory restore, without its question. False when the keyboard refused it.
    virtual bool RestoreFactory() = 0;
    // The key bindings in the store changed: the filter and the keyboard picture follow them.
    virtual void BindingsChanged() = 0;
};

// Runs a command handed over by keylumectl inside the running window and gives what keylumectl
// is to print and its exit code.
channel::Reply RunInWindow(const channel::Request& request, WindowHost& host);

}  // namespace keylume::ctl
