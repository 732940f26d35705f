/*
 * A single thread takes jobs from a deque under one mutex. It wakes on wake_ and marks each
 * finished job through finished_ and done_. Post appends a job or replaces a waiting one, RunSync
 * waits for its own job, and Drain waits until finished_ reaches the posted_ count seen at its
 * call.
 */
#include "session/CommandWorker.h"

#include <utility>

namespace keylume {

CommandWorker::CommandWorker() : thread_(&CommandWorker::Main, this) {}

CommandWorker::~CommandWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void CommandWorker::Post(Job job, MergeKey key) {
    {
        std::lock_guard lock(mutex_);
        if (key != 0) {
            for (Entry& waiting : queue_) {
                // The merged job keeps the waiting one's place and posted_ is not raised, so
                // Drain's target still counts it once.
                if (waiting.key == key) {
                    waiting.job = std::move(job);
                    return;
                }
            }
        }
        queue_.push_back(Entry{std::move(job), key});
        ++posted_;
    }
    wake_.notify_one();
}

void CommandWorker::RunSync(const Job& job) {
    if (OnWorker()) {
        job();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool ran = false;
    // Posted with key 0, so it never replaces a waiting job. The local mutex, flag and condition
    // variable outlive the job because this call blocks until `ran` is set.
    Post([&] {
        job();
        std::lock_guard lock(doneMutex);
        ran = true;
        doneCv.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneCv.wait(lock, [&] { return ran; });
}

void CommandWorker::Drain() {
    if (OnWorker())
        return;
    std::unique_lock lock(mutex_);
    const std::uint64_t target = posted_;
    done_.wait(lock, [&] { return finished_ >= target; });
}

void CommandWorker::Main() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return;  // stopping, and nothing left to do
        Job job = std::move(queue_.front().job);
        queue_.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
        ++finished_;
        done_.notify_all();
    }
}

}  // namespace keylume
