// The end of a session releases every key the program holds: a child process holds a key on the
// virtual keyboard (a device that records each packet it is sent) and watches the stop events; the
// test then ends its session the way the system does and reads what the device was sent.
// Top-level windows need a display under wine: the stage runs this program under xvfb-run.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Win32TestSupport.h"
#include "core/drivers/VHidev.h"
#include "platform/win32/ProcessWin32.h"
#include "platform/win32/Win32Util.h"
#include "support/Portable.h"

namespace keylume {
namespace {

using platform::win32::Narrow;
using platform::win32::UniqueHandle;

// A virtual keyboard that writes each packet as one line of hex to a file, flushed at once.
class RecordingKeyboard final : public platform::HidPort {
  public:
    explicit RecordingKeyboard(const std::wstring& path) : out_(_wfopen(path.c_str(), L"w")) {}
    ~RecordingKeyboard() override {
        if (out_ != nullptr)
            std::fclose(out_);
    }
    bool GetAttributes(platform::HidAttributes&) override { return false; }
    bool GetCaps(platform::HidCaps&) override { return false; }
    bool SetFeature(std::span<const std::uint8_t>) override { return false; }
    bool GetFeature(std::span<std::uint8_t>) override { return false; }
    int Write(std::span<const std::uint8_t> report, int) override {
        for (const auto byte : report)
            std::fprintf(out_, "%02x", byte);
        std::fprintf(out_, "\n");
        std::fflush(out_);
        return static_cast<int>(report.size());
    }
    int Read(std::span<std::uint8_t>, int, platform::Event*) override { return 0; }

  private:
    FILE* out_;
};

std::wstring Environment(const wchar_t* name) {
    wchar_t value[1024] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

void Note(const std::wstring& packets, const std::string& what) {
    std::ofstream(std::filesystem::path(packets + L".stop"), std::ios::app) << what << "\n";
}

// Run as a child: holds key A, watches the stop events, says it is ready and waits to be ended.
// The stop handler releases every key and notes the reason; the forced end notes "forced". With
// KEYLUME_PRESS_AGAIN it presses A again once stopped (a macro that goes on while the program
// ends) and says so.
TEST(ShutdownWin32Child, DISABLED_HoldsAKeyUntilTheSessionEnds) {
    const std::wstring packets = Environment(L"KEYLUME_PACKETS");
    const std::wstring ready = Environment(L"KEYLUME_READY");
    ASSERT_FALSE(packets.empty() || ready.empty());
    VHidev::Instance().SetDevice(std::make_unique<RecordingKeyboard>(packets));
    ASSERT_GT(VHidev::Instance().PressUsage(0x07, 0x04, true), 0);
    static std::atomic<bool> stopped{false};
    ASSERT_TRUE(platform::win32::WatchStopEvents(
        [packets](int reason) {
            VHidev::Instance().ReleaseAll();
            Note(packets, std::to_string(reason));
            stopped = true;
        },
        [packets] {
            VHidev::Instance().ReleaseAll();
            Note(packets, "forced");
        }));
    UniqueHandle event(::OpenEventW(EVENT_MODIFY_STATE, FALSE, ready.c_str()));
    ASSERT_TRUE(event);
    ::SetEvent(event.Get());
    if (!Environment(L"KEYLUME_PRESS_AGAIN").empty()) {
        for (int i = 0; i < 3000 && !stopped; ++i)
            ::Sleep(10);
        ASSERT_TRUE(stopped);
        ASSERT_GT(VHidev::Instance().PressUsage(0x07, 0x04, true), 0);
        UniqueHandle again(::OpenEventW(EVENT_MODIFY_STATE, FALSE, (ready + L"-again").c_str()));
        ASSERT_TRUE(again);
        ::SetEvent(again.Get());
    }
    ::Sleep(60000);
    FAIL() << "the session did not end";
}

struct Packets {
    bool pressedSeen = false;   // a keyboard packet with a key down
    bool endsReleased = false;  // the last keyboard packet has every key up
};

Packets ReadPackets(const std::filesystem::path& path) {
    Packets result;
    std::ifstream in(path);
    std::string line;
    std::string lastKeyboard;
    while (std::getline(in, line)) {
        if (line.rfind("0501", 0) == 0)
            lastKeyboard = line;
        if (lastKeyboard == line && line.find_first_not_of('0', 4) != std::string::npos)
            result.pressedSeen = true;
    }
    result.endsReleased =
        !lastKeyboard.empty() && lastKeyboard.find_first_not_of('0', 4) == std::string::npos;
    return result;
}

// What the child's stop handlers noted, one line each.
std::vector<std::string> ReadNotes(const std::filesystem::path& path) {
    std::ifstream in(std::filesystem::path(path.wstring() + L".stop"));
    std::vector<std::string> notes;
    for (std::string line; std::getline(in, line);)
        notes.push_back(line);
    return notes;
}

using Notes = std::vector<std::string>;

bool CanMakeTopLevelWindows() {
    HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr)
        return false;
    ::DestroyWindow(window);
    return true;
}

struct FindWindowOf {
    DWORD process;
    HWND found = nullptr;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<FindWindowOf*>(context);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    if (process == search->process && std::wstring(name) == L"KeylumeEndSession") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

class ShutdownWin32 : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = test::MakeTempFolder("keylume-shutdown");
        ASSERT_FALSE(folder_.empty());
        packets_ = folder_ / "packets.txt";
        readyName_ = L"KeylumeShutdownReady-" + std::to_wstring(::GetCurrentProcessId());
        ready_.Reset(::CreateEventW(nullptr, TRUE, FALSE, readyName_.c_str()));
        ASSERT_TRUE(ready_);
    }

