#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/device/HidDevice.h"
#include "core/drivers/FilterChannel.h"
#include "core/drivers/VHidev.h"
#include "core/macros/MacroPlayer.h"
#include "core/macros/VHidevSink.h"
#include "core/protocol/KeyboardCommands.h"
#include "core/protocol/LightingSettings.h"
#include "core/settings/ProfileSet.h"
#include "core/threads/RunableThread.h"
#include "platform/ForegroundApps.h"
#include "platform/Platform.h"
#include "session/CommandWorker.h"
#include "session/SessionObserver.h"
#include "session/SessionStores.h"

namespace keylume {

// What a change asked of the session came to. `problem` says in words why it was not done (a file
// that could not be saved, a keyboard that refused); empty when `done`.
struct SessionOutcome {
    bool done = true;
    std::string problem;

    static SessionOutcome Failed(std::string why) { return {false, std::move(why)}; }
};

// One owner of one keyboard and one data folder: the keyboard connection and its paced commands,
// the filter channel and its key table, playback, the delayed start-up lighting, the reaction to
// the keyboard leaving and coming back (also during a factory restore), and the stores it works
// on. The main window, keylumectl acting alone and the service all drive one of these; it shows
// nothing itself and tells its observer what happened.
//
// Threads: every method is called on the owner thread (the window's UI thread, the service's
// loop, keylumectl's main thread), and the observer is called there too. Inside, the filter's
// reader thread carries out the bindings (OnFilterKey), the playback worker plays macros, the
// command worker sends every keyboard command in order with its pacing and writes the lighting
// files, and the timer queue (`delayedWork`) releases the start-up lighting. Work those threads
// finish for the owner (a refused command, a failed save) reaches the observer through the owner
// queue given at construction.
class KeyboardSession {
  public:
    // Runs `work` on the owner thread soon; how a front end's loop takes work from other threads.
    using OwnerQueue = std::function<void(std::function<void()>)>;

    struct Options {
        // How long after the key work starts the stored lighting is sent again, once the keyboard
        // has settled after connecting.
        std::chrono::milliseconds startupLightingDelay{2000};
        // The pause between clearing the key table and the restore's reports.
        std::chrono::milliseconds restoreSettle{100};
    };

    KeyboardSession(platform::Platform& platform, VHidev& vhidev, SessionStores stores,
                    OwnerQueue ownerQueue, Options options);
    KeyboardSession(platform::Platform& platform, VHidev& vhidev, SessionStores stores,
                    OwnerQueue ownerQueue);
    // Releases every key the virtual keyboard holds, ends playback and the filter (after telling
    // it the table is empty), sends and saves whatever is still queued, then closes the keyboard.
    ~KeyboardSession();
    KeyboardSession(const KeyboardSession&) = delete;
    KeyboardSession& operator=(const KeyboardSession&) = delete;

    void SetObserver(SessionObserver* observer) { observer_ = observer; }
    const SessionStores& Stores() const { return stores_; }
    platform::Platform& Platform() { return platform_; }

    // Takes the platform's device broadcasts from now on (the front end watches the broadcasts'
    // notify descriptor and dispatches them on the owner thread).
    void WatchDevices();

    // --- The keyboard connection --------------------------------------------------------------

    enum class OpenResult {
        kOpened,
        kAbsent,         // none of the configured keyboard's interfaces is on the bus
        kNotAccessible,  // it is attached, but its device files may not be opened by this user
    };
    // Opens the configured keyboard while holding the system-wide "HidDevice::Open" lock.
    OpenResult OpenKeyboard();
    bool KeyboardOpen() const { return keyboard_.IsOpen(); }
    // The canonical path of the open keyboard, empty when it is not open.
    std::string KeyboardPath() const;
    // Asks the keyboard for its firmware version after every command queued before; the version,
    // or kFirmwareNotRead. Remembered as FirmwareVersion() when read.
    int ReadFirmwareVersion();
    // The last version read since the keyboard was opened; -1 when none.
    int FirmwareVersion() const { return firmwareVersion_; }
    // Closes and opens the keyboard again and reads its version (the firmware check's second
    // look). False when it could not be opened again.
    bool ReopenAndReadFirmware();
    // The next paced command keeps its distance from now (after connecting).
    void ResetPacing();

    // --- Key work: the start-up lighting, the filter and playback ---------------------------

