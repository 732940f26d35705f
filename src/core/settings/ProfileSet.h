#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ForegroundApps.h"

namespace keylume {

// One profile as the index lists it.
struct ProfileInfo {
    std::string name;               // UTF-8, as the user typed it
    std::vector<std::string> apps;  // application names that bring it to the front
};

// Why a profile name cannot be used; kNone when it can.
enum class ProfileNameProblem {
    kNone,
    kEmpty,      // empty, or only spaces
    kTooLong,    // more than kMaxProfileNameChars characters
    kSeparator,  // holds '/' or '\\'
    kControl,    // holds a control character, or is not UTF-8
    kTaken,      // another profile has this name, also when only letter case differs
    kReserved,   // "." or ".."
};
inline constexpr std::size_t kMaxProfileNameChars = 40;

// The reason of `problem` in words, for a message ("a profile name cannot hold / or \\").
std::string ProfileNameProblemText(ProfileNameProblem problem, std::string_view name);

// The largest file Import reads.
inline constexpr std::size_t kMaxImportBytes = std::size_t{8} << 20;

// The name of the first profile, made from the files a user had before there were profiles.
inline constexpr std::string_view kFirstProfileNameEn = "Profile 1";
inline constexpr std::string_view kFirstProfileNameZh = "配置 1";

// How a switch came about. Every cause but kApplication makes the new profile the one the user
// chose; kApplication leaves that choice as it was, so it comes back when no rule matches.
enum class ProfileSwitchCause { kUser, kKey, kCommand, kTray, kApplication };

// The profiles of one data folder.
//
// The data folder keeps its four settings files, and the three that belong to a profile
// (ledeffect.xml, sidemodel.xml, record.xml) are always the active profile's: older copies of the
// program and keylumectl find the settings in use where they always were. The macro library
// (macro.xml) is shared by all profiles. The other profiles live in "profiles/<folder>/" with
// their own three files; "profiles/index.xml" lists every profile in order with its name, folder
// and application rules, the active one and the one the user chose last.
//
// A switch first copies the active profile's files into its folder, then records in the index
// that a switch is under way, then copies the new profile's files into the data folder and then
// names the new profile active; Open() finishes a switch that a killed process left under way, so
// every profile stays whole and the data folder is the one before or after.
//
// Threads: one owner thread (the session's).
class ProfileSet {
  public:
    explicit ProfileSet(std::filesystem::path dataFolder);

    // Reads the index, or makes "Profile 1" (`firstName`) of the files in the data folder when
    // there is none; finishes an interrupted switch. False with `problem` in words when the index
    // is damaged (it is moved aside as any unreadable settings file and a new one made from the
    // data folder's files and the profile folders found).
    bool Open(std::string_view firstName, std::string& problem);
    // Whether the last Open finished an interrupted switch (the data folder's files changed).
    bool FinishedSwitch() const { return finishedSwitch_; }

    const std::vector<ProfileInfo>& Profiles() const;
    // The profile whose files are in the data folder.
    const std::string& Active() const;
    // The profile the user chose last (by the box, the tray, a key or a command).
    const std::string& Chosen() const;
    // The profile with `name` (letter case ignored); null when there is none.
    const ProfileInfo* Find(std::string_view name) const;

    // Whether `name` can name a profile; `renaming` is the profile being renamed, which may keep
    // its own name in another letter case.
    ProfileNameProblem CheckName(std::string_view name, std::string_view renaming = {}) const;

    // Each of these changes nothing and says why in `problem` (in words) when it fails.
    // A new profile: a copy of `copyOf` when given, else the factory settings and no bindings.
    bool Create(const std::string& name, const std::optional<std::string>& copyOf,
                std::string& problem);
    bool Rename(const std::string& from, const std::string& to, std::string& problem);
    // The last profile cannot be removed, nor the active one: the caller switches to another
    // one first.
    bool Remove(const std::string& name, std::string& problem);
    bool SetApps(const std::string& name, std::vector<std::string> apps, std::string& problem);

    // The files of the switch (see above). The caller has saved what the stores hold and
    // reloads them from the data folder afterwards; or it gives `activeNow`, the content of the
    // active profile's ledeffect.xml, sidemodel.xml and record.xml as it holds them, which goes
    // into the profile's folder in place of the data folder's files.
    bool SwitchFiles(const std::string& to, ProfileSwitchCause cause, std::string& problem,
                     const std::vector<std::string>* activeNow = nullptr);
    // The folder that holds the files of the profile `name` now: the data folder for the active
    // one, else its folder under profiles/. Empty when there is no such profile.
    std::filesystem::path FilesOf(std::string_view name) const;
    // The profile after the active one in the list's order, round to the first.
    std::string NextAfterActive() const;

    // One file holding everything of a profile (its lighting, side light and bindings with
    // their macro events); `exported` gets its content.
    bool Export(const std::string& name, std::string& exported, std::string& problem) const;
    // Adds the profile that `content` holds, under `name` when given, else under the name it
    // carries. A damaged, foreign or hostile file adds nothing and `problem` says why. `added`
    // gets the name it was added under.
    bool Import(std::string_view content, const std::optional<std::string>& name,
                std::string& added, std::string& problem);

    // The first profile whose application names match `app` (letter case ignored; app id,
    // window class, instance or program file name); nullopt when none does.
    std::optional<std::string> Match(const platform::ForegroundApp& app) const;

    const std::filesystem::path& DataFolder() const { return data_; }

  private:
    std::filesystem::path ProfilesFolder() const;
    std::filesystem::path IndexPath() const;
    std::filesystem::path FolderOf(std::size_t index) const;
    // Where the files of the profile are now: the data folder for the active one.
    std::filesystem::path FilesOf(std::size_t index) const;
    std::optional<std::size_t> IndexOf(std::string_view name) const;
    std::string NewFolderName() const;
    std::string IndexXml(const std::string& switchingTo) const;
    bool WriteIndex(const std::string& switchingTo, std::string& problem);
    bool ReadIndex(std::string& switchingTo, bool& present);
    bool AddProfile(const std::string& name, const std::vector<std::string>& contents,
                    std::string& problem);

    std::filesystem::path data_;
    std::vector<ProfileInfo> profiles_;
    // The folder under profiles/ of each profile, in the order of profiles_.
    std::vector<std::string> folders_;
    std::size_t active_ = 0;
    std::size_t chosen_ = 0;
    bool finishedSwitch_ = false;
};

}  // namespace keylume
