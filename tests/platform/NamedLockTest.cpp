/*
 * Tests a lock identified by name that keeps out other threads and other processes, and the
 * private runtime folder that holds it. The fixture points XDG_RUNTIME_DIR at a fresh scratch
 * folder before each test body takes any lock, and deletes that folder afterwards. Threads and
 * forked children hold a lock while the test thread checks whether Acquire waits, whether
 * TryAcquire returns null and whether the holder can take it again. The last tests check that
 * unusable runtime folders are refused, with a message from Problem(), and how LockFileName
 * escapes a lock's name.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/NamedLock.h"
#include "platform/linux/RuntimeFolder.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace keylume::platform {
namespace {

// Points the runtime folder at a private scratch folder for the test's life.
class NamedLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
        // string literal; it creates the folder with mode 0700.
        char pattern[] = "/tmp/keylume-locktest-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(folder_);
    }
    std::string folder_;
};

TEST_F(NamedLockTest, TwoThreadsExcludeEachOther) {
    auto held = SystemNamedLocks().Acquire("HidDevice::Open");
    ASSERT_TRUE(held->Owns());
    std::atomic<bool> otherGotIt{false};
    std::thread other([&] {
        auto mine = SystemNamedLocks().Acquire("HidDevice::Open");
        otherGotIt = mine->Owns();
    });
    // The other thread gets 50 ms to reach Acquire and block; if it has not got the lock by then,
    // the main thread still holds it.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(otherGotIt);
    // Dropping the handle releases the lock, which lets the blocked Acquire in the other thread
    // return.
    held.reset();
    other.join();
    EXPECT_TRUE(otherGotIt);
}

TEST_F(NamedLockTest, TryAcquireNeverWaits) {
    std::atomic<bool> release{false};
    std::atomic<bool> held{false};
    std::thread holder([&] {
        auto mine = SystemNamedLocks().Acquire("Keylume.Instance");
        held = mine->Owns();
        while (!release)
            std::this_thread::sleep_for(5ms);
    });
    // Waiting until the holder reports it owns the lock means a null from TryAcquire cannot come
    // from asking too early.
    while (!held)
        std::this_thread::sleep_for(5ms);
    // Held by another thread (as by another process): told at once, nothing taken.
    EXPECT_EQ(SystemNamedLocks().TryAcquire("Keylume.Instance"), nullptr);
    release = true;
    holder.join();
    // After the join the holder's handle is gone, so the name is free again and TryAcquire
    // succeeds.
    auto mine = SystemNamedLocks().TryAcquire("Keylume.Instance");
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(mine->Owns());
    // Re-entrant for the holder, as Acquire is.
    auto again = SystemNamedLocks().TryAcquire("Keylume.Instance");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->Owns());
}

TEST_F(NamedLockTest, DifferentNamesDoNotExclude) {
    auto open = SystemNamedLocks().Acquire("HidDevice::Open");
    std::atomic<bool> done{false};
    std::thread other([&] {
        auto write = SystemNamedLocks().Acquire("HidDevice::Write");
        done = write->Owns();
    });
    other.join();
    EXPECT_TRUE(done);
}

TEST_F(NamedLockTest, TheHoldingThreadReentersWithoutBlocking) {
    auto outer = SystemNamedLocks().Acquire("HidDevice::Open");
    {
        // The inner handle is a second hold by the same thread; dropping it must leave the outer
        // hold in force.
        auto inner = SystemNamedLocks().Acquire("HidDevice::Open");
        EXPECT_TRUE(inner->Owns());
    }
    // Leaving the inner hold keeps the outer one: another thread still waits.
    std::atomic<bool> otherGotIt{false};
    std::thread other([&] { otherGotIt = SystemNamedLocks().Acquire("HidDevice::Open")->Owns(); });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(otherGotIt);
    outer.reset();
    other.join();
    EXPECT_TRUE(otherGotIt);
}

// The child takes the lock, says so through a pipe, and then either releases it after a while or
// waits to be killed.
pid_t ChildHolding(const char* name, int readyFd, bool releaseAfter100ms) {
    // The parent's blocking read on the pipe returns only after the child has written '1' or '0',
    // so the parent never races the child to the lock. _exit ends the child without running the
    // parent's exit handlers or test teardown, and pause() keeps the other kind of child holding
    // the lock until a signal ends it.
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto held = SystemNamedLocks().Acquire(name);
        const char ok = held->Owns() ? '1' : '0';
        (void)!::write(readyFd, &ok, 1);
        if (releaseAfter100ms) {
            ::usleep(100'000);
            held.reset();
            ::_exit(0);
        }
        for (;;)
            ::pause();
    }
    return pid;
}

TEST_F(NamedLockTest, TwoProcessesExcludeEachOther) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ChildHolding("HidDevice::SetFeature", fds[1], true);
    ASSERT_GT(child, 0);
    char ok = 0;
    // This read blocks until the child has taken the lock and reported it.
    ASSERT_EQ(::read(fds[0], &ok, 1), 1);
    EXPECT_EQ(ok, '1');
    const auto before = std::chrono::steady_clock::now();
    auto mine = SystemNamedLocks().Acquire("HidDevice::SetFeature");
    EXPECT_TRUE(mine->Owns());
    // The child holds the lock for 100 ms after reporting, so asking for at least 50 ms leaves
    // room for the time between its report and this Acquire.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 50ms);  // it waited for the child
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    ::close(fds[1]);
}

// SIGKILL gives the child no chance to run any release code, so the waiter can only get the lock
// if the holder's death frees it.
TEST_F(NamedLockTest, AKilledHolderFreesTheLock) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ChildHolding("HidDevice::Write", fds[1], false);
    ASSERT_GT(child, 0);
    char ok = 0;
    ASSERT_EQ(::read(fds[0], &ok, 1), 1);
    std::atomic<bool> got{false};
    std::thread waiter([&] { got = SystemNamedLocks().Acquire("HidDevice::Write")->Owns(); });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(got);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    waiter.join();
    EXPECT_TRUE(got);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(NamedLockTest, ARuntimeFolderThatIsALinkOrOpenToOthersIsRefused) {
    const std::string link = folder_ + "/link";
    const std::string real = folder_ + "/real";
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    const std::string open = folder_ + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);

    ::setenv("XDG_RUNTIME_DIR", real.c_str(), 1);
    // A real 0700 folder owned by the test user is taken as it is.
    EXPECT_EQ(UserRuntimeFolder(), real);
    for (const auto& refused : {link, open}) {
        ::setenv("XDG_RUNTIME_DIR", refused.c_str(), 1);
        const std::string chosen = UserRuntimeFolder();
        EXPECT_NE(chosen, refused);
        // rfind(prefix, 0) == 0 is a starts-with test: a refused folder falls back to a path under
        // /tmp/keylume-.
        EXPECT_EQ(chosen.rfind("/tmp/keylume-", 0), 0u) << chosen;
    }
}

// Another user (or a planted link) in the place of /tmp/keylume-<uid>: no folder, a message that
// says why, and no lock that only pretends to be held. Each case runs in a child under a user id
// nobody has, so the real users' folders are never touched.
TEST(RuntimeFolder, ASquattedFallbackFolderGivesNoLocks) {
    // Changing owners with chown and becoming another user with setuid both need root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to play two users (chown and setuid)";
    enum class Squat { kNone, kOtherOwner, kLink, kFile, kOpenToOthers, kXdgOfOtherOwner };
    struct Case {
        const char* name;
        Squat squat;
        const char* problem;  // empty: the folder is usable
    };
    const Case cases[] = {
        {"nothing there", Squat::kNone, ""},
        {"folder of another user", Squat::kOtherOwner, "belongs to another user (uid 65534)"},
        {"link", Squat::kLink, "is a symbolic link"},
        {"file", Squat::kFile, "is not a folder"},
        {"open to others", Squat::kOpenToOthers, "is open to other users (mode 0755)"},
        {"XDG_RUNTIME_DIR not ours, fallback free", Squat::kXdgOfOtherOwner, ""},
    };
    constexpr uid_t kNobody = 65534;
    // Each case bumps this before use, so the cases run as 61001, 61002 and so on, each with a
    // fallback folder of its own.
    uid_t uid = 61000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++uid;
        const std::string folder = "/tmp/keylume-" + std::to_string(uid);
        fs::remove_all(folder);
        const std::string other = folder + "-other";
        fs::remove_all(other);
        // This folder, owned by kNobody, serves as the link's target and as the XDG_RUNTIME_DIR
        // that does not belong to the child.
        ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
        ASSERT_EQ(::chown(other.c_str(), kNobody, kNobody), 0);
        switch (c.squat) {
            case Squat::kOtherOwner:
                ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
                ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
                break;
            case Squat::kLink:
                ASSERT_EQ(::symlink(other.c_str(), folder.c_str()), 0);
                // The target is handed to the child's own uid, so the refusal can only come from
                // the fallback path being a link.
                ASSERT_EQ(::chown(other.c_str(), uid, uid), 0);  // even to a folder of ours
                break;
            case Squat::kFile:
                std::fclose(std::fopen(folder.c_str(), "w"));
                break;
            case Squat::kOpenToOthers:
                ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
                ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
                ASSERT_EQ(::chown(folder.c_str(), uid, uid), 0);
                break;
            default:
                break;
        }
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            // Only the last case gives the child an XDG_RUNTIME_DIR; the others leave it unset so
            // the fallback folder is used.
            if (c.squat == Squat::kXdgOfOtherOwner)
                ::setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
            else
                ::unsetenv("XDG_RUNTIME_DIR");
            // setgid must come first, because after setuid to an ordinary uid the process may no
            // longer change its group; exit code 3 makes the parent's status check fail.
            if (::setgid(uid) != 0 || ::setuid(uid) != 0)
                ::_exit(3);
            const std::string problem = SystemNamedLocks().Problem();
            const bool owns = SystemNamedLocks().Acquire("HidDevice::Open")->Owns();
            // The report is one ownership character followed by the problem text, for example "1"
            // when nothing was in the way, or "0cannot create a private runtime folder:
            // /tmp/keylume-61002 ..." when the path was taken.
            const std::string report = (owns ? "1" : "0") + problem;
            [[maybe_unused]] const auto n = ::write(fds[1], report.data(), report.size());
            ::_exit(0);
        }
        ::close(fds[1]);
        std::string report;
        char buffer[512];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            report.append(buffer, static_cast<std::size_t>(n));
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ASSERT_FALSE(report.empty());
        const bool owns = report[0] == '1';
        const std::string problem = report.substr(1);
        // An empty expected problem means the lock is held and Problem() is empty; otherwise no
        // lock is held and the message names the folder and contains the case's reason.
        if (std::string(c.problem).empty()) {
            EXPECT_TRUE(owns);
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_FALSE(owns);
            EXPECT_EQ(problem.rfind("cannot create a private runtime folder: " + folder + " ", 0),
                      0u)
                << problem;
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
        // Both folders go, so a rerun starts from nothing.
        fs::remove_all(folder);
        fs::remove_all(other);
    }
}

// Letters, digits, '-' and '.' are kept, other characters become '_' and two lowercase hex digits,
// for example ':' gives "_3a". A leading dot is escaped too, so ".." becomes "_2e." and no name
// can be "." or "..".
TEST(LockFileName, KeepsSafeCharactersAndEscapesTheRest) {
    struct Case {
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"HidDevice::Open", "HidDevice_3a_3aOpen"},
        {"a/b", "a_2fb"},
        {"..", "_2e."},
        {"x y-z.1", "x_20y-z.1"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LockFileName(c.name), c.file) << c.name;
}

}  // namespace
}  // namespace keylume::platform
