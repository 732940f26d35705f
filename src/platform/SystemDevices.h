#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/HidBus.h"
#include "platform/ProcessRunner.h"

namespace keylume::platform {

// Port: what a program takes from the machine without a whole Platform: the real HID bus, its
// own folder, a process runner, its arguments and its console.

// The HID bus of the machine (hidapi on Linux, hid.dll on Windows).
std::unique_ptr<HidBus> MakeSystemHidBus();
// The folder of the running program.
std::unique_ptr<ProgramFolder> MakeProgramFolder();
// Starts tools and waits for them (CreateProcessW on Windows, fork and exec on Linux).
std::unique_ptr<ProcessRunner> MakeProcessRunner();
// The command-line arguments after the program's name, as UTF-8 (Windows passes them as UTF-16;
// `argv` there holds them in the ANSI code page, which cannot carry every name).
std::vector<std::string> Utf8Arguments(int argc, char** argv);
// Creates `folder` and its missing parents, readable only by their owner (mode 0700 on Linux; on
// Windows the user's profile folders already are). Empty on success, else what went wrong in
// words for the user.
std::string MakePrivateFolder(const std::filesystem::path& folder);
// Lets standard output carry UTF-8 text to a console (a no-op where it always does).
void UseUtf8Console();

// A write beyond the process's file size limit (ulimit -f) fails with an error the program tells
// the user about, instead of ending the process (SIGXFSZ on Linux; nothing to do on Windows).
void LetOversizedWritesFail();

}  // namespace keylume::platform
