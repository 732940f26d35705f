// The settings folder of an installed copy, made private with POSIX modes.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "app/DataLocations.h"

namespace keylume {

std::string CreatePrivateFolder(const std::filesystem::path& folder) {
    if (folder.empty())
        return "no folder for the settings: neither XDG_CONFIG_HOME nor HOME is set";
    std::filesystem::path made;
    // Each prefix of the path is made in turn with mode 0700, so missing parents are created too;
    // a prefix that already exists is passed over and keeps its own mode.
    for (const auto& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return "cannot create the settings folder " + made.string() + ": " +
                   std::strerror(errno);
    }
    // An existing non-folder as the last part gets through the loop as EEXIST, so the full path is
    // checked to be a folder.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "the settings folder " + folder.string() + " is not a folder";
    return {};
}

}  // namespace keylume
