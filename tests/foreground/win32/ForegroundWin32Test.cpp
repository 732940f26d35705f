/*
 * Tests the Windows foreground watcher against real windows. WindowProgram starts a helper program
 * from the test's folder, naming its window class on the command line, waits for that window and
 * closes it at the end. The first test brings two windows forward in turn and checks the watcher's
 * reports and how fast Stop returns. The second runs a KeyboardSession that follows applications:
 * the session posts work to OwnerWork, and the test runs that work on its own thread while it
 * waits for the active profile to change.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/drivers/VHidev.h"
#include "platform/ForegroundApps.h"
#include "platform/win32/Win32Util.h"
#include "session/KeyboardSession.h"
#include "shell/SimulatedPlatform.h"

namespace keylume {
namespace {

using namespace std::chrono_literals;
using platform::ForegroundApp;

// With a null module GetModuleFileNameW gives the running executable's path. The buffer is then
// cut to the length it returns, so a failure leaves an empty path.
std::filesystem::path TestFolder() {
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return std::filesystem::path(path).parent_path();
}

// One of the two window programs beside the test, with its window; closed at the end.
class WindowProgram {
  public:
    // The quoted path keeps spaces intact, and the class name follows as the only argument. On any
    // failure window_ stays null, which the tests assert on.
    WindowProgram(const std::wstring& file, const std::wstring& className) : class_(className) {
        const std::wstring path = (TestFolder() / file).wstring();
        std::wstring commandLine = L"\"" + path + L"\" " + className;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // CreateProcessW may write into the command line, so it gets the non-const buffer.
        if (!::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &process_))
            return;
        ::WaitForInputIdle(process_.hProcess, 10000);
        // Polls for up to about ten seconds (100 tries of 100 ms) until the helper has registered
        // and created its window.
        for (int tries = 0; tries < 100 && window_ == nullptr; ++tries) {
            window_ = ::FindWindowW(className.c_str(), nullptr);
            if (window_ == nullptr)
                std::this_thread::sleep_for(100ms);
        }
    }
    // WM_CLOSE lets the helper end normally. It is terminated only if it has not exited within
    // five seconds, and both handles are then closed.
    ~WindowProgram() {
        if (window_ != nullptr)
            ::PostMessageW(window_, WM_CLOSE, 0, 0);
        if (process_.hProcess != nullptr) {
            if (::WaitForSingleObject(process_.hProcess, 5000) != WAIT_OBJECT_0)
                ::TerminateProcess(process_.hProcess, 1);
            ::CloseHandle(process_.hThread);
            ::CloseHandle(process_.hProcess);
        }
    }
    // Copies would close the same process handles twice.
    WindowProgram(const WindowProgram&) = delete;
    WindowProgram& operator=(const WindowProgram&) = delete;

    HWND Window() const { return window_; }

  private:
    std::wstring class_;
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
};

struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ForegroundApp> apps;

    // Only the newest report is compared, so reports that came before the wanted one do not
    // matter.
    bool WaitForLast(const ForegroundApp& wanted, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit,
                                [&] { return !apps.empty() && apps.back() == wanted; });
    }
};

ForegroundApp Program(std::string exe, std::string windowClass) {
    ForegroundApp app;
    app.executable = std::move(exe);
    app.windowClass = std::move(windowClass);
    return app;
}

std::string Shown(const ForegroundApp& app) {
    return "class=" + app.windowClass + " exe=" + app.executable;
}

TEST(ForegroundWin32, FollowsTheForegroundWindowOfTwoPrograms) {
    WindowProgram alpha(L"fg_alpha.exe", L"KeylumeFgAlpha");
    WindowProgram beta(L"fg_beta.exe", L"KeylumeFgBeta");
    ASSERT_NE(alpha.Window(), nullptr) << "fg_alpha.exe showed no window";
    ASSERT_NE(beta.Window(), nullptr) << "fg_beta.exe showed no window";

    auto choice = platform::MakeForegroundWatcher();
    ASSERT_TRUE(choice.watcher) << choice.whyNone;
    EXPECT_EQ(choice.watcher->Kind(), "Windows");
    Heard heard;
    platform::ForegroundListener listener;
    listener.changed = [&](const ForegroundApp& app) {
        std::lock_guard lock(heard.mutex);
        heard.apps.push_back(app);
        heard.changed.notify_all();
    };
    ASSERT_TRUE(choice.watcher->Start(listener));

    const ForegroundApp alphaApp = Program("fg_alpha.exe", "KeylumeFgAlpha");
    const ForegroundApp betaApp = Program("fg_beta.exe", "KeylumeFgBeta");
    struct Step {
        const WindowProgram& program;
        const ForegroundApp& app;
    };
    const Step steps[] = {{alpha, alphaApp}, {beta, betaApp}, {alpha, alphaApp}, {beta, betaApp}};
    for (const auto& step : steps) {
        ::SetForegroundWindow(step.program.Window());
        EXPECT_TRUE(heard.WaitForLast(step.app, 5s))
            << "brought " << Shown(step.app) << " to the front; the watcher said "
            << (heard.apps.empty() ? "nothing" : Shown(heard.apps.back()));
    }

    const auto before = std::chrono::steady_clock::now();
    choice.watcher->Stop();
    // Stop has to cut the watcher's wait short rather than let it run out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 200ms) << "Stop waited for the timer";

    // Each switch once: no repeats, and no moment with nothing in front between two windows.
    std::lock_guard lock(heard.mutex);
    // Adjacent reports are compared, so a repeated app or an empty report between two windows
    // fails.
    for (std::size_t i = 1; i < heard.apps.size(); ++i) {
        EXPECT_FALSE(heard.apps[i] == heard.apps[i - 1]) << "report " << i << " repeats";
        EXPECT_FALSE(heard.apps[i] == ForegroundApp{}) << "report " << i << " is empty";
    }
    std::vector<std::string> seen;
    for (const auto& app : heard.apps)
        seen.push_back(Shown(app));
    // Only the last four reports must follow the steps, since earlier ones may describe whatever
    // was in front before. With six reports, the tail is reports 2 to 5.
    const auto tail =
        std::vector<std::string>(seen.end() - std::min<std::size_t>(4, seen.size()), seen.end());
    EXPECT_EQ(tail, (std::vector<std::string>{Shown(alphaApp), Shown(betaApp), Shown(alphaApp),
                                              Shown(betaApp)}));
}

// Work the session hands to its owner thread, run here when the test waits.
class OwnerWork {
  public:
    void Post(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
        ready_.notify_one();
    }
    // Runs what comes until `done` holds or `limit` has passed.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        // The deadline is absolute, so `limit` covers all the work run in one call. Work runs
        // outside the lock, so it may post more.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::function<void()> work;
            {
                std::unique_lock lock(mutex_);
                if (!ready_.wait_until(lock, end, [&] { return !work_.empty(); }))
                    return false;
                work = std::move(work_.front());
                work_.pop_front();
            }
            work();
        }
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> work_;
};

TEST(ForegroundWin32, ASessionSwitchesProfilesWithTheProgramInFront) {
    WindowProgram alpha(L"fg_alpha.exe", L"KeylumeFgAlpha");
    WindowProgram beta(L"fg_beta.exe", L"KeylumeFgBeta");
    ASSERT_NE(alpha.Window(), nullptr) << "fg_alpha.exe showed no window";
    ASSERT_NE(beta.Window(), nullptr) << "fg_beta.exe showed no window";

    // A fresh folder keeps profiles from earlier runs out of the test.
    const auto folder = std::filesystem::temp_directory_path() / "keylume-fg-profiles";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    SimulatedPlatform sim;
    AppConfig config;
    LedEffectStore effects;
    SideLightStore sides;
    MacroStore macros;
    RecordStore records;
    SessionStores{config, effects, sides, macros, records}.LoadFiles(folder);
    VHidev vhidev;
    OwnerWork owner;
    {
        // The session's posted work runs only inside RunUntil, on this thread.
        KeyboardSession session(sim, vhidev, SessionStores{config, effects, sides, macros, records},
                                [&](std::function<void()> work) { owner.Post(std::move(work)); });
        // Alpha by its program file; fg_beta's window has no rule at first.
        ASSERT_TRUE(session.CreateProfile("Alpha", std::nullopt).done);
        // The test expects this rule to match fg_alpha.exe despite the case and the missing
        // extension.
        ASSERT_TRUE(session.SetProfileApps("Alpha", {"FG_ALPHA"}).done);
        ASSERT_TRUE(session.CreateProfile("Play", std::nullopt).done);
        ASSERT_TRUE(session.FollowApplications(true)) << session.FollowUnavailable();
        const auto active = [&](const char* name) {
            return [&session, name] { return session.Profiles().Active() == name; };
        };
        ::SetForegroundWindow(alpha.Window());
        EXPECT_TRUE(owner.RunUntil(active("Alpha"), 5s)) << session.Profiles().Active();
        ::SetForegroundWindow(beta.Window());
        // With no rule for beta's window, the session falls back to "Profile 1".
        EXPECT_TRUE(owner.RunUntil(active("Profile 1"), 5s)) << session.Profiles().Active();
        // A rule for the window in front, by its class, applies at once.
        ASSERT_TRUE(session.SetProfileApps("Play", {"keylumefgbeta"}).done);
        EXPECT_EQ(session.Profiles().Active(), "Play");
        ::SetForegroundWindow(alpha.Window());
        EXPECT_TRUE(owner.RunUntil(active("Alpha"), 5s)) << session.Profiles().Active();
        ::SetForegroundWindow(beta.Window());
        EXPECT_TRUE(owner.RunUntil(active("Play"), 5s)) << session.Profiles().Active();
        // Switches made by following leave the chosen profile as it was.
        EXPECT_EQ(session.Profiles().Chosen(), "Profile 1");
        session.FollowApplications(false);
    }
    // Removed only after the session's scope has ended.
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace keylume
