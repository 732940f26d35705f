#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace keylume::vmtest {

// A program the desktop tests run beside them (a judge such as libinput or evtest, the program
// under test, the peer), in a process group of its own, with its standard output and error read
// line by line. Each line carries the moment it arrived (CLOCK_MONOTONIC, microseconds), so what
// a judge printed can be timed against what the test did.
class ToolProcess {
  public:
    struct Line {
        double arrivedUs = 0;
        std::string text;
    };

    // `argv[0]` is looked up in PATH; `env` entries ("NAME=value") are added to the environment.
    explicit ToolProcess(std::vector<std::string> argv, std::vector<std::string> env = {});
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    std::string Name() const { return argv0_; }

    std::vector<Line> Lines() const;
    std::size_t LineCount() const;
    // Waits for a line from index `from` on that contains `text`; its index, or -1 at the time-out.
    int WaitFor(const std::string& text, std::chrono::milliseconds timeout, std::size_t from = 0);
    // Waits until the output has gone quiet for `quiet` (or `limit` has passed).
    void WaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);

    // Sends `signal` to the process group and waits for the process to end, killing it after
    // `grace`. The wait status, or -1 when it was not running.
    int Stop(int signal = SIGINT, std::chrono::milliseconds grace = std::chrono::seconds(3));

    // Waits up to `limit` for the process to end by itself (it is killed after that); the wait
    // status.
    int Wait(std::chrono::milliseconds limit) { return Stop(0, limit); }

    // Every line, for a failure message.
    std::string Transcript() const;

  private:
    void ReadLoop(int fd);

    std::string argv0_;
    pid_t pid_ = -1;
    int status_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Line> lines_;
    bool ended_ = false;  // the output was closed
};

}  // namespace keylume::vmtest
