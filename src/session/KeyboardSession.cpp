// The session's keyboard connection, its arrival and removal, the key work it starts and the
// lighting as the panel changes it. Bindings, commands and the factory restore are in
// SessionChanges.cpp.
#include "session/KeyboardSession.h"

#include "core/device/DeviceChange.h"
#include "core/device/HidEnumeration.h"
#include "session/SessionProblems.h"

namespace keylume {

namespace {

// Jobs of the command worker that a newer one of the same kind replaces while they wait.
enum MergeKey : CommandWorker::MergeKey {
    kEffectReport = 1,
    kSideReport = 2,
    kEffectSave = 3,
    kSideSave = 4,
};

}  // namespace

KeyboardSession::KeyboardSession(platform::Platform& platform, VHidev& vhidev, SessionStores stores,
                                 OwnerQueue ownerQueue)
    : KeyboardSession(platform, vhidev, stores, std::move(ownerQueue), Options{}) {}

KeyboardSession::KeyboardSession(platform::Platform& platform, VHidev& vhidev, SessionStores stores,
                                 OwnerQueue ownerQueue, Options options)
    : platform_(platform),
      vhidev_(vhidev),
      stores_(stores),
      ownerQueue_(std::move(ownerQueue)),
      options_(options),
      alive_(std::make_shared<std::atomic<KeyboardSession*>>(this)),
      keyboard_(platform.Locks(), platform.Hid()),
      sink_(vhidev),
      filter_(platform.Filter(), stores.records),
      player_(sink_, stores.records),
      delayedWork_(platform.Time()),
      commands_(keyboard_, platform.Time(), stores.ledEffects, stores.sideLights),
      profiles_(ProfileFolderOf(stores)) {
    OpenProfiles();
    player_.SetCaptureHook([this](bool everyKey) {
        if (everyKey) {
            filter_.BeginCapture(FilterChannel::CaptureReason::Playback);
        } else {
            filter_.EndCapture(FilterChannel::CaptureReason::Playback);
        }
    });
}

KeyboardSession::~KeyboardSession() {
    alive_->store(nullptr);
    if (watcher_)
        watcher_->Stop();
    if (watchingDevices_)
        platform_.Broadcasts().SetListener(nullptr);
    // Nothing the program typed stays held once the session is gone.
    vhidev_.ReleaseAll();
    delayedWork_.Stop();
    player_.Stop();
    filter_.StopListening();
    // The filter keeps withholding the bound keys until it is told the table is empty, and it can
    // only be told while its handles are open.
    filter_.ClearKeyTable();
    filter_.Close();
    filter_.RemoveListener(this, &KeyboardSession::OnFilterKey);
    // The last change asked for is sent and on disk before the keyboard is let go.
    worker_.Drain();
    keyboard_.Close();
}

void KeyboardSession::TellOwner(std::function<void(SessionObserver&)> f) {
    if (!ownerQueue_)
        return;
    ownerQueue_([alive = alive_, f = std::move(f)] {
        if (KeyboardSession* session = alive->load())
            session->Tell(f);
    });
}

void KeyboardSession::WatchDevices() {
    watchingDevices_ = true;
    platform_.Broadcasts().SetListener(
        [this](const platform::DeviceBroadcast& b) { OnDeviceBroadcast(b); });
}

KeyboardSession::OpenResult KeyboardSession::OpenKeyboard() {
    const AppConfig& config = stores_.config;
    const std::vector<std::int32_t> products = config.ProductIds();
    {
        auto held = keyboard_.Locks().Acquire("HidDevice::Open");
        const auto found = EnumerateHidInterfaces(platform_.Hid(), config.vid, products,
                                                  config.usbInterface, config.subdevice);
        if (!found.empty() && keyboard_.Open(found.front().path) != 0) {
            SetKeyboardPath(found.front().path);
            return OpenResult::kOpened;
        }
    }
    // Any interface of the keyboard, whether or not it may be opened.
    return FindHidInterfaces(platform_.Hid(), config.vid, products, -1, -1).empty()
               ? OpenResult::kAbsent
               : OpenResult::kNotAccessible;
}

std::string KeyboardSession::KeyboardPath() const {
    std::lock_guard lock(pathMutex_);
    return keyboard_.IsOpen() ? keyboardPath_ : std::string();
}

void KeyboardSession::SetKeyboardPath(std::string path) {
    std::lock_guard lock(pathMutex_);
    keyboardPath_ = std::move(path);
}

int KeyboardSession::ReadFirmwareVersion() {
    int version = kFirmwareNotRead;
    worker_.RunSync([&] { version = commands_.ReadFirmwareVersion(); });
    if (version != kFirmwareNotRead)
        firmwareVersion_ = version;
    return version;
}

bool KeyboardSession::ReopenAndReadFirmware() {
    keyboard_.Close();
    firmwareVersion_ = -1;
    if (OpenKeyboard() != OpenResult::kOpened)
        return false;
    ReadFirmwareVersion();
    return true;
}

void KeyboardSession::ResetPacing() {
    worker_.RunSync([&] { commands_.ResetPacing(); });
}

void KeyboardSession::StartKeyWork() {
    // The stored effect is sent once the keyboard has settled after connecting; the effect is the
    // one selected now, its settings are read when it is sent.
    auto startup = std::make_unique<ThreadRunable<KeyboardSession>>(
        this, &KeyboardSession::SendStartupLighting);
    startup->interval = static_cast<std::uint32_t>(options_.startupLightingDelay.count());
    startup->repeat = 1;
    startup->arg1 = profileSwitches_.load();
    startup->arg2 = stores_.ledEffects.Sel();
    delayedWork_.Post(std::move(startup), false);
    delayedWork_.Start(this);

    filter_.AddListener(this, &KeyboardSession::OnFilterKey);
    filter_.Open();
    filter_.StartListening();
    filter_.UploadKeyTable();
    keyWorkStarted_ = true;
}

std::int32_t KeyboardSession::SendStartupLighting(std::int32_t switches, std::int32_t effect,
                                                  std::uint8_t*, std::int32_t) {
    // A profile switched since start-up has sent its own lighting: the keyboard keeps that one.
    if (switches != profileSwitches_.load())
        return 1;
    // In turn with every other command, so it never falls between a paced report and its pause.
    worker_.Post([this, effect] { commands_.SendLedEffectRaw(effect); });
    return 1;
}

void KeyboardSession::OnDeviceBroadcast(const platform::DeviceBroadcast& broadcast) {
    const AppConfig& config = stores_.config;
    const DeviceChange change =
        DecideDeviceChange(broadcast.eventCode, broadcast.deviceType, broadcast.path, config.vid,
                           config.pid, config.usbInterface, config.subdevice);
    bool cameBack = false;
    switch (change) {
        case DeviceChange::Ignored:
        case DeviceChange::OtherRemoved:
            return;
        case DeviceChange::KeyboardRemoved:
            keyboard_.Close();
            firmwareVersion_ = -1;
            Tell([&](SessionObserver& o) { o.OnKeyboardLeft(restoring); });
            return;
        case DeviceChange::KeyboardArrived:
            if (keyboard_.Open(broadcast.path) == 0) {
                firmwareVersion_ = -1;
                Tell([](SessionObserver& o) { o.OnKeyboardBack(false); });
            } else {
                SetKeyboardPath(broadcast.path);
                const int version = ReadFirmwareVersion();
                Tell([&](SessionObserver& o) { o.OnFirmwareRead(version); });
                ResetPacing();
                // A keyboard that was away (unplugged, or the computer slept) gets the active
                // profile's lighting and key table again; after a factory restore it keeps its
                // own.
                cameBack = !restoring;
                if (cameBack) {
                    QueueEffectReport(stores_.ledEffects.Sel());
                    QueueSideReport(stores_.sideLights.Sel());
                }
                Tell([](SessionObserver& o) { o.OnKeyboardBack(true); });
                restoring = false;
            }
            break;
        case DeviceChange::OtherArrived:
            break;
    }
    // Any HID arrival may be a keyboard the filter has to sit in front of.
    if (keyWorkStarted_) {
        filter_.Open();
        if (cameBack)
            filter_.UploadKeyTable();
    }
}

void KeyboardSession::QueueEffectReport(int effect) {
    worker_.Post(
        [this, effect] {
            if (!commands_.SendLedEffect(effect) && effect >= 0 && effect < kLedEffectCount)
                TellOwner([](SessionObserver& o) { o.OnCommandRefused("lighting"); });
        },
        kEffectReport);
}

void KeyboardSession::QueueSideReport(int mode) {
    worker_.Post(
        [this, mode] {
            if (!commands_.SendSideLight(mode) && mode >= 0 && mode < kSideLightModeCount)
                TellOwner([](SessionObserver& o) { o.OnCommandRefused("side light"); });
        },
        kSideReport);
}

void KeyboardSession::QueueEffectSave() {
    worker_.Post(
        [this] {
            platform::WriteError error;
            if (!stores_.ledEffects.Save(&error)) {
                const std::string file = FileText(stores_.ledEffects.Path());
                TellOwner([file, error](SessionObserver& o) { o.OnSaveFailed(file, error.text); });
            }
        },
        kEffectSave);
}

void KeyboardSession::QueueSideSave() {
    worker_.Post(
        [this] {
            platform::WriteError error;
            if (!stores_.sideLights.Save(&error)) {
                const std::string file = FileText(stores_.sideLights.Path());
                TellOwner([file, error](SessionObserver& o) { o.OnSaveFailed(file, error.text); });
            }
        },
        kSideSave);
}

void KeyboardSession::SelectEffect(int effect) {
    stores_.ledEffects.Select(effect);
    QueueEffectSave();
    QueueEffectReport(effect);
}

void KeyboardSession::StoreEffect(int effect, std::optional<LedEffectItem> item) {
    stores_.ledEffects.Select(effect);
    if (item && effect >= 0)
        stores_.ledEffects.SetItem(effect, *item);
    QueueEffectSave();
    QueueEffectReport(effect);
}

void KeyboardSession::SelectSideLight(int mode) {
    stores_.sideLights.Select(mode);
    QueueSideSave();
    QueueSideReport(mode);
}

void KeyboardSession::StoreSideLight(int mode, std::optional<int> level) {
    stores_.sideLights.Select(mode);
    if (auto item = stores_.sideLights.Item(mode); item && mode >= 0 && level) {
        item->SetLevel(*level);
        stores_.sideLights.SetItem(mode, *item);
    }
    QueueSideSave();
    QueueSideReport(mode);
}

void KeyboardSession::SendStoredState() {
    QueueEffectReport(stores_.ledEffects.Sel());
    QueueSideReport(stores_.sideLights.Sel());
    if (keyWorkStarted_)
        filter_.UploadKeyTable();
}

void KeyboardSession::LetGoOfKeys() {
    player_.Stop();
    vhidev_.ReleaseAll();
}

}  // namespace keylume
