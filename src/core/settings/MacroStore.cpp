/*
 * Reads and writes the macro library and the key-function editor's choices as XML. Load and
 * LoadFromText parse a document and pass it to Finish, which rebuilds the groups from the "macro"
 * element and, only when a "config" element exists, overwrites the choice fields. ToXml writes the
 * same data back, and Save hands that text to settings_file::Write with the path the last Load
 * remembered. The group edits change the vector first and then save at once, without looking at
 * the save's result.
 */
#include "core/settings/MacroStore.h"

#include <cwchar>

#include "core/settings/NumberText.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/XmlOut.h"

namespace keylume {

namespace {

using settings_file::ForEachElement;
using settings_text::UnsignedDecimal;

// Every number of this file is read as unsigned decimal text: "-1" wraps back to -1 in an int,
// and a 0x prefix reads as 0.
int ConfigValue(const pugi::xml_node& config, const char* name) {
    return static_cast<int>(UnsignedDecimal(config.attribute(name).value()));
}

}  // namespace

// The path is stored before reading, so a later Save targets it even when this read fails;
// leaveFile_ from the load result is passed to every later Write.
bool MacroStore::Load(const std::filesystem::path& path) {
    path_ = path;
    pugi::xml_document doc;
    settings_file::LoadResult result = settings_file::LoadFile(doc, path, pugi::encoding_utf8);
    leaveFile_ = result.leaveFile;
    return Finish(result.parsed, doc);
}

bool MacroStore::LoadFromText(std::string_view xml) {
    pugi::xml_document doc;
    bool parsed = settings_file::LoadBuffer(doc, xml.data(), xml.size(), pugi::encoding_utf8);
    return Finish(parsed, doc);
}

bool MacroStore::Finish(bool parsed, const pugi::xml_document& doc) {
    // A document that did not parse changes nothing: the groups and choices keep what they held.
    if (!parsed)
        return false;

    // Groups are rebuilt in document order from every child element of "macro", whatever its name;
    // item elements inside a group are likewise taken by position, not by name.
    groups.clear();
    ForEachElement(doc.child("macro"), [&](const pugi::xml_node& groupNode) {
        MacroGroup g;
        g.items.reserve(settings_file::CountElements(groupNode));
        ForEachElement(groupNode, [&](const pugi::xml_node& itemNode) {
            static constexpr const char* kNames[] = {"code", "state", "delay", "name"};
            // The four indices below follow the order of kNames, so values[0] is code and
            // values[3] is name.
            auto values = settings_file::Values(itemNode, kNames);
            g.items.push_back({UnsignedDecimal(values[0]), UnsignedDecimal(values[1]),
                               UnsignedDecimal(values[2]), settings_file::Wide(values[3])});
            return true;
        });
        g.name = settings_file::Wide(groupNode.attribute("name").value());
        groups.push_back(std::move(g));
        return true;
    });

    // Without a "config" element every choice keeps its previous value; playData is never read
    // from the file.
    if (pugi::xml_node config = doc.child("config")) {
        play = ConfigValue(config, "play");
        type = ConfigValue(config, "type");
        repeat = ConfigValue(config, "repeat");
        delay = ConfigValue(config, "delay");
        mode = ConfigValue(config, "mode");
        media = ConfigValue(config, "media");
        function = ConfigValue(config, "function");
        group = ConfigValue(config, "group");
        skcode = ConfigValue(config, "skcode");
    }
    return true;
}

std::string MacroStore::ToXml() const {
    // Each group and each item counts one unit, so two groups with 3 and 5 items give 10 units and
    // 256 + 10 * 72 = 976 is passed to XmlOut.
    std::size_t items = 0;
    for (const MacroGroup& g : groups)
        items += g.items.size() + 1;
    XmlOut out(256 + items * 72);
    // The attribute order differs from the order Finish reads them in, which does not matter
    // because reading looks each attribute up by name.
    out.Open("config");
    out.Attribute("type", type);
    out.Attribute("repeat", repeat);
    out.Attribute("mode", mode);
    out.Attribute("delay", delay);
    out.Attribute("media", media);
    out.Attribute("function", function);
    out.Attribute("group", group);
    out.Attribute("skcode", skcode);
    out.Attribute("play", play);
    out.Close();

    out.Open("macro");
    for (const MacroGroup& g : groups) {
        out.Open("group");
        out.Attribute("name", g.name);
        for (const MacroItem& item : g.items) {
            out.Open("item");
            out.Attribute("code", item.code);
            out.Attribute("state", item.state);
            out.Attribute("delay", item.delay);
            out.Attribute("name", item.name);
            out.Close();
        }
        out.Close();
    }
    out.Close();
    return out.Take();
}

bool MacroStore::Save(platform::WriteError* error) const {
    // leaveFile_ from the last Load goes along with the text, so a file that LoadFile could not
    // move aside is not overwritten.
    return settings_file::Write(path_, ToXml(), leaveFile_, error);
}

void MacroStore::AddGroup() {
    // The search starts at the group count and rises until no group has the name; with groups
    // "Group 0" and "Group 2" the count is 2, that name is taken, and "Group 3" is added. Names
    // are compared exactly, letter case included.
    for (std::size_t n = groups.size();; ++n) {
        wchar_t buffer[100];
        std::swprintf(buffer, 100, L"Group %zu", n);
        std::wstring name(buffer);
        bool taken = false;
        for (const MacroGroup& g : groups) {
            if (g.name == name) {
                taken = true;
                break;
            }
        }
        if (!taken) {
            groups.push_back(MacroGroup{std::move(name), {}});
            break;
        }
    }
    Save();
}

void MacroStore::DeleteGroup(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= groups.size())
        return;
    groups.erase(groups.begin() + index);
    Save();
}

bool MacroStore::RenameGroup(int index, const std::wstring& name) {
    // The explicit negative check keeps Group from turning a negative index into the selected
    // group, so only a real position is renamed.
    MacroGroup* g = index < 0 ? nullptr : Group(index);
    if (g == nullptr || g->name == name)
        return false;
    g->name = name;
    Save();
    return true;
}

MacroGroup* MacroStore::Group(int index) {
    // The const is removed only from a pointer into groups, which this non-const overload is
    // allowed to change.
    return const_cast<MacroGroup*>(static_cast<const MacroStore&>(*this).Group(index));
}

const MacroGroup* MacroStore::Group(int index) const {
    // A negative index means the selected group; when `group` is itself negative (none selected)
    // the range test below gives null.
    if (index < 0)
        index = group;
    if (index < 0 || static_cast<std::size_t>(index) >= groups.size())
        return nullptr;
    return &groups[static_cast<std::size_t>(index)];
}

void MacroStore::ResetChoices() {
    // play and playData keep their values, and the groups are untouched.
    type = 0;
    repeat = 1;
    delay = 10;
    mode = 0;
    media = 0;
    function = 0;
    skcode = 0;
    group = 0;
}

MacroStore& GetMacroStore() {
    // A function-local static: built on the first call, with its initialisation serialised by the
    // language.
    static MacroStore store;
    return store;
}

}  // namespace keylume
