/*
 * Tests JudgeGnomeExtension, which turns the shell's answer about the extension, the text of the
 * enabled-extensions setting and whether it is installed into a status. That status gives a state,
 * the extension id, a command for the user, whether it can be enabled and a detail text. A table
 * pairs input combinations, named by what they stand for, with the expected status.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/GnomeExtensionStatus.h"

namespace keylume {
namespace {

using platform::FocusReporterState;
using platform::GnomeShellAnswer;

// Answers built here are always marked known. Cases that pass GnomeShellAnswer{} instead are
// judged by `installed` alone in this table.
GnomeShellAnswer Shell(double state, bool userExtensions = true, std::string error = "") {
    GnomeShellAnswer answer;
    answer.known = true;
    answer.state = state;
    answer.userExtensionsEnabled = userExtensions;
    answer.error = std::move(error);
    return answer;
}

TEST(GnomeExtensionStatus, TheShellOrItsSettingsSayWhatTheUserHasToDo) {
    const std::string uuid = platform::kGnomeExtensionUuid;
    const std::string enable = "gnome-extensions enable " + uuid;
    struct Case {
        const char* name;
        std::optional<GnomeShellAnswer> shell;
        std::optional<std::string> enabledList;
        bool installed;
        FocusReporterState state;
        std::string command;
        bool canEnable;
        std::string detail;
    };
    // The enable command is empty when nothing can help (already enabled, or failed). When user
    // extensions are off it first switches them back on. canEnable is true only for known shell
    // answers that are not failures. Without a shell, the setting's text must hold the uuid as a
    // whole quoted entry: "['x<uuid>']" does not count, and "@as []" is an empty list.
    const std::vector<Case> cases = {
        {"running", Shell(1), {}, true, FocusReporterState::kEnabled, "", true, ""},
        {"GNOME 43: initialized, not enabled",
         Shell(6),
         {},
         true,
         FocusReporterState::kDisabled,
         enable,
         true,
         ""},
        {"disabled", Shell(2), {}, true, FocusReporterState::kDisabled, enable, true, ""},
        {"every extension switched off",
         Shell(1, false),
         {},
         true,
         FocusReporterState::kDisabled,
         "gsettings set org.gnome.shell disable-user-extensions false && " + enable,
         true,
         ""},
        {"an error in the shell",
         Shell(3, true, "TypeError: x is undefined"),
         {},
         true,
         FocusReporterState::kFailed,
         "",
         false,
         "TypeError: x is undefined"},
        {"made for another shell",
         Shell(4),
         {},
         true,
         FocusReporterState::kFailed,
         "",
         false,
         "it was not made for this version of GNOME Shell"},
        {"installed after the shell started",
         GnomeShellAnswer{},
         {},
         true,
         FocusReporterState::kNotLoaded,
         enable,
         false,
         ""},
        {"not installed",
         GnomeShellAnswer{},
         {},
         false,
         FocusReporterState::kNotInstalled,
         enable,
         false,
         ""},
        {"no shell; the settings list it", std::nullopt, "['a@b', '" + uuid + "']\n", true,
         FocusReporterState::kEnabled, "", false, ""},
        {"no shell; a longer name only contains ours", std::nullopt, "['x" + uuid + "']\n", true,
         FocusReporterState::kDisabled, enable, false, ""},
        {"no shell; an empty list", std::nullopt, "@as []\n", true, FocusReporterState::kDisabled,
         enable, false, ""},
        {"neither shell nor settings", std::nullopt, std::nullopt, true,
         FocusReporterState::kUnknown, enable, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto status = platform::JudgeGnomeExtension(c.shell, c.enabledList, c.installed);
        EXPECT_EQ(status.state, c.state);
        // The id is the same in every case, whatever the inputs.
        EXPECT_EQ(status.extension, uuid);
        EXPECT_EQ(status.enableCommand, c.command);
        EXPECT_EQ(status.canEnable, c.canEnable);
        EXPECT_EQ(status.detail, c.detail);
    }
}

}  // namespace
}  // namespace keylume