    void TearDown() override {
        if (child_) {
            ::TerminateProcess(child_.Get(), 1);
            ::WaitForSingleObject(child_.Get(), 5000);
        }
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    // Starts the child with `flags` and waits until it holds its key.
    void StartChild(DWORD flags) {
        ::SetEnvironmentVariableW(L"KEYLUME_PACKETS", packets_.wstring().c_str());
        ::SetEnvironmentVariableW(L"KEYLUME_READY", readyName_.c_str());
        std::wstring command =
            L"\"" + test::OwnExecutable() +
            L"\" --gtest_also_run_disabled_tests "
            L"--gtest_filter=ShutdownWin32Child.DISABLED_HoldsAKeyUntilTheSessionEnds";
        std::vector<wchar_t> buffer(command.begin(), command.end());
        buffer.push_back(L'\0');
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, flags,
                                     nullptr, nullptr, &startup, &info));
        ::CloseHandle(info.hThread);
        child_.Reset(info.hProcess);
        childId_ = info.dwProcessId;
        const HANDLE waits[2] = {ready_.Get(), child_.Get()};
        ASSERT_EQ(::WaitForMultipleObjects(2, waits, FALSE, 30000), WAIT_OBJECT_0)
            << "the child did not get ready";
        ASSERT_TRUE(ReadPackets(packets_).pressedSeen);
    }

    // Ctrl+C on the child's console. Our own console, if any, would get it too: this process
    // leaves its console and ignores Ctrl+C while it sends one (the child was started before, so
    // it does not inherit the ignoring).
    void SendCtrlC() {
        ::FreeConsole();
        ASSERT_TRUE(::AttachConsole(childId_)) << ::GetLastError();
        ::SetConsoleCtrlHandler(nullptr, TRUE);
        const BOOL sent = ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        const DWORD error = ::GetLastError();
        ::FreeConsole();
        ::SetConsoleCtrlHandler(nullptr, FALSE);
        ASSERT_TRUE(sent) << error;
    }

    std::filesystem::path folder_;
    std::filesystem::path packets_;
    std::wstring readyName_;
    UniqueHandle ready_;
    UniqueHandle child_;
    DWORD childId_ = 0;
};

// What the system sends each top-level window when the user logs off or shuts down.
TEST_F(ShutdownWin32, TheEndOfTheSessionReleasesEveryKey) {
    if (!CanMakeTopLevelWindows())
        GTEST_SKIP() << "no top-level window can be made here (wine without a display: the stage "
                        "runs this program under xvfb-run -a)";
    StartChild(0);
    FindWindowOf search{childId_};
    ::EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    ASSERT_NE(search.found, nullptr) << "the child watches for the end of the session";

    DWORD_PTR answer = 0;
    ASSERT_TRUE(::SendMessageTimeoutW(search.found, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                      SMTO_ABORTIFHUNG, 5000, &answer));
    EXPECT_TRUE(answer) << "the session may end";
    EXPECT_FALSE(ReadPackets(packets_).endsReleased) << "asking is not ending";
    ASSERT_TRUE(::SendMessageTimeoutW(search.found, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF,
                                      SMTO_ABORTIFHUNG, 5000, &answer));
    // The system ends the process once the message returns: the keys are up by then.
    EXPECT_TRUE(ReadPackets(packets_).endsReleased);
    EXPECT_EQ(ReadNotes(packets_), Notes{std::to_string(WM_ENDSESSION)});
}

