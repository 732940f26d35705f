/*
 * Reports and changes the state of the program's GNOME Shell extension, only in GNOME sessions on
 * Wayland. QueryFocusReporter asks the shell over the session bus for the extension's info and the
 * UserExtensionsEnabled property, runs gsettings for the enabled list only when the shell gave no
 * answer, and checks the extension folders on disk; JudgeGnomeExtension turns these three facts
 * into a state, a detail and a command the user could run. EnableFocusReporter switches user
 * extensions on, asks the shell to enable the extension, and puts the reason into `problem` when
 * that fails.
 */
#include "platform/linux/GnomeExtensionStatus.h"

#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/linux/ForegroundChoice.h"

namespace keylume::platform {

const char* const kGnomeExtensionUuid = KEYLUME_GNOME_EXTENSION_UUID;

namespace {

constexpr const char* kShell = "org.gnome.Shell";
constexpr const char* kShellPath = "/org/gnome/Shell";
constexpr const char* kExtensions = "org.gnome.Shell.Extensions";

// Sends any queued outgoing messages before closing and dropping the connection, so a Bus releases
// it on every return path.
struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

Bus SessionBus() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return nullptr;
    // sd-bus counts this in microseconds: each call waits at most two seconds, so a shell that
    // hangs does not stall the caller.
    sd_bus_set_method_call_timeout(bus, 2'000'000);
    return Bus(bus);
}

// One entry of the a{sv} answer: the values we use are read, the rest skipped.
int ReadEntry(sd_bus_message* reply, GnomeShellAnswer& answer) {
    const char* key = nullptr;
    int r = sd_bus_message_read(reply, "s", &key);
    if (r < 0)
        return r;
    const std::string_view name = key;
    char type = 0;
    const char* contents = nullptr;
    // On a variant the peeked contents are its inner signature, such as "d" for state; a known key
    // with any other type falls through and is skipped rather than failing the whole answer.
    r = sd_bus_message_peek_type(reply, &type, &contents);
    if (r < 0)
        return r;
    const std::string_view signature = contents != nullptr ? contents : "";
    if (name == "state" && signature == "d")
        return sd_bus_message_read(reply, "v", "d", &answer.state);
    if (name == "enabled" && signature == "b") {
        int enabled = 0;
        r = sd_bus_message_read(reply, "v", "b", &enabled);
        // sd-bus reads a D-Bus boolean into an int.
        answer.enabled = enabled != 0;
        return r;
    }
    if (name == "error" && signature == "s") {
        const char* error = nullptr;
        r = sd_bus_message_read(reply, "v", "s", &error);
        // The string points into the reply; assigning it copies it before AskShell drops the
        // reply.
        answer.error = error != nullptr ? error : "";
        return r;
    }
    return sd_bus_message_skip(reply, "v");
}

std::optional<GnomeShellAnswer> AskShell(sd_bus* bus) {
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus, kShell, kShellPath, kExtensions, "GetExtensionInfo", nullptr,
                               &reply, "s", kGnomeExtensionUuid);
    if (r < 0)
        return std::nullopt;
    GnomeShellAnswer answer;
    // Each dict entry is entered, read and left; entering returns 0 after the last entry, ending
    // the loop with r at 0, while any negative r ends it and the answer is dropped. An empty array
    // leaves `known` false.
    r = sd_bus_message_enter_container(reply, 'a', "{sv}");
    while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
        answer.known = true;
        r = ReadEntry(reply, answer);
        if (r >= 0)
            r = sd_bus_message_exit_container(reply);
    }
    sd_bus_message_unref(reply);
    if (r < 0)
        return std::nullopt;
    // If the property cannot be read, userExtensionsEnabled keeps its default true, so a failed
    // read never reports extensions as switched off.
    int on = 1;
    if (sd_bus_get_property_trivial(bus, kShell, kShellPath, kExtensions, "UserExtensionsEnabled",
                                    nullptr, 'b', &on) >= 0)
        answer.userExtensionsEnabled = on != 0;
    return answer;
}

// The settings' list, as `gsettings get` prints it; null when gsettings cannot be run.
std::optional<std::string> EnabledListFromSettings() {
    FILE* out = ::popen("gsettings get org.gnome.shell enabled-extensions 2>/dev/null", "r");
    if (out == nullptr)
        return std::nullopt;
    std::string text;
    char chunk[512];
    std::size_t n = 0;
    // Stops once at least 65536 bytes are held; the last chunk can take it up to 512 bytes past
    // that.
    while ((n = std::fread(chunk, 1, sizeof chunk, out)) > 0 && text.size() < 65536)
        text.append(chunk, n);
    // A non-zero exit, as when gsettings cannot be found, counts as no list.
    if (::pclose(out) != 0)
        return std::nullopt;
    return text;
}

