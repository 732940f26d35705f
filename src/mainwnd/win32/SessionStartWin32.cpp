// Starting keylumed at logon is not offered on Windows yet: the hidden window is the choice.
#include "mainwnd/SessionStart.h"

namespace keylume {

SessionStartFacts FindSessionStartFacts(const std::filesystem::path&) {
    return {};
}

int RunUserServiceManager(const std::vector<std::string>&, std::string&) {
    return -1;
}

}  // namespace keylume
