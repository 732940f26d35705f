/*
 * Decides where resources, config.xml, the settings files and the driver set-up tool live, from
 * the executable's folder, --data-dir and the environment, and creates the settings folder on
 * request. The rule itself takes all its inputs as values, including the test for whether a path
 * exists, so it can be run without the file system.
 */
#include "shell/DataLocations.h"

#include <cstdlib>
#include <system_error>

#include "platform/SystemDevices.h"

namespace keylume {

DataLocations ResolveDataLocations(const DataLocationInputs& in) {
    const std::filesystem::path exe = in.executableFolder;
    // For an executable in /usr/bin this is /usr/share/keylume, and the driver folder below is
    // /usr/libexec/keylume.
    const std::filesystem::path share = (exe / ".." / "share" / "keylume").lexically_normal();
    DataLocations out;
    if (in.exists(exe / "uires")) {
        out.resourceBase = exe;
        out.config = exe / "config.xml";
        out.settings = exe;
        out.driverFolder = exe / "driver";
    } else {
        out.installed = true;
        out.resourceBase = share;
        out.driverFolder = (exe / ".." / "libexec" / "keylume").lexically_normal();
        std::filesystem::path configHome;
        // A relative XDG_CONFIG_HOME is ignored. With neither variable usable, `settings` stays
        // empty and the shipped config.xml is read.
        if (!in.xdgConfigHome.empty() && in.xdgConfigHome.front() == '/')
            configHome = in.xdgConfigHome;
        else if (!in.home.empty())
            configHome = std::filesystem::path(in.home) / ".config";
        out.settings = configHome.empty() ? std::filesystem::path() : configHome / "keylume";
        const std::filesystem::path own = out.settings / "config.xml";
        out.config = !out.settings.empty() && in.exists(own) ? own : share / "config.xml";
    }
    // --data-dir moves only config.xml and the settings files; resources and the driver folder
    // keep what was found above.
    if (!in.dataDir.empty()) {
        out.settings = in.dataDir;
        out.config = in.dataDir / "config.xml";
        out.installed = false;
    }
    return out;
}

DataLocations ResolveDataLocations(const std::filesystem::path& executableFolder,
                                   const std::filesystem::path& dataDir) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    return ResolveDataLocations({executableFolder, dataDir, xdg ? xdg : "", home ? home : "",
                                 [](const std::filesystem::path& p) {
                                     std::error_code ec;
                                     return std::filesystem::exists(p, ec);
                                 }});
}

std::string CreatePrivateFolder(const std::filesystem::path& folder) {
    if (folder.empty())
        return "no folder for the settings: neither XDG_CONFIG_HOME nor HOME is set";
    return platform::MakePrivateFolder(folder);
}

}  // namespace keylume
