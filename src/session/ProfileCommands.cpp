// keylumectl's profile commands: listed, switched, made, renamed, deleted, exported to a file
// keylumectl writes, imported from one it read, and their application rules.
#include "session/CommandSteps.h"
#include "session/CommandText.h"

namespace keylume::commands::detail {

namespace {

void ListProfiles(Run& run) {
    ProfileSet& set = run.Session().Profiles();
    std::ostringstream& out = run.out;
    // JSON is written by hand rather than through a library, so every array puts a comma before
    // each item except the first; the same "first" or "i" test drives both the profile array and
    // each apps array.
    if (run.Json()) {
        out << "{\"active\":" << JsonString(set.Active())
            << ",\"chosen\":" << JsonString(set.Chosen()) << ",\"profiles\":[";
        bool first = true;
        for (const ProfileInfo& p : set.Profiles()) {
            out << (first ? "" : ",") << "{\"name\":" << JsonString(p.name)
                << ",\"active\":" << (p.name == set.Active() ? "true" : "false") << ",\"apps\":[";
            for (std::size_t i = 0; i < p.apps.size(); ++i)
                out << (i ? "," : "") << JsonString(p.apps[i]);
            out << "]}";
            first = false;
        }
        out << "]}\n";
        return;
    }
    // In plain text the active profile is marked with "* " and the others are indented two spaces
    // to line up. Any apps follow a tab, separated by commas; for example, active "Games" with
    // apps "a" and "b" prints "* Games\ta, b".
    for (const ProfileInfo& p : set.Profiles()) {
        out << (p.name == set.Active() ? "* " : "  ") << Printable(p.name);
        for (std::size_t i = 0; i < p.apps.size(); ++i)
            out << (i ? ", " : "\t") << Printable(p.apps[i]);
        out << '\n';
    }
}

// The profile's name as the list has it; the command fails when there is none.
std::string Existing(Run& run, const std::string& name) {
    // The name returned is the one the set stores for the match, which the callers use from then
    // on instead of what was typed.
    const ProfileInfo* p = run.Session().Profiles().Find(name);
    if (p == nullptr)
        throw Failure{kUsage, "no profile \"" + Printable(name) + "\" (see profile list)"};
    return p->name;
}

std::string Quoted(const std::string& name) {
    return "\"" + Printable(name) + "\"";
}

}  // namespace

// Each verb is dispatched on the parsed command and returns kDone when it finishes; a verb this
// switch does not handle returns kUsage.
int Profile(Run& run) {
    using Verb = Command::Verb;
    const Command& c = run.line.command;
    KeyboardSession& session = run.Session();
    switch (c.verb) {
        case Verb::kProfileList:
            ListProfiles(run);
            return kDone;
        case Verb::kProfileUse: {
            const std::string name = Existing(run, c.profile);
            // The lighting goes to the keyboard when it is there; the files change either way.
            run.TryKeyboard();
            Run::Check(session.SwitchProfile(name, ProfileSwitchCause::kCommand));
            session.Flush();
            run.Print("profile " + Quoted(name) + " in use",
                      "{\"active\":" + JsonString(name) + "}");
            return kDone;
        }
        case Verb::kProfileNew:
            // The copy source is looked up first, so a missing source fails as a usage error that
            // points at "profile list" rather than as CreateProfile's own problem text.
            if (c.other)
                Existing(run, *c.other);
            Run::Check(session.CreateProfile(c.profile, c.other));
            run.Print("made profile " + Quoted(c.profile),
                      "{\"made\":" + JsonString(c.profile) + "}");
            return kDone;
        case Verb::kProfileRename:
            Existing(run, c.profile);
            Run::Check(session.RenameProfile(c.profile, *c.other));
            run.Print("renamed profile " + Quoted(c.profile) + " to " + Quoted(*c.other),
                      "{\"renamed\":" + JsonString(*c.other) + "}");
            return kDone;
        case Verb::kProfileDelete: {
            const std::string name = Existing(run, c.profile);
            // The keyboard is tried first because deleting the active profile switches to another
            // profile, and that switch sends its lighting.
            run.TryKeyboard();
            Run::Check(session.RemoveProfile(name));
            session.Flush();
            run.Print("deleted profile " + Quoted(name), "{\"deleted\":" + JsonString(name) + "}");
            return kDone;
        }
        case Verb::kProfileExport: {
            const std::string name = Existing(run, c.profile);
            std::string exported;
            Run::Check(session.ExportProfile(name, exported));
            // The session only produces the exported text; run.output carries it back to
            // keylumectl, which writes it to c.file.
            run.output = std::move(exported);
            run.Print("exported profile " + Quoted(name) + " to " + Printable(c.file),
                      "{\"exported\":" + JsonString(name) + "}");
            return kDone;
        }
        case Verb::kProfileImport: {
            // With no input text read for the import, the command is refused before the session is
            // asked.
            if (!run.place.input)
                throw Failure{kRefused, "cannot read " + Printable(c.file)};
            std::string added;
            // Here c.other is the optional name for the imported profile, and added receives the
            // name the set actually gave it.
            const SessionOutcome outcome = session.ImportProfile(*run.place.input, c.other, added);
            if (!outcome.done)
                throw Failure{kRefused, Printable(c.file) + ": " + outcome.problem};
            run.Print("imported profile " + Quoted(added) + " from " + Printable(c.file),
                      "{\"imported\":" + JsonString(added) + "}");
            return kDone;
        }
        case Verb::kProfileApps: {
            const std::string name = Existing(run, c.profile);
            // The apps list is copied, edited, and handed back whole to SetProfileApps.
            std::vector<std::string> apps = session.Profiles().Find(name)->apps;
            // Removal compares names case-insensitively through Lower, so removing "code" from
            // {"Code"} erases "Code".
            const std::string app = Lower(*c.other);
            const auto same = [&](const std::string& a) { return Lower(a) == app; };
            if (c.addApp) {
                // Adding appends the name exactly as typed and does not check whether it is
                // already listed.
                apps.push_back(*c.other);
            } else {
                const auto it = std::find_if(apps.begin(), apps.end(), same);
                if (it == apps.end())
                    throw Failure{kUsage, "profile " + Quoted(name) + " has no application " +
                                              Quoted(*c.other)};
                apps.erase(it);
            }
            Run::Check(session.SetProfileApps(name, apps));
            // The list is read back from the set after the change, so the output shows what the
            // set holds and not the local copy.
            const auto& now = session.Profiles().Find(name)->apps;
            std::string text;
            std::string json;
            for (std::size_t i = 0; i < now.size(); ++i) {
                text += (i ? ", " : "") + Printable(now[i]);
                json += (i ? "," : "") + JsonString(now[i]);
            }
            // An empty list prints "none" in text and an empty array in JSON.
            run.Print("profile " + Quoted(name) + " applications: " + (now.empty() ? "none" : text),
                      "{\"profile\":" + JsonString(name) + ",\"apps\":[" + json + "]}");
            return kDone;
        }
        default:
            return kUsage;
    }
}

}  // namespace keylume::commands::detail
