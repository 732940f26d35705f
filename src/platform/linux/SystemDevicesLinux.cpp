/*
 * Supplies the Linux implementations behind the platform factories and a few process-wide
 * settings.
 */
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/SystemDevices.h"
#include "platform/linux/HidapiHidBus.h"
#include "platform/linux/LinuxProcess.h"
#include "platform/linux/LinuxProgramFolder.h"

namespace keylume::platform {

std::unique_ptr<HidBus> MakeSystemHidBus() {
    return std::make_unique<HidapiHidBus>();
}

std::unique_ptr<ProgramFolder> MakeProgramFolder() {
    return std::make_unique<LinuxProgramFolder>();
}

std::unique_ptr<ProcessRunner> MakeProcessRunner() {
    return std::make_unique<LinuxProcessRunner>();
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    // Drops the program's own name; the arguments are passed through as given.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

// Creates each prefix with mode 0700 and tolerates existing ones, which keep their modes. The
// final stat catches a path that exists as a file, since mkdir reports that as EEXIST too.
std::string MakePrivateFolder(const std::filesystem::path& folder) {
    std::filesystem::path made;
    for (const auto& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return "cannot create the settings folder " + made.string() + ": " +
                   std::strerror(errno);
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "the settings folder " + folder.string() + " is not a folder";
    return {};
}

void UseUtf8Console() {}

// Ignoring SIGXFSZ makes a write past the file size limit fail with EFBIG instead of ending the
// process.
void LetOversizedWritesFail() {
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace keylume::platform
