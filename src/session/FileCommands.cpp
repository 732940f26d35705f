// The commands about the settings files: the bindings and the macro library, listed, exported to
// a file keylumectl writes and imported from a file it read.
#include <pugixml.hpp>

#include "core/macros/KeyNameTable.h"
#include "core/settings/GroupFile.h"
#include "session/CommandSteps.h"
#include "session/CommandText.h"

namespace keylume::commands::detail {

namespace {

// What a file holds, read as bindings export writes it: only <record> (and <profileswitch>, a key
// that switches profile) elements at the top, an XML
// declaration and comments allowed; with nothing bound, the declaration alone.
enum class BindingsFile { kNot, kEmpty, kRecords };

// Parses with declarations kept so they can be seen. Traced: a declaration alone gives kEmpty, a
// declaration and a <record> give kRecords, and empty text gives kNot because there are neither
// declarations nor records.
BindingsFile ReadBindingsFile(std::string_view text) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration);
    // A file holding only a declaration has no root element, which pugixml reports as
    // status_no_document_element, so that status is not a refusal.
    if (!parsed && parsed.status != pugi::status_no_document_element)
        return BindingsFile::kNot;
    bool declared = false;
    bool records = false;
    for (const pugi::xml_node& node : doc.children()) {
        if (node.type() == pugi::node_declaration)
            declared = true;
        else if (node.type() == pugi::node_element &&
                 (std::string_view(node.name()) == "record" ||
                  std::string_view(node.name()) == "profileswitch"))
            records = true;
        else if (node.type() != pugi::node_comment)
            return BindingsFile::kNot;
    }
    return records ? BindingsFile::kRecords : declared ? BindingsFile::kEmpty : BindingsFile::kNot;
}

// Refuses with kRefused when no input was read for the command. The returned text stays owned by
// run.place.
const std::string& Input(Run& run) {
    if (!run.place.input)
        throw Failure{kRefused, "cannot read " + Printable(run.line.command.file)};
    return *run.place.input;
}

void ListBindings(Run& run) {
    // The list is read from one snapshot, so the output matches a single state of the bindings.
    const auto list = run.Stores().records.Snapshot();
    std::ostringstream& out = run.out;
    if (run.Json())
        out << "[";
    bool first = true;
    for (const KeyRecord& r : *list) {
        // A binding without a stored name is shown by the key name of its code.
        const std::string name = Utf8(r.name.empty() ? KeyName(r.code) : r.name);
        if (run.Json()) {
            // `first` puts a comma before every JSON object but the first, so an empty list prints
            // "[]".
            out << (first ? "" : ",") << "{\"key\":" << JsonString(name)
                << ",\"code\":" << JsonString(Hex(r.code)) << ",\"type\":" << r.type
                << ",\"play\":" << r.play << ",\"repeat\":" << r.repeat
                << ",\"to\":" << JsonString(Utf8(r.group)) << ",\"events\":" << r.items.size()
                << "}";
        } else {
            out << Printable(name) << "\t" << Hex(r.code) << "\t" << Printable(Utf8(r.group))
                << '\n';
        }
        first = false;
    }
    if (run.Json())
        out << "]\n";
}

}  // namespace

int Bindings(Run& run) {
    using Verb = Command::Verb;
    const Command& c = run.line.command;
    RecordStore& store = run.Stores().records;
    switch (c.verb) {
        case Verb::kBindingsList:
            ListBindings(run);
            return kDone;
        case Verb::kBindingsRemove: {
            // Checked against the snapshot first, so an unbound key is a usage error and Unbind is
            // not called.
            const auto list = store.Snapshot();
            if (std::none_of(list->begin(), list->end(),
                             [&](const KeyRecord& r) { return r.code == c.key; }))
                throw Failure{kUsage, "the key " + Printable(c.keyText) + " has no binding"};
            Run::Check(run.Session().Unbind(c.key));
            run.Print("removed the binding of " + Printable(c.keyText),
                      "{\"removed\":" + JsonString(Hex(c.key)) + "}");
            return kDone;
        }
        case Verb::kBindingsExport: {
            // The count comes from a snapshot taken before ToXml. The file itself is not written
            // here; the XML goes out through run.output.
            const std::size_t count = store.Snapshot()->size();
            run.output = store.ToXml();
            run.Print("exported " + std::to_string(count) + " bindings to " + Printable(c.file),
                      "{\"exported\":" + std::to_string(count) + "}");
            return kDone;
        }
        default:
            break;
    }
    // Import: the file must be a bindings file; only then does it replace the bindings.
    const std::string& text = Input(run);
    RecordStore incoming;
    const BindingsFile kind = ReadBindingsFile(text);
    // For kEmpty, LoadFromText is skipped and `incoming` stays empty, so the import clears every
    // binding. For kRecords, text that LoadFromText rejects is refused, and it is refused before
    // the session is touched.
    if (kind == BindingsFile::kNot ||
        (kind == BindingsFile::kRecords && !incoming.LoadFromText(text)))
        throw Failure{kRefused, Printable(c.file) + " is not a bindings file; nothing was changed"};
    const std::size_t count = incoming.Snapshot()->size();
    Run::Check(run.Session().ReplaceBindings(*incoming.Snapshot()));
    run.Print("imported " + std::to_string(count) + " bindings from " + Printable(c.file),
              "{\"imported\":" + std::to_string(count) + "}");
    return kDone;
}

