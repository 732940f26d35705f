// The session's profiles: switching with nothing left pressed, the profile changes commands and
// the window ask for, and following the application in front.
#include "core/settings/DataFolder.h"
#include "platform/Trace.h"
#include "session/CommandText.h"
#include "session/KeyboardSession.h"
#include "session/SessionProblems.h"

namespace keylume {

namespace {

const char* CauseText(ProfileSwitchCause cause) {
    switch (cause) {
        case ProfileSwitchCause::kUser:
            return "user";
        case ProfileSwitchCause::kKey:
            return "key";
        case ProfileSwitchCause::kCommand:
            return "command";
        case ProfileSwitchCause::kTray:
            return "tray";
        case ProfileSwitchCause::kApplication:
            return "application";
    }
    return "";
}

std::string AppText(const platform::ForegroundApp& app) {
    if (app == platform::ForegroundApp{})
        return "nothing";
    return "app id \"" + app.appId + "\" class \"" + app.windowClass + "\" instance \"" +
           app.instance + "\" program \"" + app.executable + "\"";
}

}  // namespace

std::filesystem::path KeyboardSession::ProfileFolderOf(const SessionStores& stores) {
    const std::filesystem::path records = stores.records.Path();
    return records.empty() ? DataFolder() : records.parent_path();
}

void KeyboardSession::OpenProfiles() {
    const std::string before = profiles_.Active();
    std::string problem;
    const std::string_view first =
        stores_.config.chineseUi ? kFirstProfileNameZh : kFirstProfileNameEn;
    if (!profiles_.Open(first, problem))
        platform::Trace::Write("profile", "opening the profiles: " + problem);
    profilesProblem_ = problem;
    if (profiles_.FinishedSwitch())
        ReloadProfileStores();
}

void KeyboardSession::ReloadProfileStores() {
    // The stores read their own files again: the data folder now holds the active profile's.
    stores_.ledEffects.Load(stores_.ledEffects.Path());
    stores_.sideLights.Load(stores_.sideLights.Path());
    RecordStore fresh;
    fresh.Load(stores_.records.Path());
    stores_.records.Replace(*fresh.Snapshot());
}

SessionOutcome KeyboardSession::SaveStoresForSwitch() {
    // What waits on the worker is written first, then what the stores hold now.
    worker_.Drain();
    platform::WriteError error;
    if (!stores_.records.Save(&error))
        return SessionOutcome::Failed(SaveProblemText(stores_.records.Path(), error) +
                                      "; the profile was not switched");
    bool saved = false;
    std::filesystem::path failed;
    worker_.RunSync([&] {
        saved = stores_.ledEffects.Save(&error);
        failed = stores_.ledEffects.Path();
        if (saved) {
            saved = stores_.sideLights.Save(&error);
            failed = stores_.sideLights.Path();
        }
    });
    if (!saved)
        return SessionOutcome::Failed(SaveProblemText(failed, error) +
                                      "; the profile was not switched");
    return {};
}

void KeyboardSession::PutBindingsInForce(const RecordStore::List& bindings) {
    {
        // Held across the exchange, so the reader thread handles each key event with the old
        // bindings or the new ones, whole; an event that comes meanwhile waits here.
        std::lock_guard keys(keyMutex_);
        const auto before = stores_.records.Snapshot();
        stores_.records.Replace(bindings);
        LetGoOfChangedBindings(*before, *stores_.records.Snapshot(), true);
        player_.Stop();
    }
    if (keyWorkStarted_)
        filter_.UploadKeyTable();
}

void KeyboardSession::PutLightingInForce(const std::string& effects, const std::string& sides) {
    stores_.ledEffects.LoadFromText(effects);
    stores_.sideLights.LoadFromText(sides);
    // A start-up lighting still to come would send the profile left behind.
    profileSwitches_.fetch_add(1);
    if (keyboard_.IsOpen()) {
        QueueEffectReport(stores_.ledEffects.Sel());
        QueueSideReport(stores_.sideLights.Sel());
    }
}

SessionOutcome KeyboardSession::SwitchProfile(const std::string& name, ProfileSwitchCause cause) {
    const ProfileInfo* target = profiles_.Find(name);
    if (target == nullptr)
        return SessionOutcome::Failed("there is no profile named \"" + name + "\"");
    const std::string to = target->name;
    std::string problem;
    if (to == profiles_.Active()) {
        // Only which profile the user chose can change.
        if (!profiles_.SwitchFiles(to, cause, problem))
            return SessionOutcome::Failed(problem);
        return {};
    }
    // The bindings are saved as they change (on this thread); what they are now is the profile
    // left behind.
    std::string recordsBefore = stores_.records.ToXml();
    const auto bindingsBefore = stores_.records.Snapshot();

    // The new profile is read from its folder and put in force at once; its files follow.
    const std::filesystem::path folder = profiles_.FilesOf(to);
    RecordStore bindings;
    bindings.Load(folder / "record.xml");
    LedEffectStore effects;
    effects.Load(folder / "ledeffect.xml");
    SideLightStore sides;
    sides.Load(folder / "sidemodel.xml");
    // The key table goes first: it does not wait for lighting reports still queued from a
    // switch just before.
    PutBindingsInForce(*bindings.Snapshot());
    // Lighting saves still queued write the data folder: they go first, while it is the old
    // profile's.
    worker_.Drain();
    const std::vector<std::string> before = {stores_.ledEffects.ToXml(), stores_.sideLights.ToXml(),
                                             std::move(recordsBefore)};
    PutLightingInForce(effects.ToXml(), sides.ToXml());

    // The profile left is saved in its folder from what the stores held, then the new one's
    // files go into the data folder.
    if (!profiles_.SwitchFiles(to, cause, problem, &before)) {
        PutBindingsInForce(*bindingsBefore);
        PutLightingInForce(before[0], before[1]);
        return SessionOutcome::Failed(problem + "; the profile was not switched");
    }
    platform::Trace::Write("profile", "switched to " + to + " (" + CauseText(cause) + ")");
    Tell([&](SessionObserver& o) { o.OnProfileSwitched(to, cause); });
    return {};
}

void KeyboardSession::SwitchProfileByKey(const KeyRecord& record) {
    // Called on the filter's reader thread: the switch is the owner's work.
    const std::string named = commands::Utf8(record.group);
    if (!ownerQueue_) {
        platform::Trace::Write("profile", "a profile key was pressed with no owner to switch");
        return;
    }
    ownerQueue_([alive = alive_, named] {
        KeyboardSession* session = alive->load();
        if (session == nullptr)
            return;
        const std::string to = named.empty() ? session->profiles_.NextAfterActive() : named;
        const SessionOutcome outcome = session->SwitchProfile(to, ProfileSwitchCause::kKey);
        if (!outcome.done)
            platform::Trace::Write("profile", "the profile key did nothing: " + outcome.problem);
    });
}

SessionOutcome KeyboardSession::CreateProfile(const std::string& name,
                                              const std::optional<std::string>& copyOf) {
    // A copy of the profile in use copies what it holds now.
    if (copyOf) {
        if (const ProfileInfo* source = profiles_.Find(*copyOf);
            source != nullptr && source->name == profiles_.Active()) {
            if (SessionOutcome saved = SaveStoresForSwitch(); !saved.done)
                return SessionOutcome::Failed(saved.problem);
        }
    }
    std::string problem;
    if (!profiles_.Create(name, copyOf, problem))
        return SessionOutcome::Failed(problem);
    Tell([](SessionObserver& o) { o.OnProfilesChanged(); });
    return {};
}

SessionOutcome KeyboardSession::RenameProfile(const std::string& from, const std::string& to) {
    std::string problem;
    if (!profiles_.Rename(from, to, problem))
        return SessionOutcome::Failed(problem);
    Tell([](SessionObserver& o) { o.OnProfilesChanged(); });
    return {};
}

SessionOutcome KeyboardSession::RemoveProfile(const std::string& name) {
    const ProfileInfo* profile = profiles_.Find(name);
    if (profile == nullptr)
        return SessionOutcome::Failed("there is no profile named \"" + name + "\"");
    if (profiles_.Profiles().size() == 1)
        return SessionOutcome::Failed("the last profile cannot be deleted");
    if (profile->name == profiles_.Active()) {
        // The first other profile takes its place before it goes.
        const auto& all = profiles_.Profiles();
        const std::string other = all.front().name == profile->name ? all[1].name : all[0].name;
        const bool chosen = profiles_.Chosen() == profile->name;
        SessionOutcome switched = SwitchProfile(
            other, chosen ? ProfileSwitchCause::kUser : ProfileSwitchCause::kApplication);
        if (!switched.done)
            return switched;
    }
    std::string problem;
    if (!profiles_.Remove(name, problem))
        return SessionOutcome::Failed(problem);
    Tell([](SessionObserver& o) { o.OnProfilesChanged(); });
    return {};
}

SessionOutcome KeyboardSession::SetProfileApps(const std::string& name,
                                               std::vector<std::string> apps) {
    std::string problem;
    if (!profiles_.SetApps(name, std::move(apps), problem))
        return SessionOutcome::Failed(problem);
    Tell([](SessionObserver& o) { o.OnProfilesChanged(); });
    // A new rule may already match the window in front.
    if (watcher_)
        OnForegroundApp(lastApp_);
    return {};
}

SessionOutcome KeyboardSession::ExportProfile(const std::string& name, std::string& exported) {
    const ProfileInfo* profile = profiles_.Find(name);
    if (profile != nullptr && profile->name == profiles_.Active()) {
        if (SessionOutcome saved = SaveStoresForSwitch(); !saved.done)
            return SessionOutcome::Failed(saved.problem);
    }
    std::string problem;
    if (!profiles_.Export(name, exported, problem))
        return SessionOutcome::Failed(problem);
    return {};
}

SessionOutcome KeyboardSession::ImportProfile(std::string_view content,
                                              const std::optional<std::string>& name,
                                              std::string& added) {
    std::string problem;
    if (!profiles_.Import(content, name, added, problem))
        return SessionOutcome::Failed(problem + "; nothing was imported");
    Tell([](SessionObserver& o) { o.OnProfilesChanged(); });
    return {};
}

bool KeyboardSession::FollowApplications(bool on) {
    if (!on) {
        if (watcher_) {
            watcher_->Stop();
            watcher_.reset();
            platform::Trace::Write("profile", "stopped following the application in front");
        }
        return true;
    }
    if (watcher_)
        return true;
    platform::ForegroundWatcherChoice choice = platform::MakeForegroundWatcher();
    if (!choice.watcher) {
        followUnavailable_ =
            choice.whyNone.empty() ? "not available on this desktop yet" : choice.whyNone;
        platform::Trace::Write("profile",
                               "cannot follow the application in front: " + followUnavailable_);
        return false;
    }
    followUnavailable_.clear();
    platform::ForegroundListener listener;
    listener.changed = [this, alive = alive_](const platform::ForegroundApp& app) {
        if (!ownerQueue_)
            return;
        ownerQueue_([alive, app] {
            if (KeyboardSession* session = alive->load(); session && session->watcher_)
                session->OnForegroundApp(app);
        });
    };
    listener.ended = [this, alive = alive_](const std::string& why) {
        if (!ownerQueue_)
            return;
        ownerQueue_([alive, why] {
            KeyboardSession* session = alive->load();
            if (session == nullptr || !session->watcher_)
                return;
            session->watcher_->Stop();
            session->watcher_.reset();
            session->followUnavailable_ = why;
            platform::Trace::Write("profile", "stopped following the application in front: " + why);
        });
    };
    const std::string kind = choice.watcher->Kind();
    if (!choice.watcher->Start(std::move(listener))) {
        followUnavailable_ = "the " + kind + " window watcher did not start";
        return false;
    }
    watcher_ = std::move(choice.watcher);
    platform::Trace::Write("profile", "following the application in front (" + kind + ")");
    return true;
}

void KeyboardSession::OnForegroundApp(const platform::ForegroundApp& app) {
    lastApp_ = app;
    const std::optional<std::string> match = profiles_.Match(app);
    const std::string to = match ? *match : profiles_.Chosen();
    platform::Trace::Write("profile", "in front: " + AppText(app));
    if (to.empty() || to == profiles_.Active())
        return;
    const SessionOutcome outcome = SwitchProfile(to, ProfileSwitchCause::kApplication);
    if (!outcome.done)
        platform::Trace::Write("profile", "no switch for the application: " + outcome.problem);
}

}  // namespace keylume
