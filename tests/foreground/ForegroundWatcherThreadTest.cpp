/*
 * Tests ForegroundWatcherThread by giving it a ScriptedSource that reports a fixed list of apps
 * and then either returns an end reason or blocks like a live source. While blocked, the source
 * wakes on Wake or when the Settle delay read from the reports object runs out. Heard records what
 * the listener's changed and ended callbacks receive, under its own mutex and with a time for each
 * report, and lets a test block until enough reports have come. The cases check change-only
 * reporting, the held-back empty report, quick and silencing Stop, a source's own end, and Stop
 * called from inside a callback.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ForegroundWatcherThread.h"

namespace keylume {
namespace {

using namespace std::chrono_literals;
using platform::ForegroundApp;
using platform::ForegroundListener;
using platform::ForegroundReports;
using platform::ForegroundSource;
using platform::ForegroundWatcherThread;

using Clock = std::chrono::steady_clock;

// Only windowClass is set, so reports in these cases differ by class alone.
ForegroundApp App(std::string windowClass) {
    ForegroundApp app;
    app.windowClass = std::move(windowClass);
    return app;
}

// A window system on a script: it reports the script's apps one after the other, then either
// ends with `endsWith` or sleeps as a real source does (until woken, or until Settle's time).
class ScriptedSource final : public ForegroundSource {
  public:
    ScriptedSource(std::vector<ForegroundApp> script, std::optional<std::string> endsWith)
        : script_(std::move(script)), endsWith_(std::move(endsWith)) {}

    std::string Kind() const override { return "scripted"; }

    // With no end reason the source keeps the watcher's thread inside Watch until StopRequested
    // turns true, and then returns nullopt.
    std::optional<std::string> Watch(ForegroundReports& reports) override {
        for (const auto& app : script_)
            reports.Report(app);
        if (endsWith_)
            return endsWith_;
        std::unique_lock lock(mutex_);
        while (!reports.StopRequested()) {
            // A negative Settle means no deadline, so the source sleeps until Wake. Otherwise it
            // sleeps at most that many milliseconds, which gives the watcher the chance to pass on
            // a held-back report once its time is up.
            const int settle = reports.Settle();
            if (settle < 0)
                woken_.wait(lock, [&] { return wake_; });
            else
                woken_.wait_for(lock, std::chrono::milliseconds(settle), [&] { return wake_; });
            // Wake sets the flag under the same mutex, so a wake that comes between passes is not
            // lost: the predicate sees it and the next wait returns at once.
            wake_ = false;
        }
        return std::nullopt;
    }

    // Notifies under the mutex, so Watch leaves its wait and checks StopRequested again.
    void Wake() override {
        std::lock_guard lock(mutex_);
        wake_ = true;
        woken_.notify_all();
    }

  private:
    std::vector<ForegroundApp> script_;
    std::optional<std::string> endsWith_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool wake_ = false;
};

// What the listener heard, with the time of each report.
struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    // The time of each report is taken inside the callback, so a test can measure how long a
    // report was held back.
    std::vector<std::pair<ForegroundApp, Clock::time_point>> apps;
    std::vector<std::string> ends;

    // The callbacks capture this, so the Heard must outlive any call the watcher thread can still
    // make.
    ForegroundListener Listener() {
        ForegroundListener listener;
        listener.changed = [this](const ForegroundApp& app) {
            std::lock_guard lock(mutex);
            apps.emplace_back(app, Clock::now());
            changed.notify_all();
        };
        listener.ended = [this](const std::string& why) {
            std::lock_guard lock(mutex);
            ends.push_back(why);
            changed.notify_all();
        };
        return listener;
    }
    // Uses >= so that extra reports never keep it waiting. It returns false after `limit`, which
    // the tests turn into a failed ASSERT.
    bool WaitForReports(std::size_t count, std::chrono::milliseconds limit = 3s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return apps.size() >= count; });
    }
    std::vector<std::string> Classes() {
        std::lock_guard lock(mutex);
        std::vector<std::string> classes;
        for (const auto& [app, when] : apps)
            classes.push_back(app.windowClass);
        return classes;
    }
};

// Without `endsWith` the source blocks until Stop.
std::unique_ptr<ForegroundWatcherThread> Watcher(std::vector<ForegroundApp> script,
                                                 std::optional<std::string> endsWith = {}) {
    return std::make_unique<ForegroundWatcherThread>(
        std::make_unique<ScriptedSource>(std::move(script), std::move(endsWith)));
}

TEST(ForegroundWatcher, ReportsTheFirstAppAndThenOnlyChanges) {
    struct Case {
        const char* name;
        std::vector<ForegroundApp> script;
        std::vector<std::string> heard;
    };
    // Trace of {A, "", B}: A is the first report; "" is held back; B comes before the settle time
    // ends, so only A and B are heard. With {A, "", A} the held-back "" is dropped and A equals
    // the last report, so nothing follows A.
    const std::vector<Case> cases = {
        {"nothing in front at start is still a first report", {App("")}, {""}},
        {"repeats are dropped",
         {App("A"), App("A"), App("B"), App("B"), App("A")},
         {"A", "B", "A"}},
        {"a moment without a window between two is no report",
         {App("A"), App(""), App("B")},
         {"A", "B"}},
        {"the same window back after such a moment is no report",
         {App("A"), App(""), App("A")},
         {"A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Heard heard;
        auto watcher = Watcher(c.script);
        ASSERT_TRUE(watcher->Start(heard.Listener()));
        ASSERT_TRUE(heard.WaitForReports(c.heard.size()));
        // Longer than the settle time: a report that was held back would have come by now.
        std::this_thread::sleep_for(platform::kForegroundSettleTime + 100ms);
        // Stopping before reading makes the list final.
        watcher->Stop();
        EXPECT_EQ(heard.Classes(), c.heard);
    }
}

TEST(ForegroundWatcher, NothingInFrontIsReportedOnceItLasts) {
    Heard heard;
    auto watcher = Watcher({App("A"), App("")});
    ASSERT_TRUE(watcher->Start(heard.Listener()));
    ASSERT_TRUE(heard.WaitForReports(2));
    watcher->Stop();
    ASSERT_EQ(heard.Classes(), (std::vector<std::string>{"A", ""}));
    // The gap must reach kForegroundSettleTime and stay within a second of it, which catches a
    // source that ignored Settle and waited only for Wake.
    const auto held = heard.apps[1].second - heard.apps[0].second;
    EXPECT_GE(held, platform::kForegroundSettleTime);
    EXPECT_LT(held, platform::kForegroundSettleTime + 1s) << "the source slept past its time";
}

TEST(ForegroundWatcher, StopEndsTheThreadAtOnceAndSilencesTheListener) {
    Heard heard;
    // Stopped while an empty report is held back: it must not come after Stop.
    auto watcher = Watcher({App("A"), App("")});
    ASSERT_TRUE(watcher->Start(heard.Listener()));
    ASSERT_TRUE(heard.WaitForReports(1));
    const auto before = Clock::now();
    // Stop must not wait out the settle time of the held-back "" report, and after Stop that
    // report must never reach the listener.
    watcher->Stop();
    EXPECT_LT(Clock::now() - before, 100ms);
    std::this_thread::sleep_for(platform::kForegroundSettleTime + 50ms);
    EXPECT_EQ(heard.Classes(), std::vector<std::string>{"A"});
    EXPECT_TRUE(heard.ends.empty()) << "a stopped watcher did not end by itself";
    EXPECT_FALSE(watcher->Start(heard.Listener())) << "a watcher runs once";
}

TEST(ForegroundWatcher, ASourceThatEndsByItselfIsHeardOnce) {
    Heard heard;
    auto watcher = Watcher({App("A")}, "the display went away");
    ASSERT_TRUE(watcher->Start(heard.Listener()));
    {
        std::unique_lock lock(heard.mutex);
        ASSERT_TRUE(heard.changed.wait_for(lock, 3s, [&] { return !heard.ends.empty(); }));
    }
    watcher->Stop();
    EXPECT_EQ(heard.ends, std::vector<std::string>{"the display went away"});
    EXPECT_EQ(heard.Classes(), std::vector<std::string>{"A"});
}

TEST(ForegroundWatcher, StopFromTheListenerDoesNotWaitForItself) {
    auto watcher = Watcher({App("A"), App("B")});
    Heard heard;
    ForegroundListener listener = heard.Listener();
    // The recording callback is copied before `changed` is replaced; otherwise the new callback
    // would call itself. B never arrives, because Stop ran on the watcher's own thread before it.
    listener.changed = [&, record = listener.changed](const ForegroundApp& app) {
        watcher->Stop();  // returns at once: the thread cannot join itself
        record(app);
    };
    ASSERT_TRUE(watcher->Start(listener));
    ASSERT_TRUE(heard.WaitForReports(1));
    watcher->Stop();
    EXPECT_EQ(heard.Classes(), std::vector<std::string>{"A"})
        << "nothing after the listener's Stop";
}

}  // namespace
}  // namespace keylume
