// Starting with the session is not offered on Windows yet: the entry says so when it is chosen,
// instead of writing a desktop file that Windows never reads.
#include "mainwnd/SessionAutostart.h"

namespace keylume {

SessionAutostart::SessionAutostart(std::filesystem::path configHome, std::filesystem::path program,
                                   Starts starts)
    : configHome_(std::move(configHome)), program_(std::move(program)), starts_(starts) {}

std::filesystem::path SessionAutostart::ConfigHome() {
    return {};
}

bool SessionAutostart::IsEnabled() const {
    return false;
}

bool SessionAutostart::SetEnabled(bool enabled, std::string& error) const {
    if (!enabled)
        return true;
    error = "Starting with the session is not available on Windows yet.";
    return false;
}

std::string SessionAutostart::EntryText() const {
    return {};
}

std::string SessionAutostart::QuoteExecArgument(const std::string& argument) {
    return argument;
}

}  // namespace keylume
