// The data-file helpers with Windows files: reading what may stand where a data file should be,
// keeping an unreadable file aside, and removing the temporary files of saves that never ended.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Win32TestSupport.h"
#include "platform/DataFiles.h"
#include "platform/win32/Win32Util.h"
#include "support/Portable.h"

namespace keylume {
namespace {

namespace fs = std::filesystem;
using platform::ReadStatus;
using platform::WriteProblem;
using platform::win32::UniqueHandle;

// A temporary folder that lives for one test and is removed with everything in it at the end.
class Folder {
  public:
    // ADD_FAILURE lets construction finish, so a failed folder leaves path_ empty and the test
    // carries on against it.
    Folder() : path_(test::MakeTempFolder("keylume-datafiles")) {
        if (path_.empty())
            ADD_FAILURE() << "no temporary folder";
    }
    ~Folder() {
        std::error_code ec;
        // Attributes are reset first so that a read-only file made by a test does not stop
        // remove_all; the error codes keep cleanup from throwing.
        for (const auto& entry : fs::directory_iterator(path_, ec))
            ::SetFileAttributesW(entry.path().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(path_, ec);
    }
    fs::path File(const std::wstring& name) const { return path_ / name; }
    void Write(const std::wstring& name, const std::string& bytes = "x") const {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the next step.
        std::ofstream(File(name), std::ios::binary) << bytes;
    }
    std::vector<std::wstring> Names() const {
        std::vector<std::wstring> names;
        for (const auto& entry : fs::directory_iterator(path_))
            names.push_back(entry.path().filename().wstring());
        // Sorted, so that comparisons with a sorted expected list do not depend on directory
        // order.
        std::sort(names.begin(), names.end());
        return names;
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // An unopenable path gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A symbolic link to `target`, or false where the system will not make one: Windows without the
// right or developer mode; wine 8, whose CreateSymbolicLinkW reports success and makes nothing.
bool MakeLink(const fs::path& link, const fs::path& target) {
    if (!::CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        return false;
    const DWORD attributes = ::GetFileAttributesW(link.wstring().c_str());
    // Checking the name afterwards catches a reported success that made nothing;
    // INVALID_FILE_ATTRIBUTES means nothing exists there.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::string NoLinks() {
    return test::UnderWine() ? "wine cannot make symbolic links (CreateSymbolicLinkW reports "
                               "success and makes none): the link cases are not tried"
                             : "no symbolic link can be made here (it needs the right to create "
                               "links or developer mode)";
}

// --- Reading ---------------------------------------------------------------------------------

struct ReadResult {
    ReadStatus status;
    std::string bytes;
    std::string detail;
};

// The default limit is 1 << 20, 1048576 bytes. ReadWholeFile allocates with malloc and this frees
// the buffer, copying it first only when it is not null.
ReadResult Read(const fs::path& path, std::uintmax_t limit = 1 << 20) {
    platform::FileBytes bytes;
    ReadResult result;
    result.status = platform::ReadWholeFile(path, limit, std::malloc, bytes, result.detail);
    if (bytes.data != nullptr)
        result.bytes.assign(static_cast<const char*>(bytes.data), bytes.size);
    std::free(bytes.data);
    return result;
}

TEST(DataFilesWin32, ReadsOnlyAFileOnDiskWithinTheLimit) {
    Folder folder;
    folder.Write(L"macro.xml", "<macros/>");
    folder.Write(L"empty.xml", "");
    // The name cannot be written in the ANSI code page, so it exercises the wide-character path.
    folder.Write(L"\u5b8f.xml", "wide");  // a name outside the ANSI code page
    // A directory with a data file's name, which must be told apart from a file.
    fs::create_directory(folder.File(L"folder.xml"));

    // The process id in the name keeps parallel test runs from colliding on one pipe.
    const std::wstring pipeName =
        L"\\\\.\\pipe\\keylume-datafiles-" + std::to_wstring(::GetCurrentProcessId());
    // The handle stays open for the whole loop, so the pipe exists while it is read.
    UniqueHandle pipe(::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0,
                                         0, 0, nullptr));
    ASSERT_TRUE(pipe);

    struct Case {
        const char* name;
        fs::path path;
        std::uintmax_t limit;
        ReadStatus status;
        std::string bytes;
        // Also right: wine will not look up a pipe's attributes (error 66, bad device type),
        // where Windows opens it and finds it is no file on a disk. Either way nothing is read.
        ReadStatus alsoRight = ReadStatus::kRead;
    };
    // "<macros/>" is 9 bytes, so a limit of 9 reads it whole and a limit of 8 reports it too
    // large.
    const Case cases[] = {
        {"file", folder.File(L"macro.xml"), 1 << 20, ReadStatus::kRead, "<macros/>"},
        {"empty file", folder.File(L"empty.xml"), 1 << 20, ReadStatus::kRead, ""},
        {"wide name", folder.File(L"\u5b8f.xml"), 1 << 20, ReadStatus::kRead, "wide"},
        {"at the limit", folder.File(L"macro.xml"), 9, ReadStatus::kRead, "<macros/>"},
        {"above the limit", folder.File(L"macro.xml"), 8, ReadStatus::kTooLarge, ""},
        {"missing", folder.File(L"none.xml"), 1 << 20, ReadStatus::kMissing, ""},
        {"missing folder", folder.File(L"none") / L"macro.xml", 1 << 20, ReadStatus::kMissing, ""},
        {"folder", folder.File(L"folder.xml"), 1 << 20, ReadStatus::kFolder, ""},
        {"named pipe", fs::path(pipeName), 1 << 20, ReadStatus::kNotAFile, "", ReadStatus::kFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult got = Read(c.path, c.limit);
        // kRead in alsoRight means that no alternative exists. Otherwise a status equal to
        // alsoRight also passes, so the pipe passes as kNotAFile, or as kFailed under wine.
        if (c.alsoRight == ReadStatus::kRead || got.status != c.alsoRight) {
            EXPECT_EQ(got.status, c.status) << got.detail;
        }
        // The bytes are checked in every case, so no failed read may leave anything behind.
        EXPECT_EQ(got.bytes, c.bytes);
    }
}

TEST(DataFilesWin32, ALinkIsFollowedAndADanglingOneSaysSo) {
    Folder folder;
    folder.Write(L"macro.xml", "<macros/>");
    if (!MakeLink(folder.File(L"link.xml"), folder.File(L"macro.xml")))
        GTEST_SKIP() << NoLinks();
    EXPECT_EQ(Read(folder.File(L"link.xml")).bytes, "<macros/>");
    // The first link worked, so links can be made here and this one must be made too; gone.xml is
    // never written.
    ASSERT_TRUE(MakeLink(folder.File(L"dangling.xml"), folder.File(L"gone.xml")));
    EXPECT_EQ(Read(folder.File(L"dangling.xml")).status, ReadStatus::kDanglingLink);
}

// --- Keeping a file aside --------------------------------------------------------------------

TEST(DataFilesWin32, AnUnreadableFileIsKeptUnderAFreeName) {
    Folder folder;
    folder.Write(L"macro.xml", "first");
    fs::path first;
    platform::WriteError error;
    ASSERT_TRUE(platform::MoveAside(folder.File(L"macro.xml"), first, error)) << error.text;
    EXPECT_FALSE(fs::exists(folder.File(L"macro.xml")));
    EXPECT_EQ(Contents(first), "first");
    // The copy stays in the same folder, under the original name with ".unreadable-" and more
    // added.
    EXPECT_EQ(first.parent_path(), folder.Path());
    EXPECT_EQ(first.filename().wstring().rfind(L"macro.xml.unreadable-", 0), 0u)
        << first.filename();

    // Another one in the same second gets a name of its own; neither copy is replaced.
    folder.Write(L"macro.xml", "second");
    // The name with "-2" added is taken beforehand, so MoveAside must pass over it as well and
    // leave its contents alone.
    folder.Write(first.filename().wstring() + L"-2", "taken");
    fs::path second;
    ASSERT_TRUE(platform::MoveAside(folder.File(L"macro.xml"), second, error)) << error.text;
    EXPECT_NE(second, first);
    EXPECT_EQ(Contents(first), "first");
    EXPECT_EQ(Contents(second), "second");
    EXPECT_NE(second, fs::path(first.wstring() + L"-2"));
    EXPECT_EQ(Contents(first.wstring() + L"-2"), "taken");
}

TEST(DataFilesWin32, ReadOnlyFilesLinksAndMissingFilesAreNotMoved) {
    Folder folder;
    folder.Write(L"readonly.xml", "kept");
    ASSERT_TRUE(::SetFileAttributesW(folder.File(L"readonly.xml").wstring().c_str(),
                                     FILE_ATTRIBUTE_READONLY));
    fs::path movedTo;
    platform::WriteError error;
    EXPECT_FALSE(platform::MoveAside(folder.File(L"readonly.xml"), movedTo, error));
    // A read-only file is refused with its own problem code; a missing file counts as kOther and
    // still carries text.
    EXPECT_EQ(error.problem, WriteProblem::kReadOnlyFile);
    EXPECT_FALSE(platform::MoveAside(folder.File(L"none.xml"), movedTo, error));
    EXPECT_EQ(error.problem, WriteProblem::kOther);
    EXPECT_FALSE(error.text.empty());
    const std::vector<std::wstring> before = folder.Names();

    if (!MakeLink(folder.File(L"link.xml"), folder.File(L"readonly.xml")))
        GTEST_SKIP() << NoLinks();
    EXPECT_FALSE(platform::MoveAside(folder.File(L"link.xml"), movedTo, error));
    EXPECT_EQ(error.problem, WriteProblem::kIsLink);
    // After a refusal the link is still in place; it is neither moved nor replaced by its target.
    EXPECT_TRUE(fs::is_symlink(folder.File(L"link.xml")));
}

// --- Temporary files of saves that never ended -----------------------------------------------

// Starts this program as a child that waits until it is ended; the caller ends it.
HANDLE StartWaitingChild() {
    // The child runs only DISABLED_Waits, which sleeps for a minute; the caller ends it well
    // before that.
    return test::StartSelf(
        L"--gtest_also_run_disabled_tests --gtest_filter=DataFilesWin32.DISABLED_Waits");
}

TEST(DataFilesWin32, DISABLED_Waits) {
    ::Sleep(60000);
}

DWORD DeadProcessId() {
    // The filter matches no test, so the child exits as soon as it starts. If it cannot be
    // started, the id is 0, which the caller asserts against.
    HANDLE child = test::StartSelf(L"--gtest_filter=NoSuchTest");
    if (child == nullptr)
        return 0;
    const DWORD id = ::GetProcessId(child);
    ::WaitForSingleObject(child, 30000);
    ::CloseHandle(child);  // the id is free once no handle keeps the process
    return id;
}

TEST(DataFilesWin32, OnlyTheTemporaryFilesOfEndedProcessesAreRemoved) {
    Folder folder;
    const DWORD deadId = DeadProcessId();
    ASSERT_NE(deadId, 0u);
    UniqueHandle liveChild(StartWaitingChild());
    ASSERT_TRUE(liveChild);
    const std::wstring dead = std::to_wstring(deadId);
    const std::wstring live = std::to_wstring(::GetProcessId(liveChild.Get()));
    const std::wstring self = std::to_wstring(::GetCurrentProcessId());

    folder.Write(L"macro.xml");
    // Temporary names are a data file's name, ".tmp.", a process id and "." with a counter. Only
    // those with a listed name, an ended process and a numeric counter go.
    folder.Write(L"macro.xml.tmp." + dead + L".0");    // removed
    folder.Write(L"record.xml.tmp." + dead + L".17");  // removed
    folder.Write(L"macro.xml.tmp." + live + L".3");    // a save in progress elsewhere
    folder.Write(L"record.xml.tmp." + self + L".1");   // our own
    folder.Write(L"notes.txt.tmp." + dead + L".0");    // not one of the names
    folder.Write(L"macro.xml.tmp." + dead + L".x");    // not the pattern
    folder.Write(L"macro.xml.tmp." + dead);            // not the pattern
    folder.Write(L"macro.xml.tmp.-1.0");               // not a process id
    // A directory matching the pattern is kept, as the expected list shows.
    fs::create_directory(folder.File(L"ledeffect.xml.tmp." + dead + L".0"));
    const bool linked =
        MakeLink(folder.File(L"sidemodel.xml.tmp." + dead + L".0"), folder.File(L"macro.xml"));

    const std::string_view names[] = {"macro.xml", "record.xml", "sidemodel.xml", "ledeffect.xml"};
    // The live child is ended only after this call, so its id still names a running process during
    // the scan.
    std::vector<fs::path> removed = platform::RemoveStrayTemporaryFiles(folder.Path(), names);
    ::TerminateProcess(liveChild.Get(), 0);
    ::WaitForSingleObject(liveChild.Get(), 10000);

    // The order of the returned paths is not relied on, so both lists are sorted before comparing.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<fs::path>{folder.File(L"macro.xml.tmp." + dead + L".0"),
                                              folder.File(L"record.xml.tmp." + dead + L".17")}));
    std::vector<std::wstring> expected = {L"ledeffect.xml.tmp." + dead + L".0",
                                          L"macro.xml",
                                          L"macro.xml.tmp." + dead,
                                          L"macro.xml.tmp." + dead + L".x",
                                          L"macro.xml.tmp." + live + L".3",
                                          L"macro.xml.tmp.-1.0",
                                          L"notes.txt.tmp." + dead + L".0",
                                          L"record.xml.tmp." + self + L".1"};
    if (linked)
        expected.push_back(L"sidemodel.xml.tmp." + dead + L".0");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.Names(), expected);

    // A missing folder gives an empty list instead of an error.
    EXPECT_TRUE(platform::RemoveStrayTemporaryFiles(folder.File(L"none"), names).empty());
}

}  // namespace
}  // namespace keylume
