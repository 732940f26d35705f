/*
 * Runs FocusBusSource against a dbus-daemon of the test's own, with DBUS_SESSION_BUS_ADDRESS
 * pointed at it and a client connection holding the compositor's well-known name. Each fixture
 * test starts a ForegroundWatcherThread over FocusBusSource::Connect, then sends WindowActivated
 * calls from that client or from an unnamed one. The listener's callbacks append reports or store
 * the end reason under mutex_ and notify changed_, which Heard and Ended wait on for at most 5 s.
 * The tests cover the order of delivery, refused arguments and callers, single ownership of the
 * bus name, and the end when the compositor leaves; the last test checks CheckReportedName
 * directly.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/FocusBusSource.h"

namespace keylume {
namespace {

using namespace std::chrono_literals;
using platform::DesktopReporter;
using platform::FocusBusSource;
using platform::ForegroundApp;
using platform::ForegroundWatcherThread;

constexpr const char* kCompositor = "org.keylume.Test.Compositor";

// A bus daemon of the test's own, so that nothing of the machine's session is touched.
class PrivateBus {
  public:
    PrivateBus() {
        // mkdtemp replaces the XXXXXX in place; when it fails, pid_ stays -1, Running is false,
        // and the fixture skips the test.
        char folder[] = "/tmp/keylume-focus-bus-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            return;
        folder_ = folder;
        address_ = "unix:path=" + folder_ + "/bus";
        // --fork detaches the daemon, and --print-pid writes the forked daemon's pid to stdout,
        // which is read through the pipe below.
        const std::string command =
            "dbus-daemon --config-file=/usr/share/dbus-1/session.conf --address=" + address_ +
            " --fork --print-pid 2>/dev/null";
        FILE* out = ::popen(command.c_str(), "r");
        if (out == nullptr)
            return;
        // If no integer can be read, the daemon counts as not started, even if the process ran.
        if (std::fscanf(out, "%d", &pid_) != 1)
            pid_ = -1;
        ::pclose(out);
    }
    // Stops the daemon and deletes the folder with its socket; the error_code overload keeps
    // remove_all from throwing inside a destructor.
    ~PrivateBus() {
        if (pid_ > 0)
            ::kill(pid_, SIGTERM);
        std::error_code ec;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ec);
    }
    bool Running() const { return pid_ > 0; }
    const std::string& Address() const { return address_; }

  private:
    std::string folder_;
    std::string address_;
    int pid_ = -1;
};

// Given to every FocusBusSource in these tests; Install reports no problem, and Remove counts into
// the fixture's removed_, so a test can check that stopping removed exactly once.
class StandInReporter final : public DesktopReporter {
  public:
    explicit StandInReporter(int& removed) : removed_(removed) {}
    std::string Kind() const override { return "test"; }
    std::string Compositor() const override { return kCompositor; }
    std::optional<std::string> Install(sd_bus*) override { return std::nullopt; }
    void Remove(sd_bus*) override { ++removed_; }

  private:
    int& removed_;
};

// With DBUS_SESSION_BUS_ADDRESS already set by SetUp, the user bus is the private daemon; if
// claiming `name` fails, the connection is closed and null is returned.
sd_bus* Connect(const char* name = nullptr) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return nullptr;
    if (name != nullptr && sd_bus_request_name(bus, name, 0) < 0)
        return sd_bus_flush_close_unref(bus);
    return bus;
}

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

// A call of WindowActivated from `bus` with arguments appended by `append`; the error's name,
// empty when it was answered.
template <typename Append>
std::string Call(sd_bus* bus, Append append) {
    sd_bus_message* call = nullptr;
    sd_bus_message_new_method_call(bus, &call, platform::kFocusBusName, platform::kFocusObjectPath,
                                   platform::kFocusInterface, platform::kFocusMethod);
    // EXPECT rather than ASSERT, because gtest's ASSERT needs a function returning void; a failed
    // append is still sent and usually comes back as an error name.
    EXPECT_GE(append(call), 0);
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
    sd_bus_message* reply = nullptr;
    // The timeout is in microseconds: 5'000'000 is 5 s.
    const int r = sd_bus_call(bus, call, 5'000'000, &error, &reply);
    // A failure without an error name gives "failed", so only an answered call yields the empty
    // string.
    std::string name = r < 0 ? (error.name != nullptr ? error.name : "failed") : "";
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    return name;
}

std::string Report(sd_bus* bus, const std::string& appId, const std::string& windowClass = "",
                   const std::string& executable = "") {
    return Call(bus, [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "sss", appId.c_str(), windowClass.c_str(),
                                     executable.c_str());
    });
}

// Builds the expected value for comparisons with the heard reports, field by field, with empty
// strings by default.
ForegroundApp App(std::string appId, std::string windowClass = "", std::string executable = "") {
    ForegroundApp app;
    app.appId = std::move(appId);
    app.windowClass = std::move(windowClass);
    app.executable = std::move(executable);
    return app;
}

class FocusBus : public ::testing::Test {
  protected:
    // The address must be exported before Connect, or sd_bus_open_user would reach the machine's
    // session bus; GTEST_SKIP leaves SetUp and the test body is skipped.
    void SetUp() override {
        if (!bus_.Running())
            GTEST_SKIP() << "dbus-daemon could not be started";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.Address().c_str(), 1);
        compositor_.reset(Connect(kCompositor));
        ASSERT_NE(compositor_, nullptr);
    }

    // A watcher through the bus name, started; false with the problem when Connect refused.
    bool StartWatcher(std::string& problem) {
        // Every reporter made in one test counts into the same removed_, including ones whose
        // Connect fails.
        auto source = FocusBusSource::Connect(std::make_unique<StandInReporter>(removed_), problem);
        if (!source)
            return false;
        watcher_ = std::make_unique<ForegroundWatcherThread>(std::move(source));
        platform::ForegroundListener listener;
        // The callbacks lock mutex_ because Heard and Ended read heard_ and ended_ under it from
        // the test's thread.
        listener.changed = [this](const ForegroundApp& app) {
            std::lock_guard lock(mutex_);
            heard_.push_back(app);
            changed_.notify_all();
        };
        listener.ended = [this](const std::string& why) {
            std::lock_guard lock(mutex_);
            ended_ = why;
            changed_.notify_all();
        };
        watcher_->Start(std::move(listener));
        return true;
    }

    // Waits until `count` reports were heard (or 5 s); gives what was heard.
    std::vector<ForegroundApp> Heard(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The wait stops at count or after 5 s, whichever comes first, and returns whatever was
        // heard; Heard(0) returns at once with a snapshot.
        changed_.wait_for(lock, 5s, [&] { return heard_.size() >= count; });
        return heard_;
    }

    std::string Ended() {
        std::unique_lock lock(mutex_);
        // Gives an empty string when no end came within 5 s.
        changed_.wait_for(lock, 5s, [&] { return !ended_.empty(); });
        return ended_;
    }

    // Members are destroyed in reverse order, so watcher_ goes before the mutex, vector and string
    // its callbacks use, and the daemon is killed last.
    PrivateBus bus_;
    Bus compositor_;
    int removed_ = 0;
    std::unique_ptr<ForegroundWatcherThread> watcher_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ForegroundApp> heard_;
    std::string ended_;
};

TEST_F(FocusBus, TheCompositorsReportsReachTheListener) {
    std::string problem;
    ASSERT_TRUE(StartWatcher(problem)) << problem;
    // An empty result means the call was answered; the three reports must arrive in the order
    // sent.
    EXPECT_EQ(Report(compositor_.get(), "alpha", "", "python3.11"), "");
    EXPECT_EQ(Report(compositor_.get(), "", "XTerm", "xterm"), "");
    EXPECT_EQ(Report(compositor_.get(), "org.gnome.Nautilus", "", "nautilus"), "");
    EXPECT_EQ(Heard(3),
              (std::vector<ForegroundApp>{App("alpha", "", "python3.11"), App("", "XTerm", "xterm"),
                                          App("org.gnome.Nautilus", "", "nautilus")}));
}

TEST_F(FocusBus, NothingHeardAtTheStartIsReportedOnceAsNothingKnown) {
    std::string problem;
    ASSERT_TRUE(StartWatcher(problem)) << problem;
    // With no report sent, the watcher gives exactly one empty ForegroundApp; the 700 ms pause
    // then checks that it is not repeated.
    EXPECT_EQ(Heard(1), std::vector<ForegroundApp>{ForegroundApp{}});
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(Heard(0).size(), 1u);
}

TEST_F(FocusBus, BadArgumentsAreRefusedWithAnErrorAndSwitchNothing) {
    std::string problem;
    ASSERT_TRUE(StartWatcher(problem)) << problem;
    // Sets a current app first, so a bad call that slipped through would show between alpha and
    // gamma.
    ASSERT_EQ(Report(compositor_.get(), "alpha"), "");
    // 1 << 20 is 1,048,576 bytes, far past the 255-byte limit that CheckReportedName enforces.
    const std::string megabyte(1 << 20, 'a');
    struct Case {
        const char* name;
        std::function<int(sd_bus_message*)> append;
    };
    const std::vector<Case> cases = {
        {"no arguments", [](sd_bus_message*) { return 0; }},
        {"one string", [](sd_bus_message* m) { return sd_bus_message_append(m, "s", "beta"); }},
        {"four strings",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "ssss", "beta", "", "", ""); }},
        {"numbers", [](sd_bus_message* m) { return sd_bus_message_append(m, "iii", 1, 2, 3); }},
        {"an array",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "as", 3, "beta", "", ""); }},
        {"a 1 MB app id",
         [&](sd_bus_message* m) {
             return sd_bus_message_append(m, "sss", megabyte.c_str(), "", "");
         }},
        {"a 1 MB executable",
         [&](sd_bus_message* m) {
             return sd_bus_message_append(m, "sss", "beta", "", megabyte.c_str());
         }},
        {"a line break",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "sss", "beta\nzeta", "", ""); }},
        {"an escape",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "sss", "", "\x1b[2J", ""); }},
        {"DEL", [](sd_bus_message* m) { return sd_bus_message_append(m, "sss", "", "", "a\x7f"); }},
        {"a C1 control",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "sss", "be\u0085ta", "", ""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case, whether the wrong signature or a string with a bad length or bytes, must be
        // refused with InvalidArgs.
        EXPECT_EQ(Call(compositor_.get(), c.append), SD_BUS_ERROR_INVALID_ARGS);
    }
    // The watcher still listens, and heard nothing of the refused calls.
    ASSERT_EQ(Report(compositor_.get(), "gamma"), "");
    EXPECT_EQ(Heard(2), (std::vector<ForegroundApp>{App("alpha"), App("gamma")}));
}

TEST_F(FocusBus, OnlyTheCompositorIsHeardEvenWhenAnotherCallsFast) {
    std::string problem;
    ASSERT_TRUE(StartWatcher(problem)) << problem;
    ASSERT_EQ(Report(compositor_.get(), "alpha"), "");
    // A connection without the compositor's name; its report is expected to be denied by sender,
    // whatever the arguments.
    Bus other(Connect());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Report(other.get(), "beta"), SD_BUS_ERROR_ACCESS_DENIED);

    // Calls sent without waiting for their answers, good and bad mixed.
    constexpr int kCalls = 2000;
    int answered = 0;
    int refused = 0;
    // Pointers are carried through the userdata pointer, so the handler can stay captureless and
    // convert to sd-bus's plain function pointer type.
    struct Tally {
        int* answered;
        int* refused;
    } tally{&answered, &refused};
    // Counts each reply, and counts it again as refused when it is a method error.
    const auto counted = [](sd_bus_message* reply, void* data, sd_bus_error*) -> int {
        auto* t = static_cast<Tally*>(data);
        ++*t->answered;
        if (sd_bus_message_is_method_error(reply, nullptr))
            ++*t->refused;
        return 0;
    };
    const std::string long_name(300, 'b');
    for (int i = 0; i < kCalls; ++i) {
        // The modulo cycles the cases: i = 0 sends a valid "beta", i = 1 a 300-byte name, i = 2 a
        // tab; all come from the unnamed sender, so all 2000 must be refused.
        const char* appId = i % 3 == 0 ? "beta" : i % 3 == 1 ? long_name.c_str() : "be\tta";
        ASSERT_GE(
            sd_bus_call_method_async(other.get(), nullptr, platform::kFocusBusName,
                                     platform::kFocusObjectPath, platform::kFocusInterface,
                                     platform::kFocusMethod, counted, &tally, "sss", appId, "", ""),
            0);
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // sd_bus_process returns 0 when it has nothing to do; the loop then sleeps in sd_bus_wait for
    // up to 100'000 µs (100 ms), and gives up after 20 s.
    while (answered < kCalls && std::chrono::steady_clock::now() < deadline) {
        if (sd_bus_process(other.get(), nullptr) == 0)
            sd_bus_wait(other.get(), 100'000);
    }
    EXPECT_EQ(answered, kCalls);
    EXPECT_EQ(refused, kCalls);

    ASSERT_EQ(Report(compositor_.get(), "gamma"), "");
    EXPECT_EQ(Heard(2), (std::vector<ForegroundApp>{App("alpha"), App("gamma")}));
}

TEST_F(FocusBus, OneProcessHoldsTheNameUntilItStops) {
    std::string problem;
    ASSERT_TRUE(StartWatcher(problem)) << problem;
    std::string second;
    // A second Connect while the watcher holds the name must fail and say why.
    EXPECT_FALSE(FocusBusSource::Connect(std::make_unique<StandInReporter>(removed_), second));
    EXPECT_NE(second.find("another program holds org.keylume.Keylume1"), std::string::npos)
        << second;

    // Stopping must call Remove once and give up the name, so a report then finds no service, and
    // a new Connect can take the name.
    watcher_->Stop();
    EXPECT_EQ(removed_, 1);
    EXPECT_EQ(Report(compositor_.get(), "alpha"), SD_BUS_ERROR_SERVICE_UNKNOWN);
    std::string again;
    EXPECT_TRUE(FocusBusSource::Connect(std::make_unique<StandInReporter>(removed_), again))
        << again;
}

TEST_F(FocusBus, EndsWithAReasonWhenTheCompositorLeaves) {
    std::string problem;
    ASSERT_TRUE(StartWatcher(problem)) << problem;
    ASSERT_EQ(Report(compositor_.get(), "alpha"), "");
    // Closing the compositor's connection frees its name, which the watcher is expected to notice
    // and end with this reason.
    compositor_.reset();
    EXPECT_EQ(Ended(), std::string(kCompositor) + " left the session bus");
    watcher_->Stop();
    EXPECT_EQ(removed_, 1);
}

TEST_F(FocusBus, WithoutTheCompositorThereIsNothingToWatch) {
    // Here the compositor is gone before the watcher starts: Connect still succeeds, but the
    // watcher ends at once and, unlike the test above, reports no empty app.
    compositor_.reset();
    std::string problem;
    ASSERT_TRUE(StartWatcher(problem)) << problem;
    EXPECT_EQ(Ended(), std::string(kCompositor) + " is not on the session bus");
    EXPECT_TRUE(Heard(0).empty());
}

// CheckReportedName returns an empty string for an accepted name, otherwise the problem. The limit
// counts bytes: 255 'a's pass, 256 fail.
TEST(ReportedNames, OnlyShortPrintableUtf8IsTaken) {
    struct Case {
        std::string name;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"org.gnome.Nautilus", ""},
        {"日本語のアプリ", ""},
        {"emoji-\xF0\x9F\x98\x80", ""},
        {std::string(255, 'a'), ""},
        {std::string(256, 'a'), "longer than 255 bytes"},
        {"tab\there", "holds a control character"},
        {"del\x7f", "holds a control character"},
        {"c1\xC2\x9B", "holds a control character"},
        {"cut\xE6\x97", "not UTF-8"},
        {"lone\x80", "not UTF-8"},
        {"overlong\xC0\xAF", "not UTF-8"},
        {"overlong\xE0\x80\xAF", "not UTF-8"},
        {"surrogate\xED\xA0\x80", "not UTF-8"},
        {"too high\xF4\x90\x80\x80", "not UTF-8"},
        {"latin1 caf\xE9", "not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::CheckReportedName(c.name), c.problem);
    }
}

}  // namespace
}  // namespace keylume