    // Schedules the stored lighting effect (the selection now) to be sent once more after the
    // start-up delay, starts listening to the filter and uploads the key table.
    void StartKeyWork();
    bool KeyWorkStarted() const { return keyWorkStarted_; }
    // The filter channel, for the key editor's recording.
    FilterChannel& Filter() { return filter_; }
    MacroPlayer& Player() { return player_; }
    // The filter's key listener: the binding of the key in the filter's event, carried out at once.
    // A release whose press was handled by a binding that has since gone is swallowed.
    std::int32_t OnFilterKey(std::uint16_t usagePage, std::uint16_t usageId, bool pressed);

    // --- Device broadcasts (on the owner thread, in the order the platform delivers them) ----

    // The keyboard leaving closes it and tells the observer; its coming back opens it, reads the
    // version, restarts pacing and tells the observer; any HID arrival reopens the filter.
    void OnDeviceBroadcast(const platform::DeviceBroadcast& broadcast);
    // True from a factory restore until the keyboard has come back: the keyboard leaving then is
    // expected. The window shows it as its own field of that name.
    bool restoring = false;
    bool Restoring() const { return restoring; }

    // --- Lighting, as the panel changes it -------------------------------------------------
    // Each change is in the store at once; the file is written and the report sent on the
    // command worker, merged with changes of the same kind that wait there. A failed save is told
    // through the settings notices and the change stays, as with any save.

    // The effect combobox: the selection, and its report.
    void SelectEffect(int effect);
    // A slider or radio of the effect panel: the selection and, when given, its settings.
    void StoreEffect(int effect, std::optional<LedEffectItem> item);
    void SelectSideLight(int mode);
    // The side-light slider: the selection and, when given, its level.
    void StoreSideLight(int mode, std::optional<int> level);

    // --- Changes asked by a command --------------------------------------------------------
    // Saved before anything else: when the save fails nothing changes (store, keyboard, key
    // table) and the outcome says why. The observer hears of what changed; the reports go out
    // before these return, so their outcome says whether the keyboard took them.

    SessionOutcome SetEffect(int effect, const EffectChange& change);
    SessionOutcome SetSideLight(int mode, std::optional<int> level);
    // Binds a key (replacing its binding), removes one, or replaces them all.
    SessionOutcome Bind(const KeyRecord& record);
    SessionOutcome Unbind(std::uint32_t code);
    SessionOutcome ReplaceBindings(const RecordStore::List& records);
    // The macro library after a change the caller made to it: saved; false with the reason when
    // the save failed.
    SessionOutcome SaveMacros();
    // Every setting and binding back to the factory values, then the keyboard's own restore,
    // after which it leaves the bus for a moment and the session waits for it. The stores are
    // reset and saved before this returns; with `waitForKeyboard` it also waits for the reports
    // and says whether the keyboard took them, else a refusal reaches OnCommandRefused.
    SessionOutcome RestoreFactory(bool waitForKeyboard);

    // --- Profiles -----------------------------------------------------------------------------
    // Each change is saved before it is in force and tells the observer (OnProfilesChanged,
    // OnProfileSwitched), also when the window asked for it.

    ProfileSet& Profiles() { return profiles_; }
    // Reads the profiles of the stores' data folder again (the constructor does it once), and
    // reloads the stores when it finished a switch that a killed process left under way.
    void OpenProfiles();
    // Why the list of profiles could not be read as it was (it was kept aside); empty when it
    // could.
    const std::string& ProfilesProblem() const { return profilesProblem_; }
    // Makes `name` the active profile: playback stops, every key the virtual keyboard holds is
    // released, keys held down have their releases swallowed, the stores are read from the new
    // profile's files, the key table is replaced and the lighting and side light are sent.
    SessionOutcome SwitchProfile(const std::string& name, ProfileSwitchCause cause);
    SessionOutcome CreateProfile(const std::string& name, const std::optional<std::string>& copyOf);
    SessionOutcome RenameProfile(const std::string& from, const std::string& to);
    SessionOutcome RemoveProfile(const std::string& name);
    SessionOutcome SetProfileApps(const std::string& name, std::vector<std::string> apps);
    SessionOutcome ExportProfile(const std::string& name, std::string& exported);
    SessionOutcome ImportProfile(std::string_view content, const std::optional<std::string>& name,
                                 std::string& added);
    // Starts or stops following the application in front (the watcher of this desktop). Starting
    // where the desktop offers no watcher gives false, and FollowUnavailable() says why in words.
    bool FollowApplications(bool on);
    const std::string& FollowUnavailable() const { return followUnavailable_; }
    bool Following() const { return watcher_ != nullptr; }
    // What the watcher reported: the first profile whose rules match comes to the front, else the
    // one the user chose. Called on the owner thread (the watcher's reports are handed there).
    void OnForegroundApp(const platform::ForegroundApp& app);

