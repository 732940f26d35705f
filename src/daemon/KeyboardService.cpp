#include "daemon/KeyboardService.h"

#include <cstdio>

#include "core/settings/DataFolder.h"
#include "platform/LocalChannel.h"
#include "platform/Trace.h"
#include "session/CommandRunner.h"

namespace keylume::daemon {

namespace {

constexpr char kOwnerName[] = "keylumed";

}  // namespace

KeyboardService::KeyboardService(Setup setup, VHidev& vhidev)
    : platform_(std::move(setup.platform)),
      sim_(dynamic_cast<SimulatedPlatform*>(platform_.get())),
      where_(std::move(setup.where)),
      instance_(std::move(setup.instance)),
      script_(std::move(setup.script)),
      vhidev_(vhidev),
      loop_(platform_->Broadcasts()) {}

KeyboardService::~KeyboardService() {
    CloseSession();
}

void KeyboardService::Say(const std::string& text) {
    std::fprintf(stderr, "keylumed: %s\n", text.c_str());
    platform::Trace::Write("daemon", text);
}

int KeyboardService::Run() {
    KeyboardClaim::Callbacks callbacks;
    callbacks.onInstance = [this] {
        auto served = std::make_shared<std::promise<void>>();
        loop_.Post([this, served] {
            Serve();
            served->set_value();
        });
        served->get_future().wait();
    };
    callbacks.onOwned = [this] { loop_.Post([this] { OnOwned(); }); };
    callbacks.onGivenUp = [this] {
        loop_.Post([this] {
            handingOver_ = false;
            platform::Trace::Write("daemon", "handed over; waiting for the window to end");
        });
    };
    claim_ = std::make_unique<KeyboardClaim>(platform_->Locks(), instance_, where_.settings,
                                             std::move(callbacks));
    platform::Trace::Write("daemon", "waiting for the keyboard to be free");
    claim_->Start();
    loop_.Run([this] { return script_ ? script_->Due() : std::nullopt; }, [this] { OnTime(); });
    CloseSession();
    claimAbandoned_ = claim_->Stop();
    claim_.reset();
    platform::Trace::Write("daemon", "exit " + std::to_string(exitCode_));
    return exitCode_;
}

void KeyboardService::Serve() {
    // keylumectl's commands and a starting window's request wait in the channel from now on; they
    // are taken in turn once the keyboard is ours.
    channel::RequestServer::Handlers handlers;
    handlers.request = [this](channel::Request request, channel::Responder respond) {
        loop_.Post([this, request = std::move(request), respond]() mutable {
            OnRequest(std::move(request), std::move(respond));
        });
    };
    handlers.show = [this](std::function<void()> done) {
        loop_.Post([this, done = std::move(done)]() mutable { OnShowRequest(std::move(done)); });
    };
    channel::RequestServer::Options options;
    options.owner = kOwnerName;
    options.traceChannel = "daemon";
    std::string problem;
    server_ = channel::RequestServer::Start(platform::InstanceChannelAddress(instance_), options,
                                            std::move(handlers), problem);
    if (!server_)
        Say("cannot serve keylumectl and the window: " + problem);
}

void KeyboardService::OnOwned() {
    owned_ = true;
    if (windowWaiting_) {
        windowWaiting_ = false;
        HandOver();
        for (auto& [request, respond] : std::exchange(waitingRequests_, {}))
            OnRequest(std::move(request), std::move(respond));
        return;
    }

    // The files as the window (or a keylumectl) left them: every change it made is saved, since
    // it let go of the folder only then.
    SessionStores::ProcessWide().LoadFiles(DataFolder());
    if (!vhidev_.IsOpen() && !vhidev_.FindDevice(platform_->VirtualKeyboardBus()))
        Say("the virtual keyboard is missing, so bound keys cannot type; keylume --check says "
            "what to set up");
    vhidev_.ReleaseAll();

    session_ = std::make_unique<KeyboardSession>(
        *platform_, vhidev_, SessionStores::ProcessWide(),
        [this](std::function<void()> work) { loop_.Post(std::move(work)); });
    session_->SetObserver(this);
    session_->WatchDevices();
    session_->ResetPacing();
    switch (session_->OpenKeyboard()) {
        case KeyboardSession::OpenResult::kOpened:
            toldAbsent_ = false;
            platform::Trace::Write("daemon", "keyboard opened");
            session_->ReadFirmwareVersion();
            break;
        case KeyboardSession::OpenResult::kAbsent:
            if (!toldAbsent_)
                Say("the keyboard is not attached; waiting for it");
            toldAbsent_ = true;
            break;
        case KeyboardSession::OpenResult::kNotAccessible:
            Say("the keyboard is attached, but its device files may not be opened by you; "
                "keylume --check says how to set them up (then plug it in again)");
            break;
    }
    // The lighting now (before the key work starts, which uploads the key table once).
    if (session_->KeyboardOpen())
        session_->SendStoredState();
    session_->StartKeyWork();
    // Then the profiles follow the application in front, where the session's display says which
    // it is (the service started before the desktop had one tries again when it next takes the
    // keyboard).
    if (!session_->FollowApplications(true) && !toldNoFollow_) {
        Say("profiles do not follow the application in front: " + session_->FollowUnavailable());
        toldNoFollow_ = true;
    }
    if (script_)
        script_->Start(ServiceScript::Clock::now());
    for (auto& [request, respond] : std::exchange(waitingRequests_, {}))
        OnRequest(std::move(request), std::move(respond));
}

void KeyboardService::OnShowRequest(std::function<void()> done) {
    // Only a window that is starting asks the instance holder to show itself while no window
    // holds its lock: it wants the keyboard. It is answered at once and waits for the instance
    // lock, which is let go only once nothing of ours is held.
    done();
    if (owned_ && !handingOver_) {
        HandOver();
    } else if (!owned_ && !handingOver_) {
        windowWaiting_ = true;
    }
}

void KeyboardService::HandOver() {
    platform::Trace::Write("daemon", "handing the keyboard over to the window");
    handingOver_ = true;
    owned_ = false;
    // No more commands here: the window serves them once it holds the instance lock.
    server_.reset();
    CloseSession();
    vhidev_.Close();
    claim_->GiveUp();
}

void KeyboardService::CloseSession() {
    if (!session_)
        return;
    session_->SetObserver(nullptr);
    // Playback stopped, every key released, the key table withdrawn, the filter and the keyboard
    // closed, every queued report sent and every change saved.
    session_.reset();
    platform::Trace::Write("daemon", "keyboard closed");
}

void KeyboardService::OnRequest(channel::Request request, channel::Responder respond) {
    if (respond.ClientGone()) {
        platform::Trace::Write("daemon", "keylumectl: a command whose client had gone was dropped");
        return;
    }
    if (!session_ && !owned_ && !handingOver_) {
        waitingRequests_.emplace_back(std::move(request), std::move(respond));
        return;
    }
    if (!session_) {
        respond.Send(channel::Reply{
            1, "", "keylumectl: keylumed is handing the keyboard over; try again\n", std::nullopt});
        return;
    }
    std::string line = "keylumectl:";
    for (const std::string& a : request.args)
        line += " " + a;
    platform::Trace::Write("daemon", line);
    const std::string busy =
        session_->Restoring() ? "keylumed is restoring the factory settings; try again" : "";
    channel::Reply reply =
        commands::RunHandedOver(request, *session_, DataFolder(), kOwnerName, busy);
    platform::Trace::Write("daemon", "keylumectl: exit " + std::to_string(reply.code));
    respond.Send(reply);
}

void KeyboardService::OnKeyboardLeft(bool restoring) {
    if (restoring)
        return;
    // Nothing can let go of what is held once the keyboard is gone.
    session_->LetGoOfKeys();
    platform::Trace::Write("daemon", "keyboard left; waiting for it");
}

void KeyboardService::OnKeyboardBack(bool opened) {
    if (!opened) {
        Say("the keyboard came back but could not be opened");
        return;
    }
    // The session sends the lighting and the key table again itself.
    platform::Trace::Write("daemon", "keyboard back");
}

void KeyboardService::OnCommandRefused(const std::string& what) {
    Say("the keyboard did not take the " + what + " report");
}

void KeyboardService::OnSaveFailed(const std::string& file, const std::string& why) {
    Say(file + " could not be saved" + (why.empty() ? "" : " (" + why + ")"));
}

void KeyboardService::Stop(int code) {
    exitCode_ = code;
    loop_.Quit();
}

void KeyboardService::OnTime() {
    if (!script_ || !sim_)
        return;
    std::string error;
    switch (script_->RunDue(*sim_, ServiceScript::Clock::now(), error)) {
        case ServiceScript::Outcome::kGoOn:
            return;
        case ServiceScript::Outcome::kQuit:
            Stop(kStopped);
            return;
        case ServiceScript::Outcome::kFailed:
            Say(error);
            Stop(kUsage);
            return;
    }
}

}  // namespace keylume::daemon