int Macros(Run& run) {
    using Verb = Command::Verb;
    const Command& c = run.line.command;
    MacroStore& store = run.Stores().macros;
    const auto& groups = store.groups;
    if (c.verb == Verb::kMacrosList) {
        std::ostringstream& out = run.out;
        if (run.Json())
            out << "[";
        // Numbers are 1-based, the same numbers the export lookup below accepts.
        for (std::size_t i = 0; i < groups.size(); ++i) {
            if (run.Json())
                out << (i ? "," : "") << "{\"number\":" << i + 1
                    << ",\"name\":" << JsonString(Utf8(groups[i].name))
                    << ",\"events\":" << groups[i].items.size() << "}";
            else
                out << i + 1 << "\t" << Printable(Utf8(groups[i].name)) << "\t"
                    << groups[i].items.size() << " events\n";
        }
        if (run.Json())
            out << "]\n";
        return kDone;
    }
    if (c.verb == Verb::kMacrosImport) {
        std::vector<MacroGroup> incoming;
        if (!ReadGroupFile(Input(run), incoming))
            throw Failure{kRefused, Printable(c.file) +
                                        " holds no macro groups that can be imported; "
                                        "nothing was changed"};
        const std::size_t before = store.groups.size();
        const std::size_t count = incoming.size();
        // Imported groups go after the existing ones, with no check for names already in the
        // library.
        for (MacroGroup& g : incoming)
            store.groups.push_back(std::move(g));
        const SessionOutcome saved = run.Session().SaveMacros();
        if (!saved.done) {
            // Only the appended groups are dropped, which puts the library back as it was before
            // Check gets the failed outcome.
            store.groups.resize(before);
            Run::Check(saved);
        }
        run.Print("imported " + std::to_string(count) + " macro groups from " + Printable(c.file),
                  "{\"imported\":" + std::to_string(count) + "}");
        return kDone;
    }
    // Export: the group by its name, then by its name without case, then by its number.
    std::optional<std::size_t> index;
    // Exact name first, then case-insensitive name. Example: with groups "Copy" and "Paste",
    // "PASTE" matches index 1 in the second pass.
    for (std::size_t i = 0; i < groups.size() && !index; ++i) {
        if (Utf8(groups[i].name) == c.group)
            index = i;
    }
    for (std::size_t i = 0; i < groups.size() && !index; ++i) {
        if (Lower(Utf8(groups[i].name)) == Lower(c.group))
            index = i;
    }
    // A number is used only when no name matched and it lies in 1..size, so a group named "2" wins
    // over group number 2, and "0" or size+1 finds nothing.
    if (const auto n = ParseNumber(c.group);
        !index && n && *n >= 1 && static_cast<std::size_t>(*n) <= groups.size())
        index = static_cast<std::size_t>(*n - 1);
    if (!index)
        throw Failure{kUsage, "no macro group \"" + Printable(c.group) + "\" (see macros list)"};
    // The file holds only the one chosen group.
    run.output = GroupFileText({groups[*index]});
    run.Print(
        "exported macro group " + Printable(Utf8(groups[*index].name)) + " to " + Printable(c.file),
        "{\"exported\":" + JsonString(Utf8(groups[*index].name)) + "}");
    return kDone;
}

}  // namespace keylume::commands::detail
