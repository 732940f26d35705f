/*
 * Runs two threads over two queues: a scheduler that moves due runnables from pending_ to ready_
 * by the tick count of a platform clock, and an executor that runs ready ones one at a time and
 * calls an optional run callback between them. Post adds to pending_ and, for a runnable with a
 * wait time, blocks until the executor signals its result or the wait ends. Each thread loops
 * while its stored id is its own, so Stop clears both ids, sets the three events and joins.
 */
#include "core/threads/RunableThread.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>

#include "platform/ThreadTuning.h"

namespace keylume {

RunableThreadBase::RunableThreadBase(platform::Clock& clock) : clock_(clock) {
    // A clock moved by hand wakes the scheduler, which waits in real time for the next due tick.
    clock_.AddMoveWatcher(&schedulerWake_);
}

RunableThreadBase::~RunableThreadBase() {
    Stop();
    clock_.RemoveMoveWatcher(&schedulerWake_);
}

void RunableThreadBase::SetCallback(CallbackPtr& slot, CallbackPtr callback) {
    std::lock_guard lock(callbackMutex_);
    slot = std::move(callback);
}

RunableThreadBase::CallbackPtr RunableThreadBase::Current(const CallbackPtr& slot) const {
    std::lock_guard lock(callbackMutex_);
    return slot;
}

int RunableThreadBase::Start(void* parameter) {
    std::lock_guard control(controlMutex_);
    int result = 0;
    // A thread that ended by itself is past its last use of this object: collect it so that a
    // new one is made in its place.
    if (scheduler_.joinable() && !schedulerAlive_.load(std::memory_order_acquire))
        scheduler_.join();
    if (executor_.joinable() && !executorAlive_.load(std::memory_order_acquire))
        executor_.join();
    parameter_.store(parameter);
    // Held until Start returns, after both ids are stored; each thread locks it first, so neither
    // loop starts before its id is there.
    std::lock_guard started(startMutex_);
    if (!scheduler_.joinable()) {
        schedulerAlive_.store(true, std::memory_order_release);
        try {
            scheduler_ = std::thread(&RunableThreadBase::SchedulerMain, this, name_ + "-sched");
            schedulerId_.store(scheduler_.get_id());
            result = 0;
        } catch (const std::system_error&) {
            schedulerAlive_.store(false, std::memory_order_release);
            result = 1;
        }
    }
    if (!executor_.joinable()) {
        stopEvent_.ResetEvent();
        executorAlive_.store(true, std::memory_order_release);
        try {
            executor_ = std::thread(&RunableThreadBase::ExecutorMain, this, name_ + "-exec");
            executorId_.store(executor_.get_id());
            result = 0;
        } catch (const std::system_error&) {
            executorAlive_.store(false, std::memory_order_release);
            result = 1;
        }
    }
    // The outcome of the last thread this call tried to create, and 0 when both were already
    // running.
    return result;
}

int RunableThreadBase::Stop() {
    std::lock_guard control(controlMutex_);
    schedulerId_.store(std::thread::id{});
    executorId_.store(std::thread::id{});
    stopEvent_.Set();
    schedulerWake_.Set();
    executorWake_.Set();
    if (scheduler_.joinable())
        scheduler_.join();
    if (executor_.joinable())
        executor_.join();
    // The queues are swapped out after the joins and destroyed as Stop returns, outside the queue
    // lock; a synchronous Post still waiting then runs to its timeout.
    std::deque<std::unique_ptr<BaseRunable>> doomedPending;
    std::deque<std::unique_ptr<BaseRunable>> doomedReady;
    {
        std::lock_guard lock(queueMutex_);
        doomedPending.swap(pending_);
        doomedReady.swap(ready_);
    }
    return 0;
}

std::int32_t RunableThreadBase::Post(std::unique_ptr<BaseRunable> runnable, bool atFront) {
    if (!runnable)
        return 0;
    std::shared_ptr<SyncCompletion> completion;
    const std::uint32_t waitTime = runnable->waitTime;
    {
        std::lock_guard lock(queueMutex_);
        if (waitTime != 0) {
            completion = std::make_shared<SyncCompletion>();
            runnable->repeat = 0;  // a synchronous post runs exactly once
        }
        // 0 marks an interval not yet begun; the next scan stamps it, so the interval counts from
        // that scan, not from Post.
        runnable->intervalStart = 0;
        runnable->completion = completion;
        if (atFront) {
            pending_.push_front(std::move(runnable));
        } else {
            pending_.push_back(std::move(runnable));
        }
    }
    // Set after the lock is released, so the scheduler rescans without waiting on it.
    schedulerWake_.Set();
    if (!completion)
        return 0;
    // A run that finishes after this wait has given up stores into the shared completion, which
    // the runnable keeps alive; nobody reads it.
    if (completion->done.Wait(std::chrono::milliseconds(waitTime)) !=
        platform::Event::WaitResult::Signalled) {
        return 0;
    }
    return completion->result.load();
}

void RunableThreadBase::Lock() {
    userMutex_.lock();
}

void RunableThreadBase::Unlock() {
    userMutex_.unlock();
}

void RunableThreadBase::SetName(std::string name) {
    std::lock_guard control(controlMutex_);
    name_ = std::move(name);
}

WaitStopResult RunableThreadBase::WaitStop(std::uint32_t milliseconds) {
    return stopEvent_.Wait(milliseconds == kWaitStopForever
                               ? std::chrono::milliseconds(-1)
                               : std::chrono::milliseconds(milliseconds)) ==
                   platform::Event::WaitResult::Signalled
               ? WaitStopResult::StopRequested
               : WaitStopResult::Elapsed;
}

bool RunableThreadBase::IsCancelled() const {
    return executorId_.load() != std::this_thread::get_id();
}

std::size_t RunableThreadBase::PendingCount() const {
    std::lock_guard lock(queueMutex_);
    return pending_.size();
}

std::size_t RunableThreadBase::ReadyCount() const {
    std::lock_guard lock(queueMutex_);
    return ready_.size();
}

// Walks pending_ in order under the queue lock, moving a clone of each runnable whose interval has
// ended into ready_, and returns the steady-clock time of the next due tick, or max when no
// runnable is left to wait for.
RunableThreadBase::TimePoint RunableThreadBase::ScanPending() {
    bool released = false;
    // The earliest end of an interval among the scanned runnables, in ticks from `reference`.
    // Unsigned tick arithmetic keeps the counter's wrap-around harmless.
    std::optional<std::int64_t> soonest;
    std::uint32_t reference = 0;
    {
        std::lock_guard lock(queueMutex_);
        reference = clock_.TickCount();
        // Signed 32-bit difference from the scan's reference tick, so a stamp a little before it
        // gives a small negative number.
        const auto since = [&reference](std::uint32_t tick) {
            return static_cast<std::int64_t>(static_cast<std::int32_t>(tick - reference));
        };
        const auto note = [&soonest](std::int64_t due) {
            soonest = soonest ? std::min(*soonest, due) : due;
        };
        for (auto it = pending_.begin(); it != pending_.end();) {
            BaseRunable& runnable = **it;
            const std::uint32_t now = clock_.TickCount();
            if (runnable.intervalStart == 0)
                runnable.intervalStart = now;
            // With interval 0 a runnable is due at the same scan that stamps it.
            if (now - runnable.intervalStart >= runnable.interval) {
                runnable.intervalStart = 0;
                // repeat counts runs: 3 is released three times, 0 and 1 both give one run, and -1
                // never ends.
                if (runnable.repeat != 0 && runnable.repeat != -1)
                    --runnable.repeat;
                // The clone is what runs; the original stays pending while repeats remain.
                ready_.push_back(runnable.Clone());
                released = true;
                if (runnable.repeat == 0) {
                    // An erased runnable adds no due time and does not stop the scan, barrier or
                    // not.
                    it = pending_.erase(it);
                    continue;
                }
            }
            if (runnable.intervalStart == 0) {
                // Its next interval starts at the next scan, a tick from now.
                note(since(now) + 1);
            } else {
                // For example, stamped at tick 1000 with interval 50 and a reference of 1030: -30
                // + 50 = 20 ticks from the reference.
                note(since(runnable.intervalStart) + runnable.interval);
            }
            // A barrier holds back every runnable behind it, unstamped, until it is erased after
            // its last run.
            if (runnable.barrier != 0)
                break;
            ++it;
        }
    }
    if (released)
        executorWake_.Set();
    if (!soonest)
        return TimePoint::max();
    // The tick count moves on at each whole millisecond of the clock: the next scan is due at the
    // clock's moment of the soonest tick, told as a span from now on the steady clock.
    const auto clockNow = clock_.Now().time_since_epoch();
    const auto nowMs = std::chrono::floor<std::chrono::milliseconds>(clockNow);
    // Ticks already gone since the reference are read from the clock's current whole millisecond;
    // with soonest 20 and 5 gone, 15 are left.
    const std::int64_t ticksLeft =
        *soonest - static_cast<std::int32_t>(static_cast<std::uint32_t>(nowMs.count()) - reference);
    // The part of the current millisecond already past is taken off; a due tick already reached
    // gives a deadline no later than now.
    return std::chrono::steady_clock::now() +
           (nowMs + std::chrono::milliseconds(ticksLeft) - clockNow);
}

void RunableThreadBase::SchedulerMain(std::string name) {
    { std::lock_guard started(startMutex_); }
    platform::NameThisThread(name.c_str());
    const auto self = std::this_thread::get_id();
    while (schedulerId_.load() == self) {
        const TimePoint next = ScanPending();
        // With nothing to wait for the scheduler sleeps until Post, a clock moved by hand or Stop
        // sets its event.
        if (next == TimePoint::max()) {
            schedulerWake_.Wait();
        } else {
            schedulerWake_.WaitUntil(next);
        }
    }
    schedulerAlive_.store(false, std::memory_order_release);
}

void RunableThreadBase::ExecutorMain(std::string name) {
    { std::lock_guard started(startMutex_); }
    platform::NameThisThread(name.c_str());
    const auto self = std::this_thread::get_id();
    std::int32_t last = 0;
    bool skipLoop = false;
    if (auto start = Current(start_)) {
        last = start->Invoke(this, parameter_.load());
        skipLoop = last != 0;
    }
    while (!skipLoop && executorId_.load() == self) {
        std::unique_ptr<BaseRunable> runnable;
        {
            std::lock_guard lock(queueMutex_);
            if (!ready_.empty()) {
                // Taken out under the lock and run outside it, so Post and the scheduler go on
                // during a long run.
                runnable = std::move(ready_.front());
                ready_.pop_front();
            }
        }
        const bool ran = runnable != nullptr;
        if (ran) {
            const std::int32_t result = runnable->IsValid()
                                            ? runnable->Run(runnable->arg1, runnable->arg2,
                                                            runnable->Data(), runnable->Length())
                                            : 0;
            if (runnable->completion) {
                runnable->completion->result.store(result);
                runnable->completion->done.Set();
            }
            runnable.reset();
        }
        // The run callback follows every pass, runnable or not; with one set, the loop never waits
        // on executorWake_ itself.
        if (auto run = Current(run_)) {
            last = run->Invoke(this, parameter_.load());
            if (last != 0) {
                auto expected = self;
                executorId_.compare_exchange_strong(expected, std::thread::id{});
                break;
            }
        } else if (!ran) {
            executorWake_.Wait();
        }
    }
    // -1 from the start or run callback skips the end callback; a stop by Stop leaves 0 and runs
    // it.
    if (last != -1) {
        if (auto end = Current(end_))
            end->Invoke(this, parameter_.load());
    }
    executorAlive_.store(false, std::memory_order_release);
}

}  // namespace keylume
