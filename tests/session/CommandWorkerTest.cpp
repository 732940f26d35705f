// The session's command worker: order, merging of waiting jobs, and waiting for them.
#include "session/CommandWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

namespace keylume {
namespace {

TEST(CommandWorker, RunsJobsInOrderAndMergesWaitingOnesInPlace) {
    std::vector<std::string> ran;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    {
        CommandWorker worker;
        // The first job holds the worker, so everything after it waits in the queue.
        worker.Post([&] {
            gate.wait();
            ran.push_back("first");
        });
        worker.Post([&] { ran.push_back("effect 1"); }, 7);
        worker.Post([&] { ran.push_back("side"); });
        worker.Post([&] { ran.push_back("effect 2"); }, 7);
        worker.Post([&] { ran.push_back("effect 3"); }, 7);
        worker.Post([&] { ran.push_back("other kind"); }, 8);
        release.set_value();
        worker.Drain();
        EXPECT_EQ(ran, (std::vector<std::string>{"first", "effect 3", "side", "other kind"}));
        // A job of a key that already ran is queued anew, not merged into the past.
        worker.Post([&] { ran.push_back("effect 4"); }, 7);
    }
    // Destruction runs what was still queued.
    EXPECT_EQ(ran.back(), "effect 4");
}

TEST(CommandWorker, RunSyncWaitsForEverythingBeforeAndRunsInlineOnTheWorker) {
    CommandWorker worker;
    std::atomic<int> counter{0};
    for (int i = 0; i < 50; ++i)
        worker.Post([&] { ++counter; });
    int seen = -1;
    worker.RunSync([&] {
        seen = counter.load();
        // On the worker a nested wait runs at once instead of waiting for itself.
        worker.RunSync([&] { ++counter; });
        worker.Drain();
    });
    EXPECT_EQ(seen, 50);
    EXPECT_EQ(counter.load(), 51);
}

TEST(CommandWorker, DrainFromManyThreads) {
    CommandWorker worker;
    std::atomic<int> done{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                worker.Post([&] { ++done; });
            worker.Drain();
        });
    }
    for (auto& p : posters)
        p.join();
    worker.Drain();
    EXPECT_EQ(done.load(), 800);
}

}  // namespace
}  // namespace keylume
