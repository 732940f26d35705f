#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/ForegroundApps.h"

namespace keylume::platform {

// Window managers clear the active window before they name the next one (openbox between two
// windows, any of them when the active one closes): an empty report waits this long, so that a
// switch is one report and nothing in front is reported only when it lasts.
inline constexpr std::chrono::milliseconds kForegroundSettleTime{150};

// What a source hands its findings to, on the watcher's thread.
class ForegroundReports {
  public:
    // Passes `app` on if it is the first report or differs from the last one. An empty one after
    // a named one waits (see kForegroundSettleTime) and is dropped if a window comes to the front
    // meanwhile.
    virtual void Report(const ForegroundApp& app) = 0;
    // Passes on a waiting report whose time has come; returns how long the source may sleep
    // before calling it again (milliseconds, -1: until something happens). Before every sleep.
    virtual int Settle() = 0;
    virtual bool StopRequested() const = 0;

  protected:
    ~ForegroundReports() = default;
};

// One window system's side of a watcher: its connection, its loop and how to wake that loop.
class ForegroundSource {
  public:
    virtual ~ForegroundSource() = default;

    virtual std::string Kind() const = 0;
    // Runs on the watcher's thread: reports what is in front at once and then at every change,
    // until `reports.StopRequested()` (returns nothing) or until the window system goes away
    // (returns why, in words). Sleeps in the window system's wait between changes.
    virtual std::optional<std::string> Watch(ForegroundReports& reports) = 0;
    // Makes Watch look at StopRequested soon. From any thread.
    virtual void Wake() = 0;
};

// The watcher every backend shares: a thread that runs one source, Start and Stop, and the
// listener's rules (a first report, then only changes; `ended` only when the source ended by
// itself, never after Stop).
class ForegroundWatcherThread final : public ForegroundWatcher, private ForegroundReports {
  public:
    explicit ForegroundWatcherThread(std::unique_ptr<ForegroundSource> source);
    ~ForegroundWatcherThread() override;

    std::string Kind() const override { return source_->Kind(); }
    bool Start(ForegroundListener listener) override;
    void Stop() override;

  private:
    void Report(const ForegroundApp& app) override;
    int Settle() override;
    void Deliver(const ForegroundApp& app);
    bool StopRequested() const override { return stopRequested_.load(std::memory_order_acquire); }
    void Run();

    std::unique_ptr<ForegroundSource> source_;
    std::mutex control_;  // Start against Stop
    std::thread thread_;
    bool started_ = false;
    std::atomic<bool> stopRequested_{false};
    ForegroundListener listener_;  // set before the thread starts, then the thread's own
    // The watcher thread's own: what the listener heard last, and an empty report waiting.
    std::optional<ForegroundApp> last_;
    std::optional<std::chrono::steady_clock::time_point> emptyDue_;
};

}  // namespace keylume::platform
