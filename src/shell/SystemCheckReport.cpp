// What keylume --check does the same way on every system: the configuration it checks for and how
// it reports.
#include <cstdio>
#include <system_error>

#include "shell/SystemCheck.h"

namespace keylume {

AppConfig LoadCheckedConfig(const std::string& executableFolder, const std::string& dataDir,
                            DataLocations& where) {
    std::error_code ec;
    where = ResolveDataLocations(executableFolder, dataDir.empty()
                                                       ? std::filesystem::path()
                                                       : std::filesystem::absolute(dataDir, ec));
    AppConfig config;
    config.Load(where.config);
    return config;
}

int PrintCheckLines(const std::vector<CheckLine>& lines) {
    bool ready = true;
    for (const CheckLine& line : lines) {
        std::printf("%-4s %s\n", line.ok ? "ok" : "FAIL", line.text.c_str());
        ready = ready && line.ok;
    }
    std::printf(ready ? "ready\n" : "not ready: see the lines marked FAIL\n");
    return ready ? 0 : 1;
}

}  // namespace keylume
