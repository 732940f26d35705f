#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/channel/RequestServer.h"
#include "core/drivers/VHidev.h"
#include "daemon/KeyboardClaim.h"
#include "daemon/OwnerLoop.h"
#include "daemon/ServiceOptions.h"
#include "daemon/ServiceScript.h"
#include "platform/Platform.h"
#include "session/KeyboardSession.h"
#include "session/SessionObserver.h"
#include "shell/DataLocations.h"
#include "shell/SimulatedPlatform.h"

namespace keylume::daemon {

// keylumed's work: one keyboard session for the user's data folder, run from one owner loop with
// no window. It holds the keyboard while no window runs: it opens it, sends the stored lighting,
// uploads the key table and carries out the bindings; it stays when the keyboard leaves (letting
// go of every key) and sends the lighting and the key table again when it comes back. A window
// that starts asks it, through the instance channel, to show its owner: it then hands the keyboard
// over (playback stopped, keys released, key table withdrawn, devices closed, changes saved) and
// takes it back once the window has ended. keylumectl's commands come to it while it owns the
// keyboard.
// Threads: everything on the owner thread (the thread that calls Run); other threads only post.
class KeyboardService final : private SessionObserver {
  public:
    struct Setup {
        std::unique_ptr<platform::Platform> platform;
        DataLocations where;
        std::string instance;  // the instance lock's and channel's name
        std::optional<ServiceScript> script;
    };

    KeyboardService(Setup setup, VHidev& vhidev);
    ~KeyboardService() override;

    // Runs until asked to stop (or the script ends); the exit code.
    int Run();
    // Any thread (the stop signals' watcher).
    void RequestStop() {
        loop_.Post([this] { Stop(kStopped); });
    }
    // The lock holder was left waiting for a window: the process must end without running the
    // destructors of what that thread may still touch.
    bool LeftHolderWaiting() const { return claimAbandoned_; }

  private:
    void Serve();
    void OnOwned();
    void HandOver();
    void OnShowRequest(std::function<void()> done);
    void OnRequest(channel::Request request, channel::Responder respond);
    void Stop(int code);
    void CloseSession();
    void OnTime();
    void Say(const std::string& text);

    // SessionObserver
    void OnKeyboardLeft(bool restoring) override;
    void OnKeyboardBack(bool opened) override;
    void OnCommandRefused(const std::string& what) override;
    void OnSaveFailed(const std::string& file, const std::string& why) override;

    std::unique_ptr<platform::Platform> platform_;
    SimulatedPlatform* sim_;
    DataLocations where_;
    std::string instance_;
    std::optional<ServiceScript> script_;
    VHidev& vhidev_;
    OwnerLoop loop_;
    std::unique_ptr<KeyboardClaim> claim_;
    std::unique_ptr<channel::RequestServer> server_;
    std::unique_ptr<KeyboardSession> session_;
    bool owned_ = false;
    bool handingOver_ = false;
    // A window asked for the keyboard before it was ours: it is handed over as soon as it is.
    bool windowWaiting_ = false;
    // keylumectl's commands that came before the keyboard was ours.
    std::vector<std::pair<channel::Request, channel::Responder>> waitingRequests_;
    bool toldAbsent_ = false;
    bool toldNoFollow_ = false;
    bool claimAbandoned_ = false;
    int exitCode_ = kStopped;
};

}  // namespace keylume::daemon
