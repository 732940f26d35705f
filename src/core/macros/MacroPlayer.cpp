#include "core/macros/MacroPlayer.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "platform/ThreadTuning.h"

namespace keylume {

namespace {

// Every mode but the remap plays the key's macro (stop-only plays an empty one, which stops the
// macro that plays); a number that names no mode does nothing.
bool StartsAMacro(std::optional<PlayMode> mode) {
    return mode && *mode != PlayMode::Remap;
}

// These modes stop on keys that may have no binding, which the filter reports only on request.
bool StopsOnOtherKeys(std::optional<PlayMode> mode) {
    return mode == PlayMode::UntilOtherKey || mode == PlayMode::UntilAnyKey;
}

// These modes repeat the macro until a key stops it.
bool RepeatsUntilStopped(std::optional<PlayMode> mode) {
    return mode == PlayMode::WhileHeld || mode == PlayMode::Toggle ||
           mode == PlayMode::UntilOtherKey || mode == PlayMode::UntilAnyKey;
}

}  // namespace

MacroPlayer::MacroPlayer(KeySink& sink, RecordStore& records) : sink_(sink), records_(records) {
    worker_.SetRunCallback(this, &MacroPlayer::PlayBody);
    worker_.SetStartCallback(this, &MacroPlayer::OnWorkerStart);
    worker_.SetUserData(&currentRecord_, 0);
    worker_.SetName("playback");
}

MacroPlayer::~MacroPlayer() {
    StopWorker(false);
}

void MacroPlayer::Stop() {
    StopWorker(false);
}

void MacroPlayer::StopWorker(bool clearMode) {
    worker_.Stop();
    worker_.Lock();
    currentRecord_.code = 0;
    if (clearMode)
        currentRecord_.play = 0;  // names no play mode
    worker_.Unlock();
    SyncCapture();
}

void MacroPlayer::SyncCapture() {
    std::lock_guard lock(captureMutex_);
    worker_.Lock();
    const bool wanted = currentRecord_.code != 0 && StopsOnOtherKeys(currentRecord_.Mode());
    worker_.Unlock();
    if (wanted == captureHeld_)
        return;
    captureHeld_ = wanted;
    if (captureHook_)
        captureHook_(wanted);
}

bool MacroPlayer::IsPlaying() {
    worker_.Lock();
    const bool playing = currentRecord_.code != 0;
    worker_.Unlock();
    return playing;
}

void MacroPlayer::Start(const KeyRecord& record) {
    // The stopped macro's capture is handed on to the next one without a gap when both need it.
    worker_.Stop();
    worker_.Lock();
    currentRecord_ = record;
    worker_.Unlock();
    SyncCapture();
    worker_.Start(nullptr);
}

std::uint32_t MacroPlayer::PlayingCode() {
    worker_.Lock();
    const std::uint32_t code = currentRecord_.code;
    worker_.Unlock();
    return code;
}

std::int32_t MacroPlayer::OnFilterKey(std::uint16_t usagePage, std::uint16_t usage, bool pressed) {
    HandleKey(usagePage, usage, pressed);
    return 0;
}

MacroPlayer::KeyUse MacroPlayer::HandleKey(std::uint16_t usagePage, std::uint16_t usage,
                                           bool pressed, const RecordStore::List* list) {
    const std::uint32_t e = static_cast<std::uint32_t>(usagePage) << 16 | usage;

    // Stop rules of the playing macro. They apply only while one is active: after a macro has
    // ended its mode must not swallow the next key press.
    worker_.Lock();
    const std::uint32_t playingCode = currentRecord_.code;
    const std::optional<PlayMode> playingMode = currentRecord_.Mode();
    worker_.Unlock();
    if (playingCode != 0 && playingMode) {
        switch (*playingMode) {
            case PlayMode::WhileHeld:
                if (!pressed && e == playingCode) {
                    StopWorker(false);
                    return KeyUse::kStoppedMacro;
                }
                break;
            case PlayMode::Toggle:
                if (pressed && e == playingCode) {
                    StopWorker(false);
                    return KeyUse::kStoppedMacro;
                }
                break;
            case PlayMode::UntilOtherKey:
                // The stopping press does nothing else, bound or not.
                if (pressed) {
                    if (e != playingCode)
                        StopWorker(true);
                    return KeyUse::kStoppedMacro;
                }
                break;
            case PlayMode::UntilAnyKey:
                if (pressed) {
                    StopWorker(true);
                    return KeyUse::kStoppedMacro;
                }
                break;
            default:
                break;
        }
    }

    std::shared_ptr<const RecordStore::List> snapshot;
    if (list == nullptr) {
        snapshot = records_.Snapshot();
        list = snapshot.get();
    }
    KeyUse use = KeyUse::kNone;
    for (const KeyRecord& record : *list) {
        if (record.code != e)
            continue;
        use = KeyUse::kBinding;
        if (record.Mode() == PlayMode::Remap) {
            if (!record.items.empty()) {
                const std::uint32_t target = record.items.front().code;
                sink_.PressUsage(static_cast<std::uint16_t>(target >> 16),
                                 static_cast<std::uint16_t>(target & 0xFFFF), pressed);
            }
        } else if (StartsAMacro(record.Mode()) && pressed) {
            Start(record);
        }
    }
    return use;
}

std::int32_t MacroPlayer::OnWorkerStart(IEasyThread*, void*) {
    platform::LowerTimerSlackOfThisThread();
    return 0;
}

std::int32_t MacroPlayer::PlayBody(IEasyThread* thread, void*) {
    thread->Lock();
    const std::vector<MacroItem> items = currentRecord_.items;
    const std::uint32_t code = currentRecord_.code;
    const std::optional<PlayMode> mode = currentRecord_.Mode();
    const int repeat = currentRecord_.repeat;
    thread->Unlock();

    int passes = 0;
    if (mode == PlayMode::Count) {
        passes = repeat;
    } else if (RepeatsUntilStopped(mode)) {
        passes = -1;
    }
    // A macro without events would spin without ever waiting: it ends at once instead.
    if (code == 0 || passes == 0 || items.empty()) {
        if (code != 0) {
            thread->Lock();
            currentRecord_.code = 0;
            thread->Unlock();
            SyncCapture();
        }
        // Nothing plays until the next Start, which stops this worker first: sleep until then.
        thread->WaitStop(kWaitStopForever);
        return 0;
    }

    // A pass whose events all have no delay would repeat as fast as the processor allows, the
    // virtual keyboard flooded with packets: such a pass waits 1 ms before the next one, as the
    // worker pauses between runs.
    std::uint64_t passDelay = 0;
    for (const MacroItem& item : items)
        passDelay += item.delay;
    // Each event is due at the start time plus the delays before it, so late wake-ups do not add
    // up over a long or endless macro.
    auto due = std::chrono::steady_clock::now();
    for (bool first = true;; first = false) {
        if (passes != -1) {
            if (passes == 0)
                break;
            --passes;
        }
        if (thread->IsCancelled())
            break;
        if (!first && passDelay == 0) {
            due = std::max(due, std::chrono::steady_clock::now()) + std::chrono::milliseconds(1);
            worker_.WaitStopUntil(due);
        }
        for (const MacroItem& item : items) {
            if (thread->IsCancelled())
                break;
            sink_.PressUsage(7, static_cast<std::uint16_t>(item.code & 0xFF), item.state != 0);
            due += std::chrono::milliseconds(item.delay);
            worker_.WaitStopUntil(due);
        }
    }

    thread->Lock();
    currentRecord_.code = 0;
    thread->Unlock();
    // Whoever stopped the macro settles its capture (a macro started in its place may keep it).
    if (!thread->IsCancelled())
        SyncCapture();
    // Keys pressed by the macro are released even when it is stopped mid-delay.
    for (const MacroItem& item : items) {
        if (item.state != 0) {
            sink_.PressUsage(7, static_cast<std::uint16_t>(item.code & 0xFF), false);
        }
    }
    return 0;
}

}  // namespace keylume
