/*
 * Runs a command as a child in its own process group, with its standard output and error sent into
 * one pipe. A reader thread splits what arrives into lines stamped with their arrival time. That
 * thread and the waiting methods share lines_ and ended_ under mutex_, and changed_ wakes the
 * waiters when lines arrive or the pipe closes. Stop signals the group, waits for the pipe to
 * close, reaps the child and joins the reader. The destructor calls Stop with SIGKILL.
 */
#include "ToolProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

extern char** environ;

namespace keylume::vmtest {

namespace {

double NowUs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

}  // namespace

ToolProcess::ToolProcess(std::vector<std::string> argv, std::vector<std::string> env)
    : argv0_(argv.empty() ? "" : argv.front()) {
    if (argv.empty())
        return;
    // Everything the child needs is made before the fork: only exec and descriptor calls after.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    // execvpe needs both the argument and the environment arrays to end in a null pointer.
    args.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        environment.emplace_back(*e);
    // The given entries come after the inherited ones rather than replacing them in the list.
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    // The original pipe ends close at exec. The copies that dup2 makes on descriptors 1 and 2 do
    // not carry the flag, so the child keeps only those.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    pid_ = ::fork();
    // The child leads a new group, so kill(-pid_) reaches it and whatever it starts. If exec
    // fails, exit status 127 closes the pipe at once.
    if (pid_ == 0) {
        ::setpgid(0, 0);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid_ < 0) {
        ::close(out[0]);
        return;
    }
    // The reader thread owns the read end and closes it when it sees end of file.
    reader_ = std::thread(&ToolProcess::ReadLoop, this, out[0]);
}

ToolProcess::~ToolProcess() {
    Stop(SIGKILL, std::chrono::seconds(1));
}

void ToolProcess::ReadLoop(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Every line completed by one read gets that read's time, even if it began in an earlier
        // read.
        const double at = NowUs();
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        std::lock_guard lock(mutex_);
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
             start = end + 1)
            lines_.push_back({at, pending.substr(start, end - start)});
        // Only a trailing partial line stays in pending, to be finished by the next read.
        pending.erase(0, start);
        changed_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    if (!pending.empty())
        lines_.push_back({NowUs(), pending});
    ended_ = true;
    changed_.notify_all();
}

std::vector<ToolProcess::Line> ToolProcess::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t ToolProcess::LineCount() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

int ToolProcess::WaitFor(const std::string& text, std::chrono::milliseconds timeout,
                         std::size_t from) {
    std::unique_lock lock(mutex_);
    int found = -1;
    // The predicate runs again on every wake. Moving from past the scanned lines checks each line
    // once. The result is also -1 when the output ends with no match.
    changed_.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < lines_.size(); ++i) {
            if (lines_[i].text.find(text) != std::string::npos) {
                found = static_cast<int>(i);
                return true;
            }
        }
        from = lines_.size();
        return ended_;
    });
    return found;
}

void ToolProcess::WaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    for (;;) {
        const std::size_t seen = lines_.size();
        // Each round waits at most `quiet`, so a round with no new line means the output was quiet
        // that long. With quiet 200 ms and limit 2 s, a line every 100 ms keeps it waiting the
        // full 2 s.
        const auto until = std::min(end, std::chrono::steady_clock::now() + quiet);
        const bool more =
            changed_.wait_until(lock, until, [&] { return lines_.size() != seen || ended_; });
        if (!more || ended_ || std::chrono::steady_clock::now() >= end)
            return;
    }
}

int ToolProcess::Stop(int signal, std::chrono::milliseconds grace) {
    // Never started or already stopped: the earlier wait status, or -1 if there is none.
    if (pid_ <= 0)
        return status_;
    ::kill(-pid_, signal);
    {
        // The process has ended once its output is closed (a child it left may still hold it;
        // the grace covers that).
        std::unique_lock lock(mutex_);
        // Wait passes signal 0, which sends nothing, so this only waits for the process to end by
        // itself.
        if (!changed_.wait_for(lock, grace, [&] { return ended_; })) {
            lock.unlock();
            ::kill(-pid_, SIGKILL);
        }
    }
    ::waitpid(pid_, &status_, 0);
    ::kill(-pid_, SIGKILL);  // whatever of the group is left
    // Joined only after the group is killed, since the reader returns only once every holder of
    // the pipe's write end is gone.
    if (reader_.joinable())
        reader_.join();
    // With pid_ at -1, later calls and the destructor just return the stored status.
    pid_ = -1;
    return status_;
}

std::string ToolProcess::Transcript() const {
    std::string all;
    for (const auto& line : Lines())
        all += line.text + "\n";
    return all;
}

}  // namespace keylume::vmtest
