/*
 * Builds each session test on the simulated platform with a temporary data folder. ClockedPlatform
 * forwards every device to SimulatedPlatform but answers Time with the test's ManualClock. SetUp
 * clears a per-test folder, collects trace lines in trace_, loads the four stores from that
 * folder, finds the device and makes the session. The session hands owner-thread work to
 * ownerWork_, where it waits until the test calls RunOwnerWork. Tests call Connect before sending
 * anything, read sent reports through HidLines, and check notices in observer_.said. TearDown
 * destroys the session before it clears the trace sink and removes the folder.
 */
#pragma once

// A session on the built-in keyboard with stores of its own in a scratch folder, a clock that only
// moves when someone sleeps on it, and an owner queue the test empties when it likes.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Trace.h"
#include "session/KeyboardSession.h"
#include "shell/SimulatedPlatform.h"
#include "support/Eventually.h"
#include "support/ManualClock.h"

namespace keylume::testing {

// The built-in devices with the test's clock.
class ClockedPlatform final : public platform::Platform {
  public:
    // Holds references only. The fixture owns both objects and declares them before platform_, so
    // they exist when it is built.
    ClockedPlatform(SimulatedPlatform& sim, platform::Clock& clock) : sim_(sim), clock_(clock) {}
    platform::NamedLocks& Locks() override { return sim_.Locks(); }
    platform::HidBus& Hid() override { return sim_.Hid(); }
    platform::DeviceBroadcasts& Broadcasts() override { return sim_.Broadcasts(); }
    platform::FilterDevice& Filter() override { return sim_.Filter(); }
    platform::ProcessRunner& Processes() override { return sim_.Processes(); }
    platform::ProgramFolder& Folder() override { return sim_.Folder(); }
    platform::Clock& Time() override { return clock_; }

  private:
    SimulatedPlatform& sim_;
    platform::Clock& clock_;
};

// Records what the session told, as words.
class RecordingObserver final : public SessionObserver {
  public:
    void OnKeyboardLeft(bool restoring) override {
        said.push_back(restoring ? "left (restoring)" : "left");
    }
    void OnKeyboardBack(bool opened) override { said.push_back(opened ? "back" : "back, closed"); }
    void OnFirmwareRead(int version) override {
        said.push_back("firmware " + std::to_string(version));
    }
    void OnLightingChanged() override { said.push_back("lighting"); }
    void OnBindingsChanged() override { said.push_back("bindings"); }
    void OnCommandRefused(const std::string& what) override { said.push_back("refused " + what); }
    // Only application switches get a suffix. Key, tray, user and command switches all read
    // "profile <name>".
    void OnProfileSwitched(const std::string& name, ProfileSwitchCause cause) override {
        said.push_back("profile " + name +
                       (cause == ProfileSwitchCause::kApplication ? " (application)" : ""));
    }
    void OnProfilesChanged() override { said.push_back("profiles"); }
    void OnSaveFailed(const std::string&, const std::string&) override {
        said.push_back("save failed");
    }

    std::vector<std::string> said;
};

inline std::string ReadText(const std::filesystem::path& path) {
    // Reads the whole file as bytes. A missing file leaves the stream empty, so the result is an
    // empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder is named after the suite and test so that tests never share files. remove_all
        // clears whatever an earlier run left.
        dir_ = std::filesystem::temp_directory_path() /
               ("session-" + std::string(info->test_suite_name()) + "-" + info->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // The sink can be called from session threads, so every append takes traceMutex_.
        platform::Trace::SetSink([this](std::string_view line) {
            std::lock_guard lock(traceMutex_);
            trace_.emplace_back(line);
        });
        macros_.Load(dir_ / "macro.xml");
        records_.Load(dir_ / "record.xml");
        sides_.Load(dir_ / "sidemodel.xml");
        effects_.Load(dir_ / "ledeffect.xml");
        // The device is found before MakeSession, which passes vhidev_ to the session.
        vhidev_.FindDevice(sim_.Hid());
        MakeSession();
    }

    void TearDown() override {
        session_.reset();
        platform::Trace::SetSink(nullptr);
        std::filesystem::remove_all(dir_);
    }

    // Tests call this again after session_.reset() to pick up changed stores or config. The owner
    // callback only queues work, so nothing meant for the owner thread runs until RunOwnerWork.
    void MakeSession() {
        KeyboardSession::Options options;
        session_ = std::make_unique<KeyboardSession>(
            platform_, vhidev_, SessionStores{config_, effects_, sides_, macros_, records_},
            [this](std::function<void()> work) {
                std::lock_guard lock(ownerMutex_);
                ownerWork_.push_back(std::move(work));
            },
            options);
        session_->SetObserver(&observer_);
    }

    // Runs what the session's threads handed to the owner thread.
    void RunOwnerWork() {
        // The lock is released before each item runs, so work can queue more work. The loop takes
        // it in the same pass and returns only when the queue is empty.
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(ownerMutex_);
                if (ownerWork_.empty())
                    return;
                work = std::move(ownerWork_.front());
                ownerWork_.pop_front();
            }
            work();
        }
    }

    // Opened, version read, key work started: the session as the window has it after starting.
    void Connect() {
        // Follows the startup order: watch devices, reset pacing, open (which must return
        // kOpened), read the firmware version, then start key work.
        session_->WatchDevices();
        session_->ResetPacing();
        ASSERT_EQ(session_->OpenKeyboard(), KeyboardSession::OpenResult::kOpened);
        session_->ReadFirmwareVersion();
        session_->StartKeyWork();
    }

    // The "hid ..." lines of the trace so far, without their times, once every queued command has
    // gone out.
    std::vector<std::string> HidLines() {
        // Flush first, so every queued report has been traced. The pattern drops the first token,
        // the time, and keeps lines whose rest begins with "hid ".
        session_->Flush();
        std::lock_guard lock(traceMutex_);
        std::vector<std::string> lines;
        static const std::regex kLine(R"(^\S+ (hid .*)$)");
        for (const std::string& line : trace_) {
            std::smatch m;
            if (std::regex_match(line, m, kLine))
                lines.push_back(m[1]);
        }
        return lines;
    }

    // The data folder's file `name` made unwritable: a folder takes its place.
    void BlockFile(const std::string& name) {
        // A non-empty folder takes the file's place, so a save cannot write there. Tests remove it
        // with remove_all afterwards.
        std::filesystem::remove(dir_ / name);
        std::filesystem::create_directories(dir_ / name / "x");
    }

    std::filesystem::path dir_;
    std::mutex traceMutex_;
    std::vector<std::string> trace_;
    SimulatedPlatform sim_;
    ManualClock clock_;
    // Built from sim_ and clock_, which are declared above and therefore constructed first.
    ClockedPlatform platform_{sim_, clock_};
    AppConfig config_;
    LedEffectStore effects_;
    SideLightStore sides_;
    MacroStore macros_;
    RecordStore records_;
    VHidev vhidev_;
    RecordingObserver observer_;
    std::mutex ownerMutex_;
    // Filled from session threads through the MakeSession callback and guarded by ownerMutex_.
    std::deque<std::function<void()>> ownerWork_;
    // Declared last, so member destruction ends the session before the stores, observer and
    // platform it was given.
    std::unique_ptr<KeyboardSession> session_;
};

}  // namespace keylume::testing
