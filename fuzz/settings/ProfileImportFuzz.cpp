// An imported profile file: whatever the bytes, an import either adds one profile whose name
// could be given and whose files export and import again, or changes nothing and says why.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "RoundTrip.h"
#include "core/settings/ProfileSet.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

keylume::ProfileSet& Set() {
    static const std::filesystem::path folder = [] {
        // libFuzzer ends without running exit handlers: the folders of runs that are over go
        // when the next run starts.
        const std::string prefix = "keylume-import-fuzz-";
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) != 0)
                continue;
            const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                std::filesystem::remove_all(entry.path(), ec);
        }
        auto path = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }();
    static keylume::ProfileSet set(folder);
    static const bool opened = [] {
        std::string problem;
        if (!set.Open(keylume::kFirstProfileNameEn, problem))
            Fail("open", problem);
        return true;
    }();
    (void)opened;
    return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    keylume::ProfileSet& set = Set();
    const std::size_t before = set.Profiles().size();
    std::string added;
    std::string problem;
    if (!set.Import(keylume::fuzz::Bytes(data, size), std::nullopt, added, problem)) {
        if (problem.empty())
            Fail("refused without a reason", "");
        if (set.Profiles().size() != before)
            Fail("a refused import changed the list", problem);
        return 0;
    }
    if (set.Profiles().size() != before + 1 || set.Find(added) == nullptr)
        Fail("an import that worked added no profile", added);
    // What was added exports, and the export imports again to the same files.
    std::string exported;
    if (!set.Export(added, exported, problem))
        Fail("the added profile does not export", problem);
    std::string again;
    if (!set.Import(exported, std::string("again"), again, problem))
        Fail("an exported profile does not import", problem + "\n" + exported);
    std::string reexported;
    if (!set.Export(again, reexported, problem))
        Fail("the imported export does not export", problem);
    const auto body = [](const std::string& text) { return text.substr(text.find("<lighting")); };
    if (body(reexported) != body(exported))
        Fail("export, import and export changed the profile", exported + "\n---\n" + reexported);
    if (!set.Remove(again, problem) || !set.Remove(added, problem))
        Fail("remove", problem);
    return 0;
}