TEST_F(ShutdownWin32, AnEndOfSessionThatWasCancelledReleasesNothing) {
    if (!CanMakeTopLevelWindows())
        GTEST_SKIP() << "no top-level window can be made here (wine without a display)";
    StartChild(0);
    FindWindowOf search{childId_};
    ::EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    ASSERT_NE(search.found, nullptr);
    DWORD_PTR answer = 0;
    ASSERT_TRUE(::SendMessageTimeoutW(search.found, WM_ENDSESSION, FALSE, 0, SMTO_ABORTIFHUNG, 5000,
                                      &answer));
    EXPECT_FALSE(ReadPackets(packets_).endsReleased) << "the session goes on: the key stays";
    EXPECT_TRUE(ReadNotes(packets_).empty());
}

// Ctrl+C on the child's console, once: every key is released and the program may end in its own
// time; twice: what it pressed since is released too and it ends at once. The other console
// events (close, logoff, shutdown) come from the system only.
TEST_F(ShutdownWin32, CtrlCReleasesEveryKeyAndASecondOneEndsTheProgram) {
    ::SetEnvironmentVariableW(L"KEYLUME_PRESS_AGAIN", L"1");
    UniqueHandle again(::CreateEventW(nullptr, TRUE, FALSE, (readyName_ + L"-again").c_str()));
    StartChild(CREATE_NEW_CONSOLE);
    ::SetEnvironmentVariableW(L"KEYLUME_PRESS_AGAIN", nullptr);
    if (HasFatalFailure())
        return;

    ASSERT_NO_FATAL_FAILURE(SendCtrlC());
    const HANDLE waits[2] = {again.Get(), child_.Get()};
    ASSERT_EQ(::WaitForMultipleObjects(2, waits, FALSE, 10000), WAIT_OBJECT_0)
        << "the child saw no Ctrl+C";
    EXPECT_EQ(ReadNotes(packets_), Notes{std::to_string(CTRL_C_EVENT)});
    EXPECT_FALSE(ReadPackets(packets_).endsReleased) << "the child pressed A again";

    ASSERT_NO_FATAL_FAILURE(SendCtrlC());
    ASSERT_EQ(::WaitForSingleObject(child_.Get(), 10000), WAIT_OBJECT_0) << "the child ends";
    DWORD code = 0;
    ::GetExitCodeProcess(child_.Get(), &code);
    EXPECT_EQ(code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
    EXPECT_TRUE(ReadPackets(packets_).endsReleased);
    EXPECT_EQ(ReadNotes(packets_), (Notes{std::to_string(CTRL_C_EVENT), "forced"}));
}

// A console event first, then the end of the session: what was pressed in between is released
// too, and the process is left for the system to end.
TEST_F(ShutdownWin32, AnEndOfSessionAfterCtrlCReleasesWhatWasPressedSince) {
    if (!CanMakeTopLevelWindows())
        GTEST_SKIP() << "no top-level window can be made here (wine without a display)";
    ::SetEnvironmentVariableW(L"KEYLUME_PRESS_AGAIN", L"1");
    UniqueHandle again(::CreateEventW(nullptr, TRUE, FALSE, (readyName_ + L"-again").c_str()));
    StartChild(CREATE_NEW_CONSOLE);
    ::SetEnvironmentVariableW(L"KEYLUME_PRESS_AGAIN", nullptr);
    if (HasFatalFailure())
        return;
    FindWindowOf search{childId_};
    ::EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    ASSERT_NE(search.found, nullptr);

    ASSERT_NO_FATAL_FAILURE(SendCtrlC());
    const HANDLE waits[2] = {again.Get(), child_.Get()};
    ASSERT_EQ(::WaitForMultipleObjects(2, waits, FALSE, 10000), WAIT_OBJECT_0);
    EXPECT_FALSE(ReadPackets(packets_).endsReleased) << "the child pressed A again";
    DWORD_PTR answer = 0;
    ASSERT_TRUE(::SendMessageTimeoutW(search.found, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF,
                                      SMTO_ABORTIFHUNG, 5000, &answer));
    EXPECT_TRUE(ReadPackets(packets_).endsReleased);
    EXPECT_EQ(ReadNotes(packets_), (Notes{std::to_string(CTRL_C_EVENT), "forced"}));
    EXPECT_EQ(::WaitForSingleObject(child_.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the system, not the program, ends it after the end of the session";
}

}  // namespace
}  // namespace keylume
