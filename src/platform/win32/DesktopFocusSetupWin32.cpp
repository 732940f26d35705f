#include "platform/DesktopFocusSetup.h"

namespace keylume::platform {

// Windows tells every program which window is in front: nothing to set up.
FocusReporterStatus QueryFocusReporter() {
    return {};
}

bool EnableFocusReporter(std::string& problem) {
    problem = "nothing to enable on Windows";
    return false;
}

}  // namespace keylume::platform