// The folders GNOME Shell looks in for extensions: the user's, then the system's.
bool Installed() {
    // Bases: $XDG_DATA_HOME if absolute, else $HOME/.local/share; then each absolute entry of
    // $XDG_DATA_DIRS, or "/usr/local/share" and "/usr/share" when it is unset or empty. Relative
    // and empty entries are dropped.
    std::vector<std::filesystem::path> bases;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome != nullptr && dataHome[0] == '/')
        bases.emplace_back(dataHome);
    else if (home != nullptr && home[0] == '/')
        bases.push_back(std::filesystem::path(home) / ".local" / "share");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string_view dirs = dataDirs != nullptr && dataDirs[0] != '\0'
                                ? std::string_view(dataDirs)
                                : std::string_view("/usr/local/share:/usr/share");
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        if (!dir.empty() && dir.front() == '/')
            bases.emplace_back(std::string(dir));
        if (colon == std::string_view::npos)
            break;
        dirs.remove_prefix(colon + 1);
    }
    // Errors such as an unreadable folder land in `ec` and count as not found instead of throwing.
    std::error_code ec;
    for (const auto& base : bases) {
        if (std::filesystem::is_regular_file(
                base / "gnome-shell" / "extensions" / kGnomeExtensionUuid / "metadata.json", ec))
            return true;
    }
    return false;
}

bool OnGnomeWayland() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // True for a list such as "ubuntu:GNOME" with a non-empty $WAYLAND_DISPLAY.
    return desktop != nullptr && DesktopListNames(desktop, "GNOME") && wayland != nullptr &&
           wayland[0] != '\0';
}

}  // namespace

FocusReporterStatus JudgeGnomeExtension(const std::optional<GnomeShellAnswer>& shell,
                                        const std::optional<std::string>& enabledList,
                                        bool installed) {
    FocusReporterStatus status;
    status.extension = kGnomeExtensionUuid;
    const std::string enable = std::string("gnome-extensions enable ") + kGnomeExtensionUuid;
    status.enableCommand = enable;
    // The shell's answer wins; the disk check only tells a loaded-nowhere extension (kNotLoaded)
    // from a missing one.
    if (shell) {
        status.canEnable = true;
        if (!shell->known) {
            status.state =
                installed ? FocusReporterState::kNotLoaded : FocusReporterState::kNotInstalled;
            status.canEnable = false;
        } else if (!shell->userExtensionsEnabled) {
            status.state = FocusReporterState::kDisabled;
            status.enableCommand =
                "gsettings set org.gnome.shell disable-user-extensions false && " + enable;
        } else if (shell->state == 1) {
            status.state = FocusReporterState::kEnabled;
            status.enableCommand.clear();
        } else if (shell->state == 3 || shell->state == 4) {
            status.state = FocusReporterState::kFailed;
            status.detail = shell->state == 4 && shell->error.empty()
                                ? "it was not made for this version of GNOME Shell"
                                : shell->error;
            status.enableCommand.clear();
            status.canEnable = false;
        } else {
            status.state = FocusReporterState::kDisabled;
        }
        return status;
    }
    if (!installed) {
        status.state = FocusReporterState::kNotInstalled;
    } else if (!enabledList) {
        status.state = FocusReporterState::kUnknown;
    } else if (enabledList->find("'" + std::string(kGnomeExtensionUuid) + "'") !=
               std::string::npos) {
        status.state = FocusReporterState::kEnabled;
        status.enableCommand.clear();
    } else {
        status.state = FocusReporterState::kDisabled;
    }
    return status;
}

FocusReporterStatus QueryFocusReporter() {
    // Outside GNOME on Wayland the default status is returned.
    if (!OnGnomeWayland())
        return {};
    std::optional<GnomeShellAnswer> shell;
    if (Bus bus = SessionBus())
        shell = AskShell(bus.get());
    std::optional<std::string> enabledList;
    if (!shell)
        enabledList = EnabledListFromSettings();
    return JudgeGnomeExtension(shell, enabledList, Installed());
}

bool EnableFocusReporter(std::string& problem) {
    if (!OnGnomeWayland()) {
        problem = "this is not GNOME on Wayland: nothing to enable";
        return false;
    }
    Bus bus = SessionBus();
    if (!bus) {
        problem = "cannot reach the session bus";
        return false;
    }
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
    // Switched off, every extension stays off: switched on again first.
    sd_bus_set_property(bus.get(), kShell, kShellPath, kExtensions, "UserExtensionsEnabled", &error,
                        "b", 1);
    // The outcome of switching extensions on is not checked; freeing leaves the error unset, as
    // the next call needs it.
    sd_bus_error_free(&error);
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus.get(), kShell, kShellPath, kExtensions, "EnableExtension",
                               &error, &reply, "s", kGnomeExtensionUuid);
    int done = 0;
    // The reply is one boolean: whether the shell enabled the extension.
    if (r >= 0)
        r = sd_bus_message_read(reply, "b", &done);
    sd_bus_message_unref(reply);
    if (r < 0) {
        // The shell's own message when it sent one, else the text of the negative error code.
        problem =
            std::string("GNOME Shell did not answer: ") +
            (error.message != nullptr ? error.message
                                      : std::error_code(-r, std::generic_category()).message());
        sd_bus_error_free(&error);
        return false;
    }
    sd_bus_error_free(&error);
    if (done == 0) {
        problem = "GNOME Shell refused to enable the extension";
        return false;
    }
    return true;
}

}  // namespace keylume::platform
