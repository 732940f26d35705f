/*
 * Keeps a set of named profiles, each a copy of the lighting, side-light and binding files, listed
 * in profiles/index.xml under the data folder together with the active profile, the one the user
 * chose, and any switch still under way. The active profile's files live in the data folder
 * itself; each other profile lives in its own folder under profiles/, and FilesOf picks between
 * the two. Open must run first: it reads the index, finishes an interrupted switch or builds a
 * fresh list. Each change edits memory, writes the index, and puts memory back when that write
 * fails. Export and Import turn a profile into one XML document and back, passing every file
 * through its store.
 */
#include "core/settings/ProfileSet.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <pugixml.hpp>

#include "core/settings/LedEffectStore.h"
#include "core/settings/RecordStore.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/SideLightStore.h"
#include "platform/AtomicFile.h"
#include "platform/DataFiles.h"
#include "platform/Trace.h"

namespace keylume {

namespace {

namespace fs = std::filesystem;

constexpr char kIndexName[] = "index.xml";
// Import refuses any document whose root is not this element or whose format attribute is not this
// number.
constexpr char kExportRoot[] = "keylume-profile";
constexpr int kExportFormat = 1;

// The files of one profile, and the element each has in an exported profile.
struct ProfileFile {
    std::string_view name;
    const char* section;
    // The element the part must hold in an imported profile; none for the bindings, which may
    // be empty.
    const char* required;
};
// This order is the order of the `contents` vectors in AddProfile and Import and of `activeNow` in
// SwitchFiles.
constexpr ProfileFile kProfileFiles[] = {{"ledeffect.xml", "lighting", "effect"},
                                         {"sidemodel.xml", "sidelight", "effect"},
                                         {"record.xml", "bindings", nullptr}};

// Collects pugixml's output in a std::string instead of a file or stream.
struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, std::size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only ASCII letters fold; every other byte must match exactly, so "Work" equals "WORK" but a
// non-ASCII capital never equals its small letter.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

// Decodes the next UTF-8 sequence at `i`; -1 for a malformed one.
long NextCodePoint(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4;
    // a continuation byte or 0xF8 and above gives 0 and is malformed.
    int length = b0 < 0x80           ? 1
                 : (b0 >> 5) == 0x6  ? 2
                 : (b0 >> 4) == 0xE  ? 3
                 : (b0 >> 3) == 0x1E ? 4
                                     : 0;
    // The length check also stops a truncated sequence at the end of the text from being read past
    // the end.
    if (length == 0 || i + static_cast<std::size_t>(length) > s.size())
        return -1;
    long cp = length == 1   ? b0
              : length == 2 ? (b0 & 0x1F)
              : length == 3 ? (b0 & 0x0F)
                            : (b0 & 0x07);
    for (int k = 1; k < length; ++k) {
        const unsigned char b = byte(i + static_cast<std::size_t>(k));
        if ((b >> 6) != 0x2)
            return -1;
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr long kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin rejects overlong forms, for example the two bytes C0 80 decode to 0, which is below
    // 0x80; values above U+10FFFF and UTF-16 surrogates are rejected too. `i` moves only on
    // success, and callers stop at -1.
    if (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    i += static_cast<std::size_t>(length);
    return cp;
}

// Control characters are C0, DEL and C1; line and paragraph separators break a line as well.
bool IsControl(long cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

// A path as UTF-8 text, whatever the system's own encoding of paths.
std::string PathText(const fs::path& path) {
    // u8string gives char8_t text, copied byte for byte into a plain string.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Folder names are the program's own: short, plain ASCII, the same on every system.
bool PlainFolderName(std::string_view name) {
    // Only ASCII letters, digits, '-' and '_', 1 to 32 of them, so "." and ".." and any separator
    // are refused and the folder stays directly inside profiles/.
    if (name.empty() || name.size() > 32)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

// No escaping: the name is shown between quotes as it is.
std::string Quoted(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

std::string WriteProblemText(const fs::path& path, const platform::WriteError& error) {
    return "could not write " + PathText(path) + ": " + error.text;
}

// The content a profile file has with the factory settings.
std::string FactoryContent(std::string_view file) {
    // Fresh stores set to their reset values; any other name is taken as record.xml and gets a
    // default-constructed RecordStore's text.
    if (file == "ledeffect.xml") {
        LedEffectStore store;
        store.ResetValues();
        return store.ToXml();
    }
    if (file == "sidemodel.xml") {
        SideLightStore store;
        store.ResetValues();
        return store.ToXml();
    }
    return RecordStore().ToXml();
}

// The bytes of `path`: true with `missing` set when there is no file; false with the reason when
// there is something that cannot be read.
bool ReadBytes(const fs::path& path, std::string& bytes, bool& missing, std::string& problem) {
    // The buffer is allocated with malloc through the callback and freed here whatever the status;
    // bytes are kept only when the whole file was read.
    platform::FileBytes read;
    std::string detail;
    const platform::ReadStatus status =
        platform::ReadWholeFile(path, settings_file::kMaxFileSize, &std::malloc, read, detail);
    if (read.data != nullptr && status == platform::ReadStatus::kRead)
        bytes.assign(static_cast<const char*>(read.data), read.size);
    std::free(read.data);
    missing = status == platform::ReadStatus::kMissing;
    // A missing file counts as success so callers can put the factory content in its place.
    if (status == platform::ReadStatus::kRead || missing)
        return true;
    problem = "could not read " + PathText(path) + (detail.empty() ? "" : ": " + detail);
    return false;
}

// Copies the profile file `from` over `to` atomically; a missing `from` stands for the factory
// settings. The bytes are copied as they are, so nothing of a file is lost on the way.
bool CopyProfileFile(const fs::path& from, const fs::path& to, std::string_view file,
                     std::string& problem) {
    std::string bytes;
    bool missing = false;
    if (!ReadBytes(from, bytes, missing, problem))
        return false;
    // A missing source still leaves a complete file at `to`, so the destination never keeps stale
    // content from another profile.
    if (missing)
        bytes = FactoryContent(file);
    platform::WriteError error;
    if (!platform::ReplaceFileAtomically(to, bytes, error)) {
        problem = WriteProblemText(to, error);
        return false;
    }
    return true;
}

// A profile file read through its store: what the program understands of it, written as the
// program writes it. False when the file holds no document the store takes.
bool Normalised(std::string_view file, std::string_view text, std::string& out) {
    // Parsing through the store and writing its ToXml drops anything the store does not keep, so
    // the result is exactly what the program understands.
    if (file == "ledeffect.xml") {
        LedEffectStore store;
        if (!store.LoadFromText(text))
            return false;
        out = store.ToXml();
    } else if (file == "sidemodel.xml") {
        SideLightStore store;
        if (!store.LoadFromText(text))
            return false;
        out = store.ToXml();
    } else {
        RecordStore store;
        if (!store.LoadFromText(text))
            return false;
        out = store.ToXml();
    }
    return true;
}

std::string ExecutableStem(std::string_view executable) {
    // ".exe" is stripped in any letter case, and only when something comes before it: "Game.EXE"
    // gives "Game", while ".exe" alone stays as it is.
    if (executable.size() > 4 && SameIgnoringCase(executable.substr(executable.size() - 4), ".exe"))
        executable.remove_suffix(4);
    return std::string(executable);
}

}  // namespace

std::string ProfileNameProblemText(ProfileNameProblem problem, std::string_view name) {
    switch (problem) {
        case ProfileNameProblem::kNone:
            return {};
        case ProfileNameProblem::kEmpty:
            return "a profile needs a name";
        case ProfileNameProblem::kTooLong:
            return "a profile name has at most " + std::to_string(kMaxProfileNameChars) +
                   " characters";
        case ProfileNameProblem::kSeparator:
            return "a profile name cannot hold / or \\";
        case ProfileNameProblem::kControl:
            return "a profile name cannot hold control characters";
        case ProfileNameProblem::kTaken:
            return "there is already a profile named " + Quoted(name) +
                   " (letter case does not count)";
        case ProfileNameProblem::kReserved:
            return "a profile cannot be named . or ..";
    }
    // Reached only for a value outside the enum, which gets no text.
    return {};
}

ProfileSet::ProfileSet(fs::path dataFolder) : data_(std::move(dataFolder)) {}

fs::path ProfileSet::ProfilesFolder() const {
    return data_ / "profiles";
}

fs::path ProfileSet::IndexPath() const {
    return ProfilesFolder() / kIndexName;
}

fs::path ProfileSet::FolderOf(std::size_t index) const {
    return ProfilesFolder() / folders_[index];
}

fs::path ProfileSet::FilesOf(std::size_t index) const {
    // For the active profile this is the data folder itself; its folder under profiles/ holds only
    // the copy saved when the program last switched away from it.
    return index == active_ ? data_ : FolderOf(index);
}

const std::vector<ProfileInfo>& ProfileSet::Profiles() const {
    return profiles_;
}

const std::string& ProfileSet::Active() const {
    static const std::string none;
    // An index out of range, for example before Open has listed any profile, gives a static empty
    // string instead.
    return active_ < profiles_.size() ? profiles_[active_].name : none;
}

const std::string& ProfileSet::Chosen() const {
    static const std::string none;
    return chosen_ < profiles_.size() ? profiles_[chosen_].name : none;
}

std::optional<std::size_t> ProfileSet::IndexOf(std::string_view name) const {
    for (std::size_t i = 0; i < profiles_.size(); ++i) {
        // Names compare with ASCII case folding, so "work" finds the profile "Work".
        if (SameIgnoringCase(profiles_[i].name, name))
            return i;
    }
    return std::nullopt;
}

const ProfileInfo* ProfileSet::Find(std::string_view name) const {
    const auto index = IndexOf(name);
    return index ? &profiles_[*index] : nullptr;
}

ProfileNameProblem ProfileSet::CheckName(std::string_view name, std::string_view renaming) const {
    // An empty or all-space name is empty; spaces around other names are kept as part of the name.
    if (name.find_first_not_of(' ') == std::string_view::npos)
        return ProfileNameProblem::kEmpty;
    std::size_t chars = 0;
    // Characters are code points, not bytes: "café" is 5 bytes but 4 characters. Malformed UTF-8
    // is reported as a control character.
    for (std::size_t i = 0; i < name.size();) {
        const long cp = NextCodePoint(name, i);
        if (cp < 0 || IsControl(cp))
            return ProfileNameProblem::kControl;
        if (cp == '/' || cp == '\\')
            return ProfileNameProblem::kSeparator;
        ++chars;
    }
    if (chars > kMaxProfileNameChars)
        return ProfileNameProblem::kTooLong;
    // Compared exactly, so " ." with a leading space is not reserved.
    if (name == "." || name == "..")
        return ProfileNameProblem::kReserved;
    // A clash is allowed only with the profile being renamed, so renaming "work" to "Work" passes
    // because the name found is `renaming` itself.
    if (const auto index = IndexOf(name);
        index && !(!renaming.empty() && SameIgnoringCase(profiles_[*index].name, renaming)))
        return ProfileNameProblem::kTaken;
    return ProfileNameProblem::kNone;
}

std::string ProfileSet::NewFolderName() const {
    // The first "pN" that is neither listed nor present on disk; when exists fails for an n, that
    // n is skipped too.
    for (std::size_t n = 1;; ++n) {
        std::string folder = "p" + std::to_string(n);
        const bool listed = std::find(folders_.begin(), folders_.end(), folder) != folders_.end();
        std::error_code ec;
        if (!listed && !fs::exists(ProfilesFolder() / folder, ec) && !ec)
            return folder;
    }
}

std::string ProfileSet::IndexXml(const std::string& switchingTo) const {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = doc.append_child("profiles");
    // Profiles are referenced by folder name, not profile name, so a rename never touches these
    // attributes; active_ and chosen_ must index folders_, which needs a non-empty list.
    root.append_attribute("active") = folders_[active_].c_str();
    root.append_attribute("chosen") = folders_[chosen_].c_str();
    // Present only between steps 2 and 4 of SwitchFiles, or when the final index write failed.
    if (!switchingTo.empty())
        root.append_attribute("switching") = switchingTo.c_str();
    for (std::size_t i = 0; i < profiles_.size(); ++i) {
        pugi::xml_node profile = root.append_child("profile");
        profile.append_attribute("folder") = folders_[i].c_str();
        profile.append_attribute("name") = profiles_[i].name.c_str();
        for (const std::string& app : profiles_[i].apps)
            profile.append_child("app").append_attribute("name") = app.c_str();
    }
    StringWriter writer;
    doc.save(writer, "\t", pugi::format_default, pugi::encoding_utf8);
    return writer.text;
}

bool ProfileSet::WriteIndex(const std::string& switchingTo, std::string& problem) {
    std::error_code ec;
    // profiles/ is created first because a fresh data folder has none.
    fs::create_directories(ProfilesFolder(), ec);
    if (ec) {
        problem = "could not make the folder " + PathText(ProfilesFolder()) + ": " + ec.message();
        return false;
    }
    platform::WriteError error;
    // The index is replaced atomically, so a reader finds the old list or the new one, never part
    // of each.
    if (!platform::ReplaceFileAtomically(IndexPath(), IndexXml(switchingTo), error)) {
        problem = WriteProblemText(IndexPath(), error);
        return false;
    }
    return true;
}

bool ProfileSet::ReadIndex(std::string& switchingTo, bool& present) {
    std::error_code ec;
    // Anything at the path, a symlink included, counts as present; Open uses this to tell a first
    // start from an index that could not be used.
    present = fs::symlink_status(IndexPath(), ec).type() != fs::file_type::not_found;
    pugi::xml_document doc;
    const settings_file::LoadResult result =
        settings_file::LoadFile(doc, IndexPath(), pugi::encoding_utf8);
    if (!result.parsed)
        return false;
    const pugi::xml_node root = doc.child("profiles");
    std::vector<ProfileInfo> profiles;
    std::vector<std::string> folders;
    // Without a "profiles" root nothing is sound; child elements of other names are skipped.
    bool sound = root;
    settings_file::ForEachElement(root, [&](const pugi::xml_node& node) {
        if (!settings_file::SameName(node.name(), "profile"))
            return true;
        ProfileInfo info;
        info.name = node.attribute("name").value();
        std::string folder = node.attribute("folder").value();
        // A folder is one plain name inside profiles/, nothing that leads elsewhere.
        const bool folderSafe = PlainFolderName(folder);
        const bool nameTaken = std::any_of(profiles.begin(), profiles.end(), [&](const auto& p) {
            return SameIgnoringCase(p.name, info.name);
        });
        const bool folderTaken = std::find(folders.begin(), folders.end(), folder) != folders.end();
        // One bad entry makes the whole index unusable rather than being dropped alone; two
        // profiles named "Work" and "work", or two sharing one folder, reject it.
        if (!folderSafe || nameTaken || folderTaken || info.name.empty()) {
            sound = false;
            return false;
        }
        settings_file::ForEachElement(node, [&](const pugi::xml_node& app) {
            std::string name = app.attribute("name").value();
            // Empty application names are dropped.
            if (!name.empty())
                info.apps.push_back(std::move(name));
            return true;
        });
        profiles.push_back(std::move(info));
        folders.push_back(std::move(folder));
        return true;
    });
    // Maps an attribute's folder name to its position in the list; a missing attribute or an
    // unknown folder gives nothing.
    const auto at = [&](const char* attribute) -> std::optional<std::size_t> {
        const std::string folder = root.attribute(attribute).value();
        const auto it = std::find(folders.begin(), folders.end(), folder);
        if (it == folders.end())
            return std::nullopt;
        return static_cast<std::size_t>(it - folders.begin());
    };
    const auto active = at("active");
    const auto chosen = at("chosen");
    const auto switching = at("switching");
    // Only "active" must name a listed folder: "chosen" falls back to the active profile, and an
    // unknown "switching" is ignored.
    if (!sound || profiles.empty() || !active) {
        // Well-formed, but not an index this program can use: keep it for the user.
        platform::WriteError error;
        fs::path movedTo;
        // The move is traced only when it worked; either way false makes Open build a fresh list.
        if (platform::MoveAside(IndexPath(), movedTo, error))
            platform::Trace::Write("profile", "moved the unusable index to " + PathText(movedTo));
        return false;
    }
    // Members are replaced only once the whole index has passed, so a failed read leaves them as
    // Open cleared them.
    profiles_ = std::move(profiles);
    folders_ = std::move(folders);
    active_ = *active;
    chosen_ = chosen.value_or(*active);
    switchingTo = switching ? folders_[*switching] : std::string();
    return true;
}

bool ProfileSet::Open(std::string_view firstName, std::string& problem) {
    // Every earlier list is discarded, so calling Open again starts over from the disk.
    problem.clear();
    profiles_.clear();
    folders_.clear();
    active_ = chosen_ = 0;
    finishedSwitch_ = false;

    std::string switchingTo;
    bool present = false;
    if (ReadIndex(switchingTo, present)) {
        for (const std::string& folder : folders_) {
            const std::string_view names[] = {kProfileFiles[0].name, kProfileFiles[1].name,
                                              kProfileFiles[2].name};
            platform::RemoveStrayTemporaryFiles(ProfilesFolder() / folder, names);
        }
        const std::string_view index[] = {kIndexName};
        platform::RemoveStrayTemporaryFiles(ProfilesFolder(), index);
        if (switchingTo.empty())
            return true;
        // A switch was under way: the profile it left is whole in its folder, and the data
        // folder is completed with the files of the one it went to.
        const auto to = std::find(folders_.begin(), folders_.end(), switchingTo) - folders_.begin();
        platform::Trace::Write("profile", "finishing the switch to " + profiles_[to].name);
        for (const ProfileFile& file : kProfileFiles) {
            // A failed copy returns with the index still naming the switch, so the next Open tries
            // the same completion again.
            if (!CopyProfileFile(FolderOf(to) / file.name, data_ / file.name, file.name, problem))
                return false;
        }
        active_ = static_cast<std::size_t>(to);
        finishedSwitch_ = true;
        // finishedSwitch_ tells the caller that the data folder now holds another profile's files;
        // the index is rewritten without "switching".
        return WriteIndex({}, problem);
    }

    // No index, or one that could not be used: the data folder's files become the first profile,
    // and profile folders that are there are kept as profiles of their own.
    profiles_.push_back({std::string(firstName), {}});
    // Its folder is chosen only after the scan below, so NewFolderName avoids every folder found
    // there.
    folders_.push_back({});
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(ProfilesFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        const std::string name = PathText(it->path().filename());
        // Only plainly named real directories count; symlinks and entries whose type cannot be
        // read are skipped.
        if (PlainFolderName(name) && it->is_directory(typeError) && !it->is_symlink(typeError))
            found.push_back(name);
    }
    // Sorting gives the same profile order on every start, whatever order the directory lists them
    // in.
    std::sort(found.begin(), found.end());
    for (const std::string& folder : found) {
        std::string name = folder;
        // A folder name that clashes gets " (2)", " (3)" and so on: folders "P1" and "p1" sort
        // with "P1" first, so "p1" becomes "p1 (2)".
        for (int n = 2; CheckName(name) != ProfileNameProblem::kNone; ++n)
            name = folder + " (" + std::to_string(n) + ")";
        profiles_.push_back({name, {}});
        folders_.push_back(folder);
    }
    folders_[0] = NewFolderName();
    // The index is written with the first change: until then the data folder stays as an older
    // copy of the program left it.
    if (present) {
        problem = "the list of profiles could not be read; it was kept aside and made again";
        return false;
    }
    return true;
}

bool ProfileSet::Create(const std::string& name, const std::optional<std::string>& copyOf,
                        std::string& problem) {
    if (const auto why = CheckName(name); why != ProfileNameProblem::kNone) {
        problem = ProfileNameProblemText(why, name);
        return false;
    }
    std::optional<std::size_t> source;
    if (copyOf) {
        source = IndexOf(*copyOf);
        if (!source) {
            problem = "there is no profile named " + Quoted(*copyOf);
            return false;
        }
    }
    std::vector<std::string> contents;
    for (const ProfileFile& file : kProfileFiles) {
        std::string bytes;
        // Starting as missing gives factory content for each of the three files when no source was
        // named.
        bool missing = true;
        if (source && !ReadBytes(FilesOf(*source) / file.name, bytes, missing, problem))
            return false;
        contents.push_back(missing ? FactoryContent(file.name) : std::move(bytes));
    }
    return AddProfile(name, contents, problem);
}

bool ProfileSet::AddProfile(const std::string& name, const std::vector<std::string>& contents,
                            std::string& problem) {
    // The folder and its files are written before the index lists them, so an interruption leaves
    // at most an unlisted folder.
    const std::string folder = NewFolderName();
    const fs::path path = ProfilesFolder() / folder;
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) {
        problem = "could not make the folder " + PathText(path) + ": " + ec.message();
        return false;
    }
    // The undo removes only the three profile files and then the folder, ignoring errors; it runs
    // on a write failure and when the index write fails.
    const auto undo = [&] {
        for (const ProfileFile& file : kProfileFiles)
            fs::remove(path / file.name, ec);
        fs::remove(path, ec);
    };
    // contents[i] is written as kProfileFiles[i], so callers pass the texts in that order.
    for (std::size_t i = 0; i < contents.size(); ++i) {
        platform::WriteError error;
        const fs::path to = path / kProfileFiles[i].name;
        if (!platform::ReplaceFileAtomically(to, contents[i], error)) {
            problem = WriteProblemText(to, error);
            undo();
            return false;
        }
    }
    profiles_.push_back({name, {}});
    folders_.push_back(folder);
    if (!WriteIndex({}, problem)) {
        profiles_.pop_back();
        folders_.pop_back();
        undo();
        return false;
    }
    return true;
}

bool ProfileSet::Rename(const std::string& from, const std::string& to, std::string& problem) {
    const auto index = IndexOf(from);
    if (!index) {
        problem = "there is no profile named " + Quoted(from);
        return false;
    }
    // Passing the current name lets a rename change only letter case.
    if (const auto why = CheckName(to, profiles_[*index].name); why != ProfileNameProblem::kNone) {
        problem = ProfileNameProblemText(why, to);
        return false;
    }
    const std::string before = profiles_[*index].name;
    // Only the name changes; the folder stays, so no files move.
    profiles_[*index].name = to;
    if (!WriteIndex({}, problem)) {
        profiles_[*index].name = before;
        return false;
    }
    return true;
}

bool ProfileSet::Remove(const std::string& name, std::string& problem) {
    const auto index = IndexOf(name);
    if (!index) {
        problem = "there is no profile named " + Quoted(name);
        return false;
    }
    if (profiles_.size() == 1) {
        problem = "the last profile cannot be deleted";
        return false;
    }
    if (*index == active_) {
        problem = "the profile in use cannot be deleted; switch to another one first";
        return false;
    }
    // Full copies of the state, put back if the index cannot be written.
    const std::vector<ProfileInfo> profiles = profiles_;
    const std::vector<std::string> folders = folders_;
    const std::size_t active = active_;
    const std::size_t chosen = chosen_;
    const fs::path folder = FolderOf(*index);
    // A chosen index equal to the removed one takes active_'s value; one above it drops by one, so
    // with active 0 and chosen 2, removing 1 leaves chosen 1.
    const auto shift = [&](std::size_t& i) {
        if (i == *index)
            i = active_;
        else if (i > *index)
            --i;
    };
    shift(chosen_);
    if (active_ > *index)
        --active_;
    profiles_.erase(profiles_.begin() + static_cast<std::ptrdiff_t>(*index));
    folders_.erase(folders_.begin() + static_cast<std::ptrdiff_t>(*index));
    // The index is written before any file is removed, so a failed write leaves memory and disk as
    // they were.
    if (!WriteIndex({}, problem)) {
        profiles_ = profiles;
        folders_ = folders;
        active_ = active;
        chosen_ = chosen;
        return false;
    }
    // Only the profile's own files go; anything else the user put in its folder stays there.
    std::error_code ec;
    // Errors are ignored; removing the folder fails while it still holds anything else, which
    // keeps the user's own files.
    for (const ProfileFile& file : kProfileFiles)
        fs::remove(folder / file.name, ec);
    fs::remove(folder, ec);
    return true;
}

bool ProfileSet::SetApps(const std::string& name, std::vector<std::string> apps,
                         std::string& problem) {
    const auto index = IndexOf(name);
    if (!index) {
        problem = "there is no profile named " + Quoted(name);
        return false;
    }
    std::vector<std::string> kept;
    for (std::string& app : apps) {
        // Spaces and tabs at both ends are trimmed, and blank entries are skipped.
        const auto first = app.find_first_not_of(" \t");
        const auto last = app.find_last_not_of(" \t");
        if (first == std::string::npos)
            continue;
        app = app.substr(first, last - first + 1);
        for (std::size_t i = 0; i < app.size();) {
            const long cp = NextCodePoint(app, i);
            if (cp < 0 || IsControl(cp)) {
                problem = "an application name cannot hold control characters";
                return false;
            }
        }
        // The limit counts bytes after trimming, not characters.
        if (app.size() > 256) {
            problem = "an application name has at most 256 bytes";
            return false;
        }
        // Duplicates by ASCII case are dropped and the first spelling stays: "Game" then "game"
        // keeps "Game".
        if (std::none_of(kept.begin(), kept.end(),
                         [&](const std::string& k) { return SameIgnoringCase(k, app); }))
            kept.push_back(std::move(app));
    }
    // The old list is held aside and restored if the index cannot be written.
    std::vector<std::string> before = std::move(profiles_[*index].apps);
    profiles_[*index].apps = std::move(kept);
    if (!WriteIndex({}, problem)) {
        profiles_[*index].apps = std::move(before);
        return false;
    }
    return true;
}

fs::path ProfileSet::FilesOf(std::string_view name) const {
    const auto index = IndexOf(name);
    // An unknown name gives an empty path.
    return index ? FilesOf(*index) : fs::path();
}

bool ProfileSet::SwitchFiles(const std::string& to, ProfileSwitchCause cause, std::string& problem,
                             const std::vector<std::string>* activeNow) {
    const auto target = IndexOf(to);
    if (!target) {
        problem = "there is no profile named " + Quoted(to);
        return false;
    }
    const std::size_t chosenBefore = chosen_;
    // A switch caused by the foreground application leaves chosen_ alone, so the user's own pick
    // is remembered; any other cause makes the target the chosen profile.
    if (cause != ProfileSwitchCause::kApplication)
        chosen_ = *target;
    // Already active: no files move, and the index is written only when chosen_ changed.
    if (*target == active_) {
        if (chosen_ == chosenBefore)
            return true;
        if (!WriteIndex({}, problem)) {
            chosen_ = chosenBefore;
            return false;
        }
        return true;
    }
    const std::size_t from = active_;
    // 1. The profile in use is saved whole in its folder; the index still names it active, so
    //    a kill here leaves it active with its files in the data folder.
    std::error_code ec;
    // An error here is not checked on its own; it shows as a failure of the writes below.
    fs::create_directories(FolderOf(from), ec);
    for (std::size_t i = 0; i < std::size(kProfileFiles); ++i) {
        const ProfileFile& file = kProfileFiles[i];
        bool copied;
        // activeNow gives the active profile's current texts in kProfileFiles order and is written
        // instead of the data folder's files; positions past its size fall back to copying from
        // the data folder.
        if (activeNow != nullptr && i < activeNow->size()) {
            platform::WriteError error;
            copied =
                platform::ReplaceFileAtomically(FolderOf(from) / file.name, (*activeNow)[i], error);
            if (!copied)
                problem = WriteProblemText(FolderOf(from) / file.name, error);
        } else {
            copied =
                CopyProfileFile(data_ / file.name, FolderOf(from) / file.name, file.name, problem);
        }
        if (!copied) {
            chosen_ = chosenBefore;
            return false;
        }
    }
    // 2. From here on the folder is the old profile's copy, and a kill is finished by Open.
    if (!WriteIndex(folders_[*target], problem)) {
        chosen_ = chosenBefore;
        return false;
    }
    // 3. The new profile's files go into the data folder.
    for (const ProfileFile& file : kProfileFiles) {
        if (!CopyProfileFile(FolderOf(*target) / file.name, data_ / file.name, file.name,
                             problem)) {
            // Back to the profile it left, whose files are whole in its folder.
            std::string ignored;
            for (const ProfileFile& back : kProfileFiles)
                CopyProfileFile(FolderOf(from) / back.name, data_ / back.name, back.name, ignored);
            chosen_ = chosenBefore;
            WriteIndex({}, ignored);
            return false;
        }
    }
    // 4. The new profile is the active one.
    active_ = *target;
    if (!WriteIndex({}, problem)) {
        // The index still says the switch is under way: the next Open finishes it, so the files
        // in the data folder are the new profile's in any case.
        platform::Trace::Write("profile", "the switch is left for the next start: " + problem);
        // The problem is traced and cleared, and the switch counts as done.
        problem.clear();
    }
    return true;
}

std::string ProfileSet::NextAfterActive() const {
    if (profiles_.empty())
        return {};
    // Wraps round: with three profiles and the third active it gives the first; with one profile
    // it gives that profile.
    return profiles_[(active_ + 1) % profiles_.size()].name;
}

bool ProfileSet::Export(const std::string& name, std::string& exported,
                        std::string& problem) const {
    const auto index = IndexOf(name);
    if (!index) {
        problem = "there is no profile named " + Quoted(name);
        return false;
    }
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = doc.append_child(kExportRoot);
    root.append_attribute("format") = kExportFormat;
    root.append_attribute("name") = profiles_[*index].name.c_str();
    for (const ProfileFile& file : kProfileFiles) {
        std::string bytes;
        bool missing = false;
        if (!ReadBytes(FilesOf(*index) / file.name, bytes, missing, problem))
            return false;
        std::string normal;
        // A missing file is exported with its factory content, so every section always has
        // something.
        if (missing)
            normal = FactoryContent(file.name);
        else if (!Normalised(file.name, bytes, normal)) {
            problem = PathText(FilesOf(*index) / file.name) + " cannot be read";
            return false;
        }
        pugi::xml_document part;
        // The text is the store's own output, so the parse result is not checked.
        part.load_buffer(normal.data(), normal.size(), pugi::parse_default, pugi::encoding_utf8);
        pugi::xml_node section = root.append_child(file.section);
        // Only elements are copied, so the part's declaration and any comments or text around them
        // are left out.
        for (pugi::xml_node child = part.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_element)
                section.append_copy(child);
        }
    }
    StringWriter writer;
    doc.save(writer, "\t", pugi::format_default, pugi::encoding_utf8);
    exported = std::move(writer.text);
    return true;
}

bool ProfileSet::Import(std::string_view content, const std::optional<std::string>& name,
                        std::string& added, std::string& problem) {
    // Checked before parsing; the size is shown in whole megabytes, so were the limit 4194304
    // bytes the text would say 4.
    if (content.size() > kMaxImportBytes) {
        problem = "the file is larger than a profile can be (" +
                  std::to_string(kMaxImportBytes >> 20) + " MB)";
        return false;
    }
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(content.data(), content.size(), pugi::parse_default | pugi::parse_doctype,
                        pugi::encoding_utf8);
    if (!parsed) {
        problem = std::string("the file is damaged: ") + parsed.description() + " at byte " +
                  std::to_string(parsed.offset);
        return false;
    }
    const pugi::xml_node root = doc.document_element();
    // A document type could declare entities: an exported profile has none.
    const bool doctype = doc.find_child(
        [](const pugi::xml_node& node) { return node.type() == pugi::node_doctype; });
    if (!root || doctype || !settings_file::SameName(root.name(), kExportRoot) ||
        settings_file::CountElements(doc) != 1) {
        problem = "the file is not a Keylume profile";
        return false;
    }
    // A missing or non-numeric format reads as 0 and is refused.
    if (root.attribute("format").as_int(0) != kExportFormat) {
        problem = "the file is a profile of a format this version does not know";
        return false;
    }
    std::vector<std::string> contents;
    for (const ProfileFile& file : kProfileFiles) {
        pugi::xml_node section;
        int count = 0;
        // Each section must appear exactly once among the root's child elements; two "lighting"
        // elements are refused like none.
        settings_file::ForEachElement(root, [&](const pugi::xml_node& node) {
            if (settings_file::SameName(node.name(), file.section)) {
                section = node;
                ++count;
            }
            return true;
        });
        if (count != 1) {
            problem = std::string("the file has ") + (count == 0 ? "no" : "more than one") + " " +
                      file.section + " part";
            return false;
        }
        // Lighting and side-light parts must hold an "effect" element; the bindings part may be
        // empty.
        if (file.required != nullptr && !section.child(file.required)) {
            problem = std::string("the ") + file.section + " part of the file is empty";
            return false;
        }
        // With a declaration, a part without elements (no bindings) reads as an empty file.
        StringWriter text;
        text.text = "<?xml version=\"1.0\"?>\n";
        for (pugi::xml_node child = section.first_child(); child; child = child.next_sibling())
            child.print(text, "", pugi::format_raw, pugi::encoding_utf8);
        std::string normal;
        // Passing each part through its store keeps only what the program understands, written as
        // it writes it.
        if (!Normalised(file.name, text.text, normal)) {
            problem = std::string("the ") + file.section + " part of the file is damaged";
            return false;
        }
        contents.push_back(std::move(normal));
    }
    // An explicit name wins over the one stored in the file; either must pass the same checks as a
    // new profile.
    const std::string wanted = name ? *name : std::string(root.attribute("name").value());
    if (const auto why = CheckName(wanted); why != ProfileNameProblem::kNone) {
        problem = ProfileNameProblemText(why, wanted);
        if (!name)
            problem += "; give the profile another name";
        return false;
    }
    if (!AddProfile(wanted, contents, problem))
        return false;
    added = wanted;
    return true;
}

std::optional<std::string> ProfileSet::Match(const platform::ForegroundApp& app) const {
    // The stem lets a rule with or without ".exe" match an executable with or without it.
    const std::string stem = ExecutableStem(app.executable);
    // Profiles are tried in list order and the first match wins, so an earlier profile takes
    // precedence where rules overlap.
    for (const ProfileInfo& profile : profiles_) {
        for (const std::string& rule : profile.apps) {
            if (rule.empty())
                continue;
            for (const std::string* field :
                 {&app.appId, &app.windowClass, &app.instance, &app.executable, &stem}) {
                if (!field->empty() && SameIgnoringCase(*field, rule))
                    return profile.name;
            }
            // The rule's own stem is compared too, so the rule "game.exe" matches an executable
            // reported as "Game".
            if (!stem.empty() && SameIgnoringCase(stem, ExecutableStem(rule)))
                return profile.name;
        }
    }
    return std::nullopt;
}

}  // namespace keylume
