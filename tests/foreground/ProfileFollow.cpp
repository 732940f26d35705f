// profile_follow: a keyboard session on the built-in keyboard that follows the application in
// front, for the desktop tests. Usage: profile_follow DATA-FOLDER NAME=APP[,APP...] ...
// Each NAME=APPS makes the profile NAME (if it is not there) with those application rules. The
// session's "profile" trace lines go to standard output, one a line. Ends on SIGINT or SIGTERM
// (exit 0), when the watcher ends (exit 1) or at once when the desktop has no watcher (exit 3).
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/drivers/VHidev.h"
#include "platform/Trace.h"
#include "session/KeyboardSession.h"
#include "shell/SimulatedPlatform.h"

namespace {

// The owner thread's queue: work from other threads, run in order on main's thread.
class OwnerLoop {
  public:
    void Post(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
        ready_.notify_one();
    }
    // Runs work until `Quit`, or until `goOn` says no after a piece of work.
    void Run(const std::function<bool()>& goOn) {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !work_.empty(); });
                work = std::move(work_.front());
                work_.pop_front();
            }
            if (!work)
                return;
            work();
            if (!goOn())
                return;
        }
    }
    void Quit() { Post(nullptr); }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> work_;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace keylume;
    if (argc < 2) {
        std::fprintf(stderr, "usage: profile_follow DATA-FOLDER NAME=APP[,APP...] ...\n");
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM})
        sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const std::filesystem::path folder = argv[1];
    platform::Trace::SetSink([](std::string_view line) {
        const auto at = line.find(" profile ");
        if (at == std::string_view::npos)
            return;
        const std::string text(line.substr(at + 9));
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    });
    SimulatedPlatform sim;
    AppConfig config;
    LedEffectStore effects;
    SideLightStore sides;
    MacroStore macros;
    RecordStore records;
    SessionStores{config, effects, sides, macros, records}.LoadFiles(folder);
    VHidev vhidev;
    vhidev.FindDevice(sim.Hid());
    OwnerLoop loop;
    int code = 0;
    {
        KeyboardSession session(sim, vhidev, SessionStores{config, effects, sides, macros, records},
                                [&](std::function<void()> work) { loop.Post(std::move(work)); });
        for (int i = 2; i < argc; ++i) {
            const std::string rule = argv[i];
            const auto eq = rule.find('=');
            const std::string name = rule.substr(0, eq);
            std::vector<std::string> apps;
            for (std::size_t start = eq + 1; eq != std::string::npos && start <= rule.size();) {
                const auto comma = rule.find(',', start);
                apps.push_back(rule.substr(start, comma - start));
                start = comma == std::string::npos ? rule.size() + 1 : comma + 1;
            }
            if (session.Profiles().Find(name) == nullptr &&
                !session.CreateProfile(name, std::nullopt).done)
                return 2;
            if (!session.SetProfileApps(name, apps).done)
                return 2;
        }
        if (!session.FollowApplications(true)) {
            std::fprintf(stderr, "profile_follow: %s\n", session.FollowUnavailable().c_str());
            return 3;
        }
        std::thread waiter([&] {
            int signal = 0;
            sigwait(&signals, &signal);
            loop.Quit();
        });
        // A watcher that ends on its own ends the run too.
        loop.Run([&] { return session.Following(); });
        if (!session.Following())
            code = 1;
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
    }
    platform::Trace::SetSink(nullptr);
    return code;
}
