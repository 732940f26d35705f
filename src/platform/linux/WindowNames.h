#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>

namespace keylume::platform {

// Window systems' names as the ports' UTF-8: valid UTF-8 stays as it is; anything else is read
// as Latin-1, the encoding X11's STRING properties are defined in.
std::string TextAsUtf8(std::string_view bytes);

struct WmClass {
    std::string instance;
    std::string windowClass;
};
// WM_CLASS: the instance and the class, each ended by a zero byte (a missing last one is
// tolerated, anything after the second is ignored).
WmClass ParseWmClass(std::string_view raw);

// The program file's name in what /proc/PID/exe points to: "/usr/bin/xterm" -> "xterm", also
// when the file was replaced or removed since the program started ("... (deleted)").
std::string ProgramFileName(std::string_view exePath);

// The program file's name of process `pid`, empty when it is gone or not ours to look at.
std::string ProgramOfProcess(pid_t pid);

}  // namespace keylume::platform
