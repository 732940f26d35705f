/*
 * Builds the main-window test fixture: SetUp creates the UI application with the program's
 * resources and English language, diverts message boxes and "hid" trace lines into the fixture,
 * and writes default lighting and record files into a temporary folder. Start then loads the
 * stores from that folder and wraps a SimulatedPlatform in TestPlatform, whose bus can refuse the
 * keyboard and whose filter counts its opens. With that platform it finds the device, runs the two
 * optional hooks, and creates and initialises the window, in that order. Tests read boxes_ and
 * Hid() afterwards, calling Settle first whenever the session's worker still has work queued.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <array>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings/LedEffectStore.h"
#include "core/settings/MacroStore.h"
#include "core/settings/RecordStore.h"
#include "core/settings/SideLightStore.h"
#include "mainwnd/CMainDlg.h"
#include "platform/Trace.h"
#include "shell/SimulatedPlatform.h"
#include "support/QtEnvironment.h"
#include "ui/Buttons.h"
#include "ui/InputControls.h"
#include "ui/MessageBox.h"
#include "ui/SApplication.h"
#include "ui/TabCtrl.h"

namespace fs = std::filesystem;

namespace keylume::test {

using QtEnvironment = keylume::testing::QtEnvironment;

// Reads the whole file as bytes, so tests can compare a file before and after an action; a file
// that cannot be opened yields an empty string.
inline std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds a lighting file with the given sel and 21 default items; the item at index `special` is
// replaced by `item`, and -1 keeps every item default, as SetUp does with sel 20.
inline std::string LedEffects(int sel, int special, const std::string& item) {
    std::string xml = "<?xml version=\"1.0\"?>\n<effect sel=\"" + std::to_string(sel) + "\">\n";
    for (int i = 0; i < 21; ++i) {
        xml += i == special
                   ? item
                   : "<item speed=\"0\" brightness=\"13\" deriction=\"0\" selection=\"0\"/>";
        xml += "\n";
    }
    return xml + "</effect>\n";
}

// Builds a side-light file with the given sel and 12 identical items.
inline std::string SideLights(int sel) {
    std::string xml = "<?xml version=\"1.0\"?>\n<effect sel=\"" + std::to_string(sel) + "\">\n";
    for (int i = 0; i < 12; ++i)
        xml += "<item brightness=\"4\"/>\n";
    return xml + "</effect>\n";
}

// Counts the opens of the filter's control device, so a re-open of the channel shows.
class CountingFilter final : public platform::FilterDevice {
  public:
    // Holds a reference only; `inner` must outlive this object, which TestPlatform ensures by
    // declaring `sim` first.
    explicit CountingFilter(platform::FilterDevice& inner) : inner_(inner) {}
    std::unique_ptr<platform::FilterHandle> Open(std::string_view path,
                                                 std::uint32_t access) override {
        // Counted before forwarding, so an open that fails still counts.
        ++opens;
        return inner_.Open(path, access);
    }
    std::atomic<int> opens{0};

  private:
    platform::FilterDevice& inner_;
};

// Refuses to open the keyboard's interfaces while `locked`, as device files without the udev rule
// do, while still listing them.
class LockableBus final : public platform::HidBus {
  public:
    explicit LockableBus(platform::HidBus& inner) : inner_(inner) {}
    // Forwarded unchanged even while locked, so the keyboard is still seen as attached and only
    // its opening fails.
    std::vector<std::string> ListInterfaces() override { return inner_.ListInterfaces(); }
    std::unique_ptr<platform::HidPort> Open(std::string_view path, std::uint32_t access,
                                            std::uint32_t share) override {
        // Only paths containing the keyboard's identifier are refused; every other device opens
        // normally even while locked.
        if (locked && path.find("vid_1a2c&pid_2d3e") != std::string_view::npos)
            return nullptr;
        return inner_.Open(path, access, share);
    }
    // Atomic so a test, or a callback run during startup, can flip it while other threads may be
    // opening ports.
    std::atomic<bool> locked{false};

  private:
    platform::HidBus& inner_;
};

// Forwards every service to the simulated platform except Hid and Filter, which return the
// wrappers.
class TestPlatform final : public platform::Platform {
  public:
    explicit TestPlatform(SimulatedPlatform::Options options)
        : sim(options), bus(sim.Hid()), filter(sim.Filter()) {}
    platform::NamedLocks& Locks() override { return sim.Locks(); }
    platform::HidBus& Hid() override { return bus; }
    platform::DeviceBroadcasts& Broadcasts() override { return sim.Broadcasts(); }
    platform::FilterDevice& Filter() override { return filter; }
    platform::ProcessRunner& Processes() override { return sim.Processes(); }
    platform::ProgramFolder& Folder() override { return sim.Folder(); }
    platform::Clock& Time() override { return sim.Time(); }

    // Must stay declared before `bus` and `filter`: their initialisers call sim.Hid() and
    // sim.Filter(), and members are built in declaration order.
    SimulatedPlatform sim;
    LockableBus bus;
    CountingFilter filter;
};

// The main window on the built-in keyboard over the package beside the program, with the stores
// read from a folder of the test's own. Message boxes are answered from `answers` (OK when empty)
// and recorded; every "hid" trace line is recorded too.
class MainDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        data_ = temp_.path().toStdString();
        app_ = std::make_unique<ui::SApplication>();
        app_->SetProgramFolder(KEYLUME_PROGRAM_DIR);
        app_->InitNamedIds(ui::KeylumeNamedIds());
        auto files = std::make_shared<ui::SResProviderFiles>();
        ASSERT_TRUE(files->Init(KEYLUME_PROGRAM_DIR "/uires"));
        app_->AddResProvider(files);
        auto sys = std::make_shared<ui::SResProviderFiles>();
        sys->Init(ui::SApplication::SystemResourceFolder());
        app_->LoadSystemResources(sys);
        app_->LoadLanguage("lang_en");
        ui::RegisterExtensionControls(app_->Registry());
        RegisterCoordButtonImage(app_->Registry());
        // Records each box as "caption: text" and answers with the next queued answer, or OK once
        // the queue is empty.
        ui::SetMessageBoxAnswerHook([this](const QString& caption, const QString& text, unsigned) {
            boxes_.push_back(caption + ": " + text);
            int answer = ui::kIdOk;
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.pop_front();
            }
            return std::optional<int>(answer);
        });
        // Drops everything up to the first space, then keeps only lines starting with "hid "; a
        // line with no space is judged whole.
        platform::Trace::SetSink([this](std::string_view line) {
            const auto space = line.find(' ');
            std::string text(space == std::string_view::npos ? line : line.substr(space + 1));
            if (text.rfind("hid ", 0) != 0)
                return;
            // The sink can run on the session's worker thread, so hid_ is guarded by the same
            // mutex that Hid() and ClearHid() take.
            std::lock_guard lock(traceMutex_);
            hid_.push_back(text);
            // Called while traceMutex_ is held, so an onHid_ callback must not call Hid() or
            // ClearHid(): the mutex is not recursive and would deadlock.
            if (onHid_)
                onHid_(text);
        });
        // macro.xml is left unwritten, so Start loads it from a missing file unless a test writes
        // one.
        Write("ledeffect.xml", LedEffects(20, -1, ""));
        Write("sidemodel.xml", SideLights(0));
        Write("record.xml", "<?xml version=\"1.0\"?>\n");
    }

    // The window goes first and the device singleton is closed before the platform they use is
    // destroyed; the sink and hook are cleared before the application goes.
    void TearDown() override {
        main_.reset();
        VHidev::Instance().Close();
        platform_.reset();
        platform::Trace::SetSink(nullptr);
        ui::SetMessageBoxAnswerHook(nullptr);
        app_.reset();
    }

    void Write(const std::string& name, const std::string& text) {
        std::ofstream(data_ / name, std::ios::binary) << text;
    }

    void Start(SimulatedPlatform::Options options = {}) {
        GetMacroStore().Load(data_ / "macro.xml");
        GetRecordStore().Load(data_ / "record.xml");
        GetSideLightStore().Load(data_ / "sidemodel.xml");
        GetLedEffectStore().Load(data_ / "ledeffect.xml");
        platform_ = std::make_unique<TestPlatform>(options);
        // The device is looked up before beforeStart_ runs, so that hook can change the simulated
        // keyboard's answers before the window first queries it.
        VHidev::Instance().FindDevice(platform_->Hid());
        if (beforeStart_)
            beforeStart_(platform_->sim);
        main_ = std::make_unique<CMainDlg>(*platform_, VHidev::Instance());
        if (beforeInit_)
            beforeInit_(*main_);
        main_->Create();
        app_->SetMainWindow(main_.get());
        main_->SendMessage(ui::msg::kInitDialog);
        // Drops the startup traffic, so Hid() shows only what the test itself causes.
        ClearHid();
    }

    // What the window asked of the keyboard has gone out and is on disk (the session's worker
    // sends and saves it after the UI thread has moved on).
    void Settle() { main_->Session().Flush(); }

    // Returns a copy taken under the lock, so the caller can inspect it while the worker goes on
    // tracing.
    std::vector<std::string> Hid() {
        std::lock_guard lock(traceMutex_);
        return hid_;
    }
    void ClearHid() {
        std::lock_guard lock(traceMutex_);
        hid_.clear();
    }

    template <class T>
    T* Find(const char* name) {
        return main_->FindChildByName2<T>(name);
    }
    // Assumes a child named "version" exists.
    QString VersionText() { return main_->FindChildByName("version")->GetWindowText(); }

    QTemporaryDir temp_;
    fs::path data_;
    std::unique_ptr<ui::SApplication> app_;
    std::unique_ptr<TestPlatform> platform_;
    std::unique_ptr<CMainDlg> main_;
    // Consumed front first, one answer per message box.
    std::deque<int> answers_;
    std::vector<QString> boxes_;
    std::function<void(SimulatedPlatform&)> beforeStart_;
    std::function<void(CMainDlg&)> beforeInit_;
    std::mutex traceMutex_;
    std::vector<std::string> hid_;
    std::function<void(const std::string&)> onHid_;
};

}  // namespace keylume::test