    // Every queued report is sent and every queued save written.
    void Flush() { worker_.Drain(); }

    // --- A front end without a panel ---------------------------------------------------------

    // Sends the stored lighting effect and side-light mode, and uploads the key table once key
    // work has started: what the window's panel and start-up send, for a front end that has no
    // panel (the service, on connecting; the session sends them itself when the keyboard comes
    // back).
    void SendStoredState();
    // Stops a playing macro and releases every key the virtual keyboard holds (the keyboard
    // left, so nothing can let go of them later).
    void LetGoOfKeys();

  private:
    // A key the filter reported pressed and not yet released.
    struct HeldKey {
        bool handled = false;                           // a binding carried out its press
        std::shared_ptr<const RecordStore::List> list;  // the bindings in force at the press
    };

    std::int32_t SendStartupLighting(std::int32_t, std::int32_t effect, std::uint8_t*,
                                     std::int32_t);
    void SetKeyboardPath(std::string path);
    void QueueEffectReport(int effect);
    void QueueSideReport(int mode);
    void QueueEffectSave();
    void QueueSideSave();
    // Saves the lighting `store` after the saves that wait (the file ends with this change) and
    // sends `mode` with `send`; when the save fails, the store goes back to `before` and nothing
    // is sent.
    template <class Store>
    SessionOutcome SaveAndSend(Store& store, const std::string& before,
                               bool (KeyboardCommands::*send)(int), int mode, const char* refused);
    // Saves `next` as the bindings and puts it in place, or leaves everything as it was when the
    // save fails; then lets go of what changed bindings hold and uploads the key table.
    SessionOutcome ApplyBindings(RecordStore::List next, bool everything);
    // For every held key whose binding is not the same in `after` (every held key when
    // `everything`): what its remap pressed is released and its release will be swallowed; a
    // macro whose binding changed stops. With keyMutex_ held.
    void LetGoOfChangedBindings(const RecordStore::List& before, const RecordStore::List& after,
                                bool everything);
    static std::filesystem::path ProfileFolderOf(const SessionStores& stores);
    void ReloadProfileStores();
    // Writes what waits on the worker and what the stores hold, before their files are copied.
    SessionOutcome SaveStoresForSwitch();
    // Puts a profile's bindings in force: what the bindings in force hold is let go, playback
    // stops and the key table is replaced.
    void PutBindingsInForce(const RecordStore::List& bindings);
    // Puts a profile's lighting and side light in the stores and queues their reports.
    void PutLightingInForce(const std::string& effects, const std::string& sides);
    // A profile key was pressed (on the filter's reader thread): the owner switches.
    void SwitchProfileByKey(const KeyRecord& record);
    // Runs `f` on the owner thread, with the observer if there is one then.
    void TellOwner(std::function<void(SessionObserver&)> f);
    void Tell(const std::function<void(SessionObserver&)>& f) {
        if (observer_ != nullptr)
            f(*observer_);
    }

    platform::Platform& platform_;
    VHidev& vhidev_;
    SessionStores stores_;
    OwnerQueue ownerQueue_;
    Options options_;
    SessionObserver* observer_ = nullptr;
    // Cleared when the session goes, so that work queued for the owner finds nothing to tell.
    std::shared_ptr<std::atomic<KeyboardSession*>> alive_;

    HidDevice keyboard_;
    VHidevSink sink_;
    FilterChannel filter_;
    MacroPlayer player_;
    RunableThread<0> delayedWork_;
    KeyboardCommands commands_;
    // Last: it is drained and joined first, while everything its jobs use still exists.
    CommandWorker worker_;

    int firmwareVersion_ = -1;
    bool keyWorkStarted_ = false;
    bool watchingDevices_ = false;
    mutable std::mutex pathMutex_;
    std::string keyboardPath_;

    ProfileSet profiles_;
    std::string profilesProblem_;
    std::string followUnavailable_;
    std::unique_ptr<platform::ForegroundWatcher> watcher_;
    // Switches of profile so far; the delayed start-up lighting is dropped after one.
    std::atomic<std::int32_t> profileSwitches_{0};
    platform::ForegroundApp lastApp_;

    // Keys the filter reported pressed and not yet released, and whether a binding handled the
    // press; and keys whose next release is swallowed. Guarded by keyMutex_, which OnFilterKey
    // holds for the whole of its work so a switch of bindings never falls between its steps.
    std::mutex keyMutex_;
    std::map<std::uint32_t, HeldKey> held_;
    std::set<std::uint32_t> swallow_;
};

}  // namespace keylume
