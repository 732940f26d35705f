/*
 * Finds files shipped with the program and puts the KWin focus script in place over KWin's
 * scripting interface on the session bus. Install first unloads any copy left under
 * kKWinScriptName, then loads the script to get an id and calls run on that script's object,
 * trying the two object paths KWin may use. If the script loads but cannot be started, it is
 * unloaded again. Remove only unloads, and Words turns either failure kind into text.
 */
#include "platform/linux/DesktopReporters.h"

#include <cstdint>
#include <system_error>

namespace keylume::platform {

namespace {

constexpr const char* kKWin = "org.kde.KWin";
constexpr const char* kScripting = "org.kde.kwin.Scripting";

// The error's own words, else the system's.
std::string Words(const sd_bus_error& error, int r) {
    // sd-bus calls fail with a negative errno, so -r is a plain errno value. It is used only when
    // the call left no message of its own.
    if (sd_bus_error_is_set(&error) && error.message != nullptr)
        return error.message;
    return std::error_code(-r, std::generic_category()).message();
}

void UnloadScript(sd_bus* bus) {
    // The result is ignored: unloading a name that is not loaded, or a KWin that has already gone,
    // must not stop Install or Remove.
    sd_bus_call_method(bus, kKWin, "/Scripting", kScripting, "unloadScript", nullptr, nullptr, "s",
                       kKWinScriptName);
}

}  // namespace

std::filesystem::path FindShippedFile(std::string_view relative) {
    std::error_code ec;
    // On failure the empty path comes back, and Install then reports the script as missing.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    const std::filesystem::path folder = exe.parent_path();
    // The folder beside the executable is tried first. For /usr/bin/keylume the second base is
    // /usr/bin/../share/keylume, which lexically_normal makes /usr/share/keylume.
    for (const std::filesystem::path& base :
         {folder, (folder / ".." / "share" / "keylume").lexically_normal()}) {
        const std::filesystem::path candidate = base / relative;
        // An error reading the file's status counts as "not here", so the next base is tried.
        if (std::filesystem::is_regular_file(candidate, ec))
            return candidate;
    }
    return {};
}

std::optional<std::string> KWinFocusScript::Install(sd_bus* bus) {
    // An empty path means FindShippedFile found the file in neither place.
    if (script_.empty()) {
        return std::string("the KWin script is missing (") + kKWinScriptFile +
               " beside the program or in its data folder)";
    }
    // A copy left by a run that was killed would report every change twice.
    UnloadScript(bus);

    sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus, kKWin, "/Scripting", kScripting, "loadScript", &error, &reply,
                               "ss", script_.c_str(), kKWinScriptName);
    // -1 stays when the reply cannot be read; a negative id from KWin also means nothing was
    // loaded.
    std::int32_t id = -1;
    if (r >= 0)
        r = sd_bus_message_read(reply, "i", &id);
    // The reply is released on every path, before the error is examined.
    reply = sd_bus_message_unref(reply);
    if (r < 0 || id < 0) {
        std::string why = "KWin did not load its script " + script_.string();
        if (r < 0)
            why += ": " + Words(error, r);
        sd_bus_error_free(&error);
        return why;
    }
    sd_bus_error_free(&error);

    // Plasma 5 puts a loaded script at /<id>, Plasma 6 at /Scripting/Script<id>.
    std::string problem;
    // For id 3 this tries "/3" and then "/Scripting/Script3".
    for (const std::string& path :
         {"/" + std::to_string(id), "/Scripting/Script" + std::to_string(id)}) {
        r = sd_bus_call_method(bus, kKWin, path.c_str(), "org.kde.kwin.Script", "run", &error,
                               nullptr, "");
        if (r >= 0) {
            sd_bus_error_free(&error);
            return std::nullopt;
        }
        problem = Words(error, r);
        // Only "no such object" or "no such method" points to the other layout; any other error
        // stops at this path.
        const bool elsewhere = sd_bus_error_has_names(&error, SD_BUS_ERROR_UNKNOWN_OBJECT,
                                                      SD_BUS_ERROR_UNKNOWN_METHOD);
        sd_bus_error_free(&error);
        if (!elsewhere)
            break;
    }
    // Unloading here keeps a loaded but unstarted script from staying under the shared name.
    UnloadScript(bus);
    return "KWin did not start its script: " + problem;
}

void KWinFocusScript::Remove(sd_bus* bus) {
    UnloadScript(bus);
}

}  // namespace keylume::platform
