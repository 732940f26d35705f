#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace keylume {

// The one thread of a session that talks to the keyboard and writes the lighting files: every job
// runs in the order it was posted, one at a time, so a report never overtakes one asked for before
// it and pacing (done by the jobs themselves) holds across all of them.
//
// A job posted with a merge key replaces a job of the same key that is still waiting, in that
// job's place: while one lighting report waits its turn, newer changes of the same kind only update
// what it will send, so the keyboard gets the latest value, never an older one after a newer one,
// and a slider dragged across ten positions costs one report and one save per turn, not ten.
//
// The thread sleeps until a job comes. Threads: Post, RunSync and Drain from any thread; RunSync
// and Drain called on the worker itself run the job at once and return.
class CommandWorker {
  public:
    using Job = std::function<void()>;
    // 0 never merges.
    using MergeKey = std::uint32_t;

    CommandWorker();
    // Runs every job still queued, then ends the thread: nothing asked for is dropped.
    ~CommandWorker();
    CommandWorker(const CommandWorker&) = delete;
    CommandWorker& operator=(const CommandWorker&) = delete;

    void Post(Job job, MergeKey key = 0);
    // Runs `job` after everything posted before it and returns once it has run.
    void RunSync(const Job& job);
    // Returns once every job posted before the call has run.
    void Drain();
    bool OnWorker() const { return std::this_thread::get_id() == thread_.get_id(); }

  private:
    struct Entry {
        Job job;
        MergeKey key;
    };
    void Main();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Entry> queue_;
    std::uint64_t posted_ = 0;    // jobs ever accepted (a merge counts as the merged job)
    std::uint64_t finished_ = 0;  // jobs run so far
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace keylume
