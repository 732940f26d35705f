/*
 * Exercises RunableThread<0>, a queue whose scheduler thread releases posted ThreadRunable copies
 * to an executor thread, by posting runnables that call Target::Run and checking how often, in
 * what order and when they ran. Target records each call's arguments, copied data and steady_clock
 * time under its mutex, and Make builds a runnable for it with a chosen arg1, interval and repeat.
 * Tests post before or after Start, poll with Eventually, then read the records under
 * target.mutex. The waiting tests name the threads and use SleepsThrough to check that an idle
 * scheduler and executor do not keep waking, and one drives the queue with a clock whose
 * millisecond tick count wraps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/threads/RunableThread.h"
#include "support/Eventually.h"
#include "support/ThreadWakeups.h"

using namespace std::chrono_literals;

namespace keylume {
namespace {

using testing::Eventually;
using testing::SleepsThrough;

using Clock = std::chrono::steady_clock;

// The target of the runnables: records every run with its arguments and time.
struct Target {
    // One call to Run as the target saw it: both integer arguments, a copy of the data buffer
    // (empty when the pointer was null), and the time taken after any sleep.
    struct RunRecord {
        std::int32_t arg1;
        std::int32_t arg2;
        std::vector<std::uint8_t> data;
        Clock::time_point at;
    };
    // Guards runs; tests that read runs directly lock it too, because the executor may still be
    // appending.
    std::mutex mutex;
    std::vector<RunRecord> runs;
    // Milliseconds each Run sleeps before recording; atomic because the test sets it while the
    // executor may read it, and used to make a synchronous post give up before the run ends.
    std::atomic<int> sleepMs{0};

    // Runs on the executor thread. The sleep comes before the lock, so Count and Arg1Order stay
    // responsive while a slow run is under way.
    std::int32_t Run(std::int32_t arg1, std::int32_t arg2, std::uint8_t* data,
                     std::int32_t length) {
        if (sleepMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs.load()));
        std::lock_guard lock(mutex);
        runs.push_back(
            {arg1, arg2,
             data ? std::vector<std::uint8_t>(data, data + length) : std::vector<std::uint8_t>{},
             Clock::now()});
        // The value a synchronous Post hands back: arg1 4 and arg2 2 give 4 * 10 + 2 = 42.
        return arg1 * 10 + arg2;
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return runs.size();
    }
    // arg1 of each recorded run in call order, which is how tests tell which runnable went first.
    std::vector<std::int32_t> Arg1Order() {
        std::lock_guard lock(mutex);
        std::vector<std::int32_t> out;
        for (auto& r : runs)
            out.push_back(r.arg1);
        return out;
    }
};

// Only arg1, interval and repeat are set here; tests set arg2, waitTime or barrier on the result
// afterwards. Repeat -1 is used for endless releases, and the interval is read as milliseconds by
// the timing checks.
std::unique_ptr<ThreadRunable<Target>> Make(Target& target, std::int32_t arg1,
                                            std::uint32_t interval, std::int32_t repeat) {
    auto r = std::make_unique<ThreadRunable<Target>>(&target, &Target::Run);
    r->arg1 = arg1;
    r->interval = interval;
    r->repeat = repeat;
    return r;
}

// One parameter row: the repeat and interval handed to Make, and the number of runs the target
// must end with.
struct RepeatCase {
    std::int32_t repeat;
    std::uint32_t interval;
    std::size_t expectedRuns;
};

class RunableRepeat : public ::testing::TestWithParam<RepeatCase> {};

// Waits for enough runs and for the queue to empty, then waits two more intervals plus 20 ms so
// that any extra release would show; with interval 100 that is 220 ms.
TEST_P(RunableRepeat, IsReleasedAsOftenAsItsRepeatSaysThenLeavesTheQueue) {
    Target target;
    RunableThread<0> thread;
    thread.Start(nullptr);
    const auto posted = Clock::now();
    thread.Post(Make(target, 1, GetParam().interval, GetParam().repeat), false);
    ASSERT_TRUE(Eventually([&] { return target.Count() >= GetParam().expectedRuns; }));
    // The runnable is expected to leave the queue once its releases are spent.
    ASSERT_TRUE(Eventually([&] { return thread.PendingCount() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().interval * 2 + 20));
    EXPECT_EQ(target.Count(), GetParam().expectedRuns);
    // Releases are spaced by at least the interval (less 1 ms: the tick count is whole
    // milliseconds), so the k-th run comes no sooner than k intervals after the post. Runs are
    // compared with the post, not with each other: the executor picks a released copy up a little
    // late at times (a busy machine, wine), and a late run followed by a prompt one is no early
    // release.
    std::lock_guard lock(target.mutex);
    const auto interval = std::chrono::milliseconds(GetParam().interval);
    // With interval 100 and three runs, run 3 must come at least 3 * 99 = 297 ms after the post;
    // with interval 0 the bound is -k ms and always holds.
    for (std::size_t k = 1; k <= target.runs.size(); ++k)
        EXPECT_GE(target.runs[k - 1].at - posted, static_cast<int>(k) * (interval - 1ms))
            << "run " << k;
}

// Repeat 1 and repeat 0 both end with a single run; {3, 100} checks spacing across several
// releases, {1, 50} that a delayed single runnable still runs only once.
INSTANTIATE_TEST_SUITE_P(Repeats, RunableRepeat,
                         ::testing::Values(RepeatCase{1, 0, 1}, RepeatCase{0, 0, 1},
                                           RepeatCase{3, 100, 3}, RepeatCase{1, 50, 1}));

TEST(RunableThread, IntervalZeroRunsWithinAFewMilliseconds) {
    Target target;
    RunableThread<0> thread;
    thread.Start(nullptr);
    const auto posted = Clock::now();
    thread.Post(Make(target, 1, 0, 1), false);
    ASSERT_TRUE(Eventually([&] { return target.Count() == 1; }));
    std::lock_guard lock(target.mutex);
    // Interval 0 means due at once, so the run must follow the post within 50 ms.
    EXPECT_LT(target.runs[0].at - posted, 50ms);
}

// Repeat -1 keeps re-releasing every 10 ms; the inner scope ends while it is still releasing, so
// the destructor has to stop both threads.
TEST(RunableThread, EndlessRepeatRunsUntilDestructionWhichWaitsForBothThreads) {
    Target target;
    {
        RunableThread<0> thread;
        thread.Start(nullptr);
        thread.Post(Make(target, 1, 10, -1), false);
        ASSERT_TRUE(Eventually([&] { return target.Count() >= 4; }));
        // An endless runnable stays in the queue: one pending after four or more runs.
        EXPECT_EQ(thread.PendingCount(), 1u);
    }
    const auto countAfter = target.Count();
    // 40 ms is four intervals, enough for a stray run after destruction to show.
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(target.Count(), countAfter);  // nothing runs after the destructor returned
}

// Both runnables are posted before Start, so the gate sits first. It is a barrier due after 150
// ms; the second is due at once but must not run before the gate has.
TEST(RunableThread, BarrierHoldsBackDueRunnablesBehindIt) {
    Target target;
    RunableThread<0> thread;
    auto gate = Make(target, 1, 150, 1);
    gate->barrier = 1;
    thread.Post(std::move(gate), false);
    thread.Post(Make(target, 2, 0, 1), false);
    thread.Start(nullptr);
    // 60 ms is past the second runnable's due time and short of the gate's 150 ms, so any run seen
    // now would have passed the barrier.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(target.Count(), 0u);  // the due runnable waits behind the barrier
    ASSERT_TRUE(Eventually([&] { return target.Count() == 2; }));
    EXPECT_EQ(target.Arg1Order(), (std::vector<std::int32_t>{1, 2}));
}

// Posting before Start fixes the queue order before the executor takes anything; the runnable
// posted at the front is expected first and the other two keep their order.
TEST(RunableThread, PostAtFrontGoesBeforeEverythingPending) {
    Target target;
    RunableThread<0> thread;
    thread.Post(Make(target, 1, 0, 1), false);
    thread.Post(Make(target, 2, 0, 1), false);
    thread.Post(Make(target, 3, 0, 1), true);
    thread.Start(nullptr);
    ASSERT_TRUE(Eventually([&] { return target.Count() == 3; }));
    EXPECT_EQ(target.Arg1Order(), (std::vector<std::int32_t>{3, 1, 2}));
}

TEST(RunableThread, SynchronousPostRunsOnceAndReturnsTheResult) {
    Target target;
    RunableThread<0> thread;
    thread.Start(nullptr);
    // Repeat 5 is asked for, yet with a non-zero waitTime the test expects Post to return the
    // result 42, exactly one run, and nothing left pending.
    auto r = Make(target, 4, 0, 5);
    r->arg2 = 2;
    r->waitTime = 500;
    EXPECT_EQ(thread.Post(std::move(r), false), 42);
    // Gives any further release time to show before the count is checked.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(target.Count(), 1u);
    EXPECT_EQ(thread.PendingCount(), 0u);
}

TEST(RunableThread, SynchronousPostThatTimesOutReturnsZeroAndTheLateRunIsHarmless) {
    Target target;
    // The target sleeps 80 ms while Post waits only 10 ms, so Post gives up and returns 0; the run
    // still completes later, and the test only needs that to happen without trouble.
    target.sleepMs = 80;
    RunableThread<0> thread;
    thread.Start(nullptr);
    auto r = Make(target, 4, 0, 1);
    r->waitTime = 10;
    EXPECT_EQ(thread.Post(std::move(r), false), 0);
    ASSERT_TRUE(Eventually([&] { return target.Count() == 1; }));
}

// A runnable built with no target or method, and a null pointer, must each make Post return 0 even
// with a 500 ms waitTime.
TEST(RunableThread, InvalidRunnableIsSkippedAndASynchronousPosterGetsZero) {
    RunableThread<0> thread;
    thread.Start(nullptr);
    auto r = std::make_unique<ThreadRunable<Target>>();
    r->waitTime = 500;
    EXPECT_EQ(thread.Post(std::move(r), false), 0);
    EXPECT_EQ(thread.Post(nullptr, false), 0);
}

TEST(RunableThread, EachCopyOwnsItsDataBuffer) {
    Target target;
    std::uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    ThreadRunable<Target> original(&target, &Target::Run);
    original.SetData(bytes, 16);
    auto copy = original.Clone();
    // SetData copied the bytes: overwriting the original's buffer with 0xEE leaves the clone
    // holding 1 to 16, and the two buffers sit at different addresses.
    std::memset(original.Data(), 0xEE, 16);
    ASSERT_EQ(copy->Length(), 16);
    EXPECT_EQ(copy->Data()[0], 1);
    EXPECT_EQ(copy->Data()[15], 16);
    EXPECT_NE(copy->Data(), original.Data());

    RunableThread<0> thread;
    thread.Start(nullptr);
    {
        // Ownership of the clone moves into the queue with std::move; the end of this block ends
        // only the local name, and the target must still receive all 16 bytes.
        auto posted = original.Clone();
        posted->SetData(bytes, 16);
        thread.Post(std::move(posted), false);
    }
    ASSERT_TRUE(Eventually([&] { return target.Count() == 1; }));
    std::lock_guard lock(target.mutex);
    EXPECT_EQ(target.runs[0].data, std::vector<std::uint8_t>(bytes, bytes + 16));
}

TEST(RunableThread, PostCopyGoesToTheTargetThreadWhichTheCopyDoesNotKeep) {
    Target target;
    RunableThread<0> thread;
    ThreadRunable<Target> runnable(&target, &Target::Run);
    runnable.arg1 = 9;
    // PostCopy with no targetThread posts nothing and returns 0.
    EXPECT_EQ(runnable.PostCopy(), 0);  // no target thread: nothing posted
    runnable.targetThread = &thread;
    auto clone = runnable.Clone();
    // Clone leaves targetThread null even though the original has one set.
    EXPECT_EQ(static_cast<ThreadRunable<Target>*>(clone.get())->targetThread, nullptr);
    // Posted before Start; the run can appear only once the thread starts.
    runnable.PostCopy();
    thread.Start(nullptr);
    ASSERT_TRUE(Eventually([&] { return target.Count() == 1; }));
}

TEST(RunableThread, StopDropsQueuedRunnablesAndTheObjectStartsAgain) {
    Target target;
    RunableThread<0> thread;
    thread.Start(nullptr);
    // A 10 s interval keeps the runnable pending so Stop has something to drop; after Stop the
    // queue is empty, Start returns 0 again, and a runnable posted then runs.
    thread.Post(Make(target, 1, 10'000, 1), false);
    EXPECT_EQ(thread.PendingCount(), 1u);
    EXPECT_EQ(thread.Stop(), 0);
    EXPECT_EQ(thread.PendingCount(), 0u);
    EXPECT_EQ(thread.Start(nullptr), 0);
    thread.Post(Make(target, 2, 0, 1), false);
    ASSERT_TRUE(Eventually([&] { return target.Count() == 1; }));
}

// An executor that ended by itself (its start or run callback said so) is replaced by the next
// Start, and the runnables posted meanwhile run on the new one.
TEST(RunableThread, StartRestartsAnExecutorThatEndedByItself) {
    // Counts start and end calls; the results are atomic because the test changes them while the
    // executor may be calling.
    struct Callbacks {
        std::atomic<int> startResult{0};
        std::atomic<int> runResult{0};
        std::atomic<int> starts{0};
        std::atomic<int> ends{0};
        std::int32_t Start(IRunableThread*, void*) {
            ++starts;
            return startResult;
        }
        std::int32_t Run(IRunableThread*, void*) { return runResult; }
        std::int32_t End(IRunableThread*, void*) {
            ++ends;
            return 0;
        }
    };
    struct Case {
        const char* name;
        int startResult;
        int runResult;
    } cases[] = {{"start callback", 3, 0}, {"run callback", 0, 1}, {"run callback -1", 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Callbacks callbacks;
        callbacks.startResult = c.startResult;
        callbacks.runResult = c.runResult;
        Target target;
        RunableThread<0> thread;
        thread.SetStartCallback(&callbacks, &Callbacks::Start);
        thread.SetRunCallback(&callbacks, &Callbacks::Run);
        thread.SetEndCallback(&callbacks, &Callbacks::End);
        ASSERT_EQ(thread.Start(nullptr), 0);
        ASSERT_TRUE(Eventually([&] { return !thread.ExecutorRunning(); }));
        // Kept so the last check counts only the End that Stop causes for the second executor.
        const int endsBefore = callbacks.ends;

        // Back to 0 so the executor started next keeps running.
        callbacks.startResult = 0;
        callbacks.runResult = 0;
        thread.Post(Make(target, 1, 0, 1), false);
        EXPECT_EQ(thread.Start(nullptr), 0);
        ASSERT_TRUE(Eventually([&] { return target.Count() == 1; }));
        // Two starts: the executor that ended and its replacement.
        EXPECT_EQ(callbacks.starts, 2);
        EXPECT_TRUE(thread.ExecutorRunning());
        thread.Stop();
        EXPECT_EQ(callbacks.ends, endsBefore + 1);
    }
}

// IsCancelled must read false when asked inside a run on the executor and true when asked from the
// test's thread.
TEST(RunableThread, IsCancelledIsFalseOnlyOnTheExecutor) {
    struct Probe {
        RunableThread<0>* thread = nullptr;
        // -1 until the run reports; 1 means the executor saw itself not cancelled.
        std::atomic<int> onExecutor{-1};
        std::int32_t Run(std::int32_t, std::int32_t, std::uint8_t*, std::int32_t) {
            onExecutor = thread->IsCancelled() ? 0 : 1;
            return 0;
        }
    } probe;
    RunableThread<0> thread;
    probe.thread = &thread;
    thread.Start(nullptr);
    thread.Post(std::make_unique<ThreadRunable<Probe>>(&probe, &Probe::Run), false);
    ASSERT_TRUE(Eventually([&] { return probe.onExecutor != -1; }));
    EXPECT_EQ(probe.onExecutor, 1);
    EXPECT_TRUE(thread.IsCancelled());
}

TEST(RunableThread, PostingFromSeveralThreadsLosesNothing) {
    Target target;
    RunableThread<0> thread;
    thread.Start(nullptr);
    std::vector<std::thread> posters;
    // Four threads post 50 each, alternating front and back posts; all 200 must run.
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                thread.Post(Make(target, t, 0, 1), (i % 2) == 0);
        });
    }
    for (auto& p : posters)
        p.join();
    ASSERT_TRUE(Eventually([&] { return target.Count() == 200; }));
}

// --- How the two threads wait --------------------------------------------------------------

constexpr auto kIdleSpan = 300ms;

TEST(RunableThreadWaiting, AnIdleQueueSleepsUntilAPostWakesItAtOnce) {
    Target target;
    RunableThread<0> thread;
    // The threads take this name with -sched and -exec appended; "tq-idle-sched" is 13 bytes,
    // within the 15 the system keeps, so SleepsThrough can find them.
    thread.SetName("tq-idle");
    thread.Start(nullptr);
    // Lets both threads start and settle before their wakeups are counted.
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(SleepsThrough("tq-idle-sched", kIdleSpan));
    EXPECT_TRUE(SleepsThrough("tq-idle-exec", kIdleSpan));
    const auto posted = Clock::now();
    thread.Post(Make(target, 1, 0, 1), false);
    ASSERT_TRUE(Eventually([&] { return target.Count() == 1; }));
    std::lock_guard lock(target.mutex);
    // A sleeping executor must still pick up a post within 50 ms.
    EXPECT_LT(target.runs[0].at - posted, 50ms);
}

TEST(RunableThreadWaiting, ALongIntervalSleepsUntilDueAndRunsOnTime) {
    Target target;
    RunableThread<0> thread;
    thread.SetName("tq-long");
    thread.Start(nullptr);
    const auto posted = Clock::now();
    // The scheduler must sleep through 300 ms of the 400 ms interval, then release the run between
    // 399 and 460 ms after the post.
    thread.Post(Make(target, 1, 400, 1), false);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(SleepsThrough("tq-long-sched", kIdleSpan));
    ASSERT_TRUE(Eventually([&] { return target.Count() == 1; }));
    std::lock_guard lock(target.mutex);
    EXPECT_GE(target.runs[0].at - posted, 399ms);
    EXPECT_LT(target.runs[0].at - posted, 460ms);
}

// The scheduler sleeps until the end of the interval it knows of; a shorter one posted meanwhile
// must not wait for that.
TEST(RunableThreadWaiting, AShorterIntervalPostedDuringASleepRunsFirst) {
    Target target;
    RunableThread<0> thread;
    thread.Start(nullptr);
    const auto posted = Clock::now();
    // The first runnable is due at 2000 ms; the second, posted 30 ms later with 50 ms, is due at
    // about 80 ms, so its run must come at least 79 ms after the first post and well before 500
    // ms.
    thread.Post(Make(target, 1, 2000, 1), false);
    std::this_thread::sleep_for(30ms);
    thread.Post(Make(target, 2, 50, 1), false);
    ASSERT_TRUE(Eventually([&] { return target.Count() == 1; }));
    // A further 20 ms confirms that only runnable 2 has run, not the 2000 ms one.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(target.Arg1Order(), (std::vector<std::int32_t>{2}));
    std::lock_guard lock(target.mutex);
    EXPECT_GE(target.runs[0].at - posted, 79ms);
    EXPECT_LT(target.runs[0].at - posted, 500ms);
}

TEST(RunableThreadWaiting, StopEndsEitherSleepAtOnce) {
    struct Case {
        const char* name;
        std::uint32_t interval;  // of the one pending runnable; 0 for none
    } cases[] = {{"nothing pending", 0}, {"a long interval pending", 60'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Target target;
        RunableThread<0> thread;
        thread.Start(nullptr);
        if (c.interval != 0)
            thread.Post(Make(target, 1, c.interval, 1), false);
        std::this_thread::sleep_for(30ms);
        const auto before = Clock::now();
        thread.Stop();
        EXPECT_LT(Clock::now() - before, 200ms);
        EXPECT_FALSE(thread.ExecutorRunning());
    }
}

// A clock whose millisecond counter wraps 150 ms after the test starts: intervals that span the
// wrap still end on time, neither at once nor never.
TEST(RunableThreadWaiting, IntervalsAcrossTheTickCountersWrapEndOnTime) {
    // Adds a fixed offset to steady_clock so the clock's tick count starts 150 ms short of 2^32
    // milliseconds; the assertion below checks it starts above 0xFFFFFF00.
    class WrappingClock final : public platform::Clock {
      public:
        WrappingClock() {
            const auto sinceEpoch = std::chrono::floor<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
            // Flooring to whole milliseconds lands the shifted time exactly 150 ms before 2^32 ms
            // at construction.
            offset_ = std::chrono::milliseconds(std::int64_t{1} << 32) - 150ms - sinceEpoch;
        }
        std::chrono::steady_clock::time_point Now() const override {
            return std::chrono::steady_clock::now() + offset_;
        }
        void SleepFor(std::chrono::nanoseconds duration) override {
            std::this_thread::sleep_for(duration);
        }

      private:
        std::chrono::nanoseconds offset_{};
    } clock;
    ASSERT_GT(clock.TickCount(), 0xFFFF'FF00u);

    Target target;
    RunableThread<0> thread(clock);
    thread.Start(nullptr);
    const auto posted = Clock::now();
    thread.Post(Make(target, 1, 300, 1), false);
    // Runnable 2 is due at 100 and 200 ms and runnable 1 at 300 ms, so the order must be 2, 2, 1,
    // with the last two dues after the wrap at 150 ms; each run may be at most 1 ms early and
    // under 60 ms late.
    thread.Post(Make(target, 2, 100, 2), false);
    ASSERT_TRUE(Eventually([&] { return target.Count() == 3; }));
    EXPECT_EQ(target.Arg1Order(), (std::vector<std::int32_t>{2, 2, 1}));
    std::lock_guard lock(target.mutex);
    const std::chrono::milliseconds due[] = {100ms, 200ms, 300ms};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_GE(target.runs[i].at - posted, due[i] - 1ms) << i;
        EXPECT_LT(target.runs[i].at - posted, due[i] + 60ms) << i;
    }
}

}  // namespace
}  // namespace keylume
