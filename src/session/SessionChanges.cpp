// The session's bindings and the changes commands ask of it: each is saved first and applied only
// when the save worked, so a full disk leaves the store, the keyboard and the key table as they
// were; and a binding that goes while its key is held lets go of what it pressed.
#include <thread>
#include <vector>

#include "session/KeyboardSession.h"
#include "session/SessionProblems.h"

namespace keylume {

namespace {

// This suffix is appended to every save failure text below, because every failed save leaves
// things as they were.
constexpr char kNothingChanged[] = "; nothing was changed";

// The records bound to `code` in `list`, in list order.
std::vector<const KeyRecord*> RecordsOf(const RecordStore::List& list, std::uint32_t code) {
    // The results point into `list`, so they are only valid while that list lives.
    std::vector<const KeyRecord*> found;
    for (const KeyRecord& record : list) {
        if (record.code == code)
            found.push_back(&record);
    }
    return found;
}

// Whether `code` does the same in both lists.
bool SameBinding(const RecordStore::List& a, const RecordStore::List& b, std::uint32_t code) {
    const auto left = RecordsOf(a, code);
    const auto right = RecordsOf(b, code);
    // Two lists agree on a code when they hold the same number of records for it and those records
    // are equal pairwise in list order. A code that neither list binds counts as the same.
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (!(*left[i] == *right[i]))
            return false;
    }
    return true;
}

}  // namespace

std::int32_t KeyboardSession::OnFilterKey(std::uint16_t usagePage, std::uint16_t usageId,
                                          bool pressed) {
    // The usage page goes in the high 16 bits and the usage id in the low 16 bits; for example,
    // page 0x0007 with id 0x0004 gives 0x00070004.
    const std::uint32_t code = static_cast<std::uint32_t>(usagePage) << 16 | usageId;
    std::lock_guard keys(keyMutex_);
    if (!pressed) {
        // The binding that handled the press has gone, and what it pressed was let go then.
        if (swallow_.erase(code) != 0)
            return 0;
        const auto it = held_.find(code);
        const bool handled = it != held_.end() && it->second.handled;
        if (it != held_.end())
            held_.erase(it);
        // A release whose press no binding handled has nothing to undo.
        if (handled)
            player_.HandleKey(usagePage, usageId, false);
        return 0;
    }
    // The snapshot in force at the press is kept with the held key, so a later change can tell
    // what the press did.
    auto list = stores_.records.Snapshot();
    const MacroPlayer::KeyUse use = player_.HandleKey(usagePage, usageId, true, list.get());
    // A new press clears any swallow left over from an earlier press of the same key.
    swallow_.erase(code);
    // The profile switch fires only on a first press: a repeat finds the code already in held_.
    // The switch itself is queued to the owner, so it does not run while keyMutex_ is held.
    if (use == MacroPlayer::KeyUse::kBinding && !held_.contains(code)) {
        for (const KeyRecord& record : *list) {
            if (record.code == code && record.SwitchesProfile()) {
                SwitchProfileByKey(record);
                break;
            }
        }
    }
    held_[code] = HeldKey{use == MacroPlayer::KeyUse::kBinding, std::move(list)};
    return 0;
}

// Every caller in these files holds keyMutex_ while calling this, because it edits held_ and
// swallow_.
void KeyboardSession::LetGoOfChangedBindings(const RecordStore::List& before,
                                             const RecordStore::List& after, bool everything) {
    for (auto it = held_.begin(); it != held_.end();) {
        const std::uint32_t code = it->first;
        // Keys that no binding handled are kept. Unless everything is set, a key whose binding is
        // unchanged is also kept.
        if (!it->second.handled || (!everything && SameBinding(*it->second.list, after, code))) {
            ++it;
            continue;
        }
        for (const KeyRecord* record : RecordsOf(*it->second.list, code)) {
            // For a Remap binding, the first item's usage is released; for example, target
            // 0x00070005 releases page 0x0007, id 0x0005.
            if (record->Mode() == PlayMode::Remap && !record->items.empty()) {
                const std::uint32_t target = record->items.front().code;
                sink_.PressUsage(static_cast<std::uint16_t>(target >> 16),
                                 static_cast<std::uint16_t>(target & 0xFFFF), false);
            }
        }
        // Marking the code as swallowed makes its eventual release return early instead of
        // reaching the player.
        swallow_.insert(code);
        it = held_.erase(it);
    }
    // A PlayingCode of 0 means nothing is playing.
    const std::uint32_t playing = player_.PlayingCode();
    if (playing != 0 && (everything || !SameBinding(before, after, playing)))
        player_.Stop();
    if (everything)
        vhidev_.ReleaseAll();
}

