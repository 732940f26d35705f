#include "mainwnd/SessionAutostart.h"

#include <cstdlib>
#include <memory>
#include <sstream>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/DataFiles.h"

namespace keylume {

SessionAutostart::SessionAutostart(std::filesystem::path configHome, std::filesystem::path program,
                                   Starts starts)
    : configHome_(std::move(configHome)), program_(std::move(program)), starts_(starts) {}

std::filesystem::path SessionAutostart::ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative value is invalid and must be ignored, as every XDG reader does.
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "") / ".config";
}

namespace {

// An autostart entry is a few lines; anything larger is not one of ours.
constexpr std::uintmax_t kMaxEntrySize = 64 * 1024;

}  // namespace

bool SessionAutostart::IsEnabled() const {
    // Read without ever blocking (a named pipe in its place) or reading without end (a link to a
    // device): only a regular file of an entry's size counts, and only when it is a desktop entry
    // (a link to some other file of the user's starts nothing).
    platform::FileBytes bytes;
    std::string detail;
    const platform::ReadStatus status =
        platform::ReadWholeFile(EntryPath(), kMaxEntrySize, &std::malloc, bytes, detail);
    std::unique_ptr<void, decltype(&std::free)> owned(bytes.data, &std::free);
    if (status != platform::ReadStatus::kRead)
        return false;
    std::istringstream in(std::string(static_cast<const char*>(bytes.data), bytes.size));
    std::string line;
    bool inEntry = false;
    bool entry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            entry = entry || inEntry;
        } else if (inEntry && (line == "Hidden=true" || line == "Hidden = true")) {
            return false;
        }
    }
    return entry;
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
    if (starts_ == Starts::kService) {
        out << "[Desktop Entry]\n"
            << "Type=Application\n"
            << "Name=Keylume service\n"
            << "Comment=The keyboard's lighting and key bindings without a window\n"
            << "Exec=" << QuoteExecArgument(program_.string()) << "\n"
            << "Icon=org.keylume.Keylume\n"
            << "Terminal=false\n"
            << "NoDisplay=true\n"
            << "X-GNOME-Autostart-enabled=true\n";
        return out.str();
    }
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
    const std::filesystem::file_type type = std::filesystem::symlink_status(entry, ec).type();
    // A folder of the entry's name is the user's: it is told, never removed or written into.
    if (type == std::filesystem::file_type::directory) {
        error = entry.string() + ": a folder has this name; it was left as it is";
        return false;
    }
    if (!enabled) {
        // A link goes, not the file it leads to.
        if (type != std::filesystem::file_type::not_found && !std::filesystem::remove(entry, ec) &&
            ec) {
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
    // Whatever else than a file stands in the entry's place goes first (a link, a named pipe): the
    // entry is written in its place, never through a link into a file of the user's.
    if (type != std::filesystem::file_type::regular &&
        type != std::filesystem::file_type::not_found && !std::filesystem::remove(entry, ec) &&
        ec) {
        error = entry.string() + ": " + ec.message();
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
