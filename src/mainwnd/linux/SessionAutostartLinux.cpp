#include "mainwnd/SessionAutostart.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/AtomicFile.h"

namespace keylume {

SessionAutostart::SessionAutostart(std::filesystem::path configHome, std::filesystem::path program)
    : configHome_(std::move(configHome)), program_(std::move(program)) {}

std::filesystem::path SessionAutostart::ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative value is invalid and must be ignored, as every XDG reader does.
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "") / ".config";
}

bool SessionAutostart::IsEnabled() const {
    std::ifstream in(EntryPath());
    if (!in)
        return false;
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[')
            inEntry = line == "[Desktop Entry]";
        else if (inEntry && (line == "Hidden=true" || line == "Hidden = true"))
            return false;
    }
    return true;
}

std::string SessionAutostart::QuoteExecArgument(const std::string& argument) {
    // Reserved characters need the argument in double quotes, with ", `, $ and \ escaped; the
    // whole value is then a desktop-file string, where a backslash is written twice. A % is a
    // field code unless doubled.
    const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
    bool needsQuotes = argument.empty();
    for (char c : argument) {
        if (reserved.find(c) != std::string::npos)
            needsQuotes = true;
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        if (c == '\\')
            quoted += "\\\\\\";
        quoted += c;
        if (c == '%')
            quoted += '%';
    }
    return needsQuotes ? "\"" + quoted + "\"" : quoted;
}

std::string SessionAutostart::EntryText() const {
    std::ostringstream out;
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=Keylume\n"
        << "Comment=Keyboard lighting and key functions, started hidden\n"
        << "Exec=" << QuoteExecArgument(program_.string()) << " -hid\n"
        << "Icon=org.keylume.Keylume\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    return out.str();
}

bool SessionAutostart::SetEnabled(bool enabled, std::string& error) const {
    const std::filesystem::path entry = EntryPath();
    std::error_code ec;
    if (!enabled) {
        if (!std::filesystem::remove(entry, ec) && ec) {
            error = entry.string() + ": " + ec.message();
            return false;
        }
        return true;
    }
    std::filesystem::create_directories(entry.parent_path(), ec);
    if (ec) {
        error = entry.parent_path().string() + ": " + ec.message();
        return false;
    }
    std::string why;
    if (!platform::ReplaceFileAtomically(entry, EntryText(), why)) {
        error = entry.string() + ": " + why;
        return false;
    }
    return true;
}

}  // namespace keylume