SessionOutcome KeyboardSession::ApplyBindings(RecordStore::List next, bool everything) {
    {
        // Held across the switch, so the reader thread sees either the old bindings with their
        // keys or the new ones, never a key pressed under one and let go under the other.
        std::lock_guard keys(keyMutex_);
        const auto before = stores_.records.Snapshot();
        stores_.records.Replace(std::move(next));
        platform::WriteError error;
        if (!stores_.records.Save(&error)) {
            // Memory is put back to match the file before returning, so the store, the key table
            // and the held keys stay on the old bindings.
            stores_.records.Replace(*before);
            return SessionOutcome::Failed(SaveProblemText(stores_.records.Path(), error) +
                                          kNothingChanged);
        }
        LetGoOfChangedBindings(*before, *stores_.records.Snapshot(), everything);
    }
    // The key table is uploaded outside the lock, and only once key work has started.
    if (keyWorkStarted_)
        filter_.UploadKeyTable();
    return {};
}

SessionOutcome KeyboardSession::Bind(const KeyRecord& record) {
    // Only the first record with the same code is replaced; if none matches, the record is
    // appended.
    RecordStore::List next = *stores_.records.Snapshot();
    bool replaced = false;
    for (KeyRecord& existing : next) {
        if (existing.code == record.code) {
            existing = record;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        next.push_back(record);
    SessionOutcome outcome = ApplyBindings(std::move(next), false);
    if (outcome.done)
        Tell([](SessionObserver& o) { o.OnBindingsChanged(); });
    return outcome;
}

SessionOutcome KeyboardSession::Unbind(std::uint32_t code) {
    RecordStore::List next = *stores_.records.Snapshot();
    // Only the first match is removed. With no match, the unchanged list is still saved and
    // applied.
    for (auto it = next.begin(); it != next.end(); ++it) {
        if (it->code == code) {
            next.erase(it);
            break;
        }
    }
    SessionOutcome outcome = ApplyBindings(std::move(next), false);
    if (outcome.done)
        Tell([](SessionObserver& o) { o.OnBindingsChanged(); });
    return outcome;
}

SessionOutcome KeyboardSession::ReplaceBindings(const RecordStore::List& records) {
    SessionOutcome outcome = ApplyBindings(records, false);
    if (outcome.done)
        Tell([](SessionObserver& o) { o.OnBindingsChanged(); });
    return outcome;
}

SessionOutcome KeyboardSession::SaveMacros() {
    platform::WriteError error;
    if (stores_.macros.Save(&error))
        return {};
    return SessionOutcome::Failed(SaveProblemText(stores_.macros.Path(), error) + kNothingChanged);
}

// The store is saved on the worker, so the write is ordered after lighting writes already queued.
// A failed save reloads the store from `before`. A refused send still leaves the saved change in
// place, and observers have already been told.
template <class Store>
SessionOutcome KeyboardSession::SaveAndSend(Store& store, const std::string& before,
                                            bool (KeyboardCommands::*send)(int), int mode,
                                            const char* refused) {
    bool saved = false;
    platform::WriteError error;
    worker_.RunSync([&] { saved = store.Save(&error); });
    if (!saved) {
        store.LoadFromText(before);
        return SessionOutcome::Failed(SaveProblemText(store.Path(), error) + kNothingChanged);
    }
    Tell([](SessionObserver& o) { o.OnLightingChanged(); });
    bool sent = false;
    worker_.RunSync([&] { sent = (commands_.*send)(mode); });
    if (!sent)
        return SessionOutcome::Failed(refused);
    return {};
}

SessionOutcome KeyboardSession::SetEffect(int effect, const EffectChange& change) {
    LedEffectStore& store = stores_.ledEffects;
    // The text is captured before Select, so a failed save also undoes the selection.
    const std::string before = store.ToXml();
    store.Select(effect);
    if (const auto item = store.Item(effect))
        store.SetItem(effect, ApplyEffectChange(effect, *item, change));
    return SaveAndSend(store, before, &KeyboardCommands::SendLedEffect, effect,
                       "the keyboard did not take the lighting command");
}

SessionOutcome KeyboardSession::SetSideLight(int mode, std::optional<int> level) {
    SideLightStore& store = stores_.sideLights;
    const std::string before = store.ToXml();
    store.Select(mode);
    // The level is applied only when one is given and the mode has an item; the mode is selected
    // either way.
    if (auto item = store.Item(mode); item && level) {
        item->SetLevel(*level);
        store.SetItem(mode, *item);
    }
    return SaveAndSend(store, before, &KeyboardCommands::SendSideLight, mode,
                       "the keyboard did not take the side-light command");
}

SessionOutcome KeyboardSession::RestoreFactory(bool waitForKeyboard) {
    LedEffectStore& effects = stores_.ledEffects;
    SideLightStore& sides = stores_.sideLights;
    RecordStore& records = stores_.records;
    const int effectBefore = effects.Sel();
    const int sideBefore = sides.Sel();
    const std::string effectsBefore = effects.ToXml();
    const std::string sidesBefore = sides.ToXml();
    const auto recordsBefore = records.Snapshot();

    // The keyboard leaves the bus once it has restored itself; the session waits for it.
    restoring = true;
    std::string problem;
    {
        std::lock_guard keys(keyMutex_);
        records.Replace({});
        effects.ResetValues();
        sides.ResetValues();
        platform::WriteError error;
        // The three stores are saved in order: bindings, then effects, then side lights. Each
        // later save runs only when the earlier ones worked.
        bool recordsSaved = records.Save(&error);
        bool effectsSaved = false;
        bool sidesSaved = false;
        if (recordsSaved) {
            worker_.RunSync([&] {
                effectsSaved = effects.Save(&error);
                sidesSaved = effectsSaved && sides.Save(&error);
            });
        }
        if (!recordsSaved || !effectsSaved || !sidesSaved) {
            // The path reported is the first file that failed to save.
            const std::filesystem::path failed = !recordsSaved   ? records.Path()
                                                 : !effectsSaved ? effects.Path()
                                                                 : sides.Path();
            problem = SaveProblemText(failed, error) + kNothingChanged;
            // Nothing of the restore stays: memory as it was, and the files already written
            // written back.
            records.Replace(*recordsBefore);
            effects.LoadFromText(effectsBefore);
            sides.LoadFromText(sidesBefore);
            // Files already overwritten with the reset values are written back from the restored
            // memory; the results of these saves are not checked.
            if (recordsSaved)
                records.Save();
            if (effectsSaved)
                worker_.RunSync([&] { effects.Save(); });
        } else {
            // Every handled key is let go because the new binding list is empty.
            LetGoOfChangedBindings(*recordsBefore, {}, true);
        }
    }
    if (!problem.empty()) {
        // The flag is cleared only on failure; on success it stays set.
        restoring = false;
        return SessionOutcome::Failed(problem);
    }
    stores_.macros.ResetChoices();
    player_.Stop();
    if (keyWorkStarted_)
        filter_.UploadKeyTable();
    Tell([](SessionObserver& o) {
        o.OnBindingsChanged();
        o.OnLightingChanged();
    });

    // The reset selections are sent as the panel sends a new selection, then the keyboard's own
    // restore.
    const int effect = effects.Sel();
    const int side = sides.Sel();
    // The outcome lives in shared storage so the posted job can still write to it after this call
    // returns without waiting.
    auto restore = std::make_shared<SessionOutcome>();
    worker_.Post([this, restore, effect, side, effectBefore, sideBefore] {
        platform_.Time().SleepFor(options_.restoreSettle);
        bool sent = true;
        // Only selections that differ from the ones before the restore are sent. A nonzero return
        // from SendFactoryRestore counts as taken.
        if (side != sideBefore)
            sent = commands_.SendSideLight(side) && sent;
        if (effect != effectBefore)
            sent = commands_.SendLedEffect(effect) && sent;
        const bool restored = commands_.SendFactoryRestore() != 0;
        if (!sent || !restored) {
            *restore = SessionOutcome::Failed("the keyboard did not take the factory restore");
            TellOwner([](SessionObserver& o) { o.OnCommandRefused("factory restore"); });
        }
    });
    if (!waitForKeyboard)
        return {};
    // Draining waits for the posted job, so *restore holds its result when it is read.
    worker_.Drain();
    return *restore;
}

}  // namespace keylume
