/*
 * Emulates the built-in keyboard as three interfaces on a SimHidBus that share one Core; the
 * keyboard object holds the Core and a comeback thread. Command reports go from a port through
 * KeyboardInterface to Core, which checks them and updates the lighting state under Core::mutex.
 * It tells the change listener only after releasing that lock. A completed factory-restore write
 * resets the state, unplugs, and sets comebackAt, and the comeback thread plugs again once that
 * time passes. plugMutex serialises plugging; when both locks are needed, plugMutex is taken
 * before mutex, which is why the comeback thread drops mutex before calling Plug.
 */
#include "platform/sim/SimKeyboard.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/ThreadTuning.h"
#include "platform/Trace.h"
#include "platform/sim/SimHidBus.h"

namespace keylume::platform {

namespace {

// Every command report starts with this ID and is this long.
constexpr std::uint8_t kReportId = 0x07;
constexpr std::size_t kReportLength = 8;

enum class Collection { Keys, Media, Commands };

}  // namespace

// Everything the interfaces and the keyboard share. The interfaces stay on the bus's lists and in
// open handles after the keyboard object is gone, so they hold this, not the keyboard.
struct SimKeyboard::Core {
    // The firmware version in the options is copied into the fields below by the keyboard's
    // constructor, so the setters can change it later.
    explicit Core(SimHidBus& b, const Options& o) : bus(b), options(o) {}

    SimHidBus& bus;
    const Options options;

    // Serialises plugging and unplugging, which attach or detach three interfaces in a row.
    std::mutex plugMutex;
    bool plugged = false;
    bool retired = false;  // the keyboard object is gone: no more plugging
    std::vector<std::shared_ptr<SimHidInterface>> interfaces;
    SimChangeListener changes;

    mutable std::mutex mutex;  // everything below
    std::condition_variable changed;
    SimKeyboardState state;
    std::uint8_t firmwareMajor = 1;
    std::uint8_t firmwareMinor = 0;
    // When set, the firmware query gets these 8 bytes instead of the version answer.
    std::optional<std::array<std::uint8_t, 8>> firmwareAnswer;
    bool failTransfers = false;
    bool stallWrites = false;
    // comebackAt is when the comeback thread plugs again. comingBack is true while it plugs
    // without the lock, so WaitForComeback cannot return between clearing comebackAt and the
    // interfaces arriving.
    std::optional<std::chrono::steady_clock::time_point> comebackAt;
    bool comingBack = false;
    bool stopping = false;

    // Returns false when already plugged or once the keyboard object is retired. The listener is
    // told after plugMutex is released.
    bool Plug() {
        {
            std::lock_guard plug(plugMutex);
            if (plugged || retired)
                return false;
            plugged = true;
            Trace::Write("sim", "plug");
            for (const auto& iface : interfaces)
                bus.Attach(iface);
        }
        changes.Notify();
        return true;
    }

    bool Unplug() {
        {
            std::lock_guard plug(plugMutex);
            {
                std::lock_guard lock(mutex);
                // A scheduled comeback is dropped even when nothing is plugged. The notify makes
                // the comeback thread and WaitForComeback look again.
                comebackAt.reset();
            }
            changed.notify_all();
            if (!plugged)
                return false;
            plugged = false;
            Trace::Write("sim", "unplug");
            for (const auto& iface : interfaces)
                bus.Detach(iface->Path());
        }
        changes.Notify();
        return true;
    }

    // The keyboard forgets its lighting, drops off the bus and re-enumerates a little later.
    void FactoryRestore() {
        {
            std::lock_guard lock(mutex);
            // The restore count survives the reset: with 2 restores the state returns to the
            // defaults (effect 20, brightness 5, side level 4) with restores 3.
            const int restores = state.restores + 1;
            state = SimKeyboardState{};
            state.restores = restores;
        }
        Unplug();
        {
            std::lock_guard lock(mutex);
            // Scheduled only after Unplug, since Unplug clears comebackAt and would drop an
            // earlier schedule.
            comebackAt = std::chrono::steady_clock::now() + options.restoreDelay;
        }
        changed.notify_all();
        changes.Notify();
    }

    bool SetFeature(std::span<const std::uint8_t> r) {
        bool lighting = false;
        {
            std::lock_guard lock(mutex);
            // Only an 8-byte report with ID 7 is taken, and none is taken while transfers are set
            // to fail.
            if (failTransfers || r.size() != kReportLength || r[0] != kReportId)
                return false;
            // Only commands with bytes 1 and 2 both 0xFF change lighting. Byte 3 up to 0x14 sets
            // the effect from bytes 3 to 7. Byte 3 of 0x20 splits byte 6 into nibbles: 0x35 gives
            // sideMode 5 and sideLevel 3.
            if (r[1] == 0xFF && r[2] == 0xFF) {
                if (r[3] <= 0x14) {
                    state.effect = r[3];
                    state.brightness = r[4];
                    state.speed = r[5];
                    state.direction = r[6];
                    state.effectByte7 = r[7];
                    lighting = true;
                } else if (r[3] == 0x20) {
                    state.sideMode = r[6] & 0x0F;
                    state.sideLevel = r[6] >> 4;
                    lighting = true;
                }
            }
            // Other commands (the firmware query among them) are taken and change nothing here.
        }
        // The listener runs after the mutex is released, and only when lighting changed.
        if (lighting)
            changes.Notify();
        return true;
    }

    bool GetFeature(std::span<std::uint8_t> r) {
        std::lock_guard lock(mutex);
        // The buffer may be longer than 8 bytes; only its first 8 bytes are overwritten. Its byte
        // 0 must already carry the report ID.
        if (failTransfers || r.size() < kReportLength || r[0] != kReportId)
            return false;
        // With version 1.0 the answer is 07 01 00 00 00 00 00 00.
        std::array<std::uint8_t, 8> answer{kReportId, firmwareMajor, firmwareMinor, 0, 0, 0, 0, 0};
        if (firmwareAnswer)
            answer = *firmwareAnswer;
        std::copy(answer.begin(), answer.end(), r.begin());
        return true;
    }

    int Write(std::span<const std::uint8_t> r) {
        std::lock_guard lock(mutex);
        // Output reports of any length with ID 7 are taken whole unless writes are set to stall.
        if (failTransfers || r.empty() || r[0] != kReportId)
            return 0;
        if (stallWrites)
            return SimHidInterface::kWriteNeverCompletes;
        return static_cast<int>(r.size());
    }
};

namespace {

class KeyboardInterface final : public SimHidInterface {
  public:
    KeyboardInterface(Collection collection, std::shared_ptr<SimKeyboard::Core> core)
        : collection_(collection), core_(std::move(core)) {}

    std::string Path() const override {
        switch (collection_) {
            case Collection::Keys:
                return SimKeyboard::kKeysPath;
            case Collection::Media:
                return SimKeyboard::kMediaPath;
            case Collection::Commands:
                break;
        }
        return SimKeyboard::kCommandPath;
    }

    HidAttributes Attributes() const override {
        // Every collection reports the same vendor, product and version.
        return HidAttributes{SimKeyboard::kVendorId, SimKeyboard::kProductId, 0x0100};
    }

    HidCaps Caps() const override {
        switch (collection_) {
            case Collection::Keys:
                return HidCaps{0x06, 0x01, 9, 2, 0};
            case Collection::Media:
                return HidCaps{0x01, 0x0C, 3, 0, 0};
            case Collection::Commands:
                break;
        }
        return HidCaps{0x01, 0xFF1C, 8, 8, 8};
    }

    // The system keeps the keyboard collection to itself.
    bool AcceptsOpen(std::uint32_t access, std::uint32_t) const override {
        // The keys collection opens only with no access rights requested; the other collections
        // open with any rights.
        return collection_ != Collection::Keys || access == 0;
    }

    bool OnSetFeature(std::span<const std::uint8_t> report) override {
        // Only the command collection answers feature and output reports; on the keys and media
        // collections they fail.
        return collection_ == Collection::Commands && core_->SetFeature(report);
    }
    bool OnGetFeature(std::span<std::uint8_t> report) override {
        return collection_ == Collection::Commands && core_->GetFeature(report);
    }
    int OnWrite(std::span<const std::uint8_t> report) override {
        return collection_ == Collection::Commands ? core_->Write(report) : 0;
    }

    void AfterWrite(std::span<const std::uint8_t> report, int result) override {
        // Only a completed 8-byte write on the command collection counts, so a stalled write
        // (result 0) restores nothing. This runs without the bus lock, which lets FactoryRestore
        // detach from the bus.
        if (collection_ != Collection::Commands || result != static_cast<int>(kReportLength))
            return;
        if (report[1] == 0xF0 && report[2] == 0xAA)
            core_->FactoryRestore();
    }

    bool TracesExchanges() const override { return true; }

  private:
    const Collection collection_;
    const std::shared_ptr<SimKeyboard::Core> core_;
};

}  // namespace

SimKeyboard::SimKeyboard(SimHidBus& bus) : SimKeyboard(bus, Options{}) {}

SimKeyboard::SimKeyboard(SimHidBus& bus, Options options)
    : bus_(bus), core_(std::make_shared<Core>(bus, options)) {
    core_->firmwareMajor = options.firmwareMajor;
    core_->firmwareMinor = options.firmwareMinor;
    for (const auto c : {Collection::Keys, Collection::Media, Collection::Commands})
        core_->interfaces.push_back(std::make_shared<KeyboardInterface>(c, core_));
    // No trace line and no change notice are made here, but the bus still queues arrival
    // broadcasts.
    if (options.plugged) {
        // Present from the start, as a keyboard that was there before the program: no trace line.
        std::lock_guard plug(core_->plugMutex);
        core_->plugged = true;
        for (const auto& iface : core_->interfaces)
            bus_.Attach(iface);
    }
    // The thread starts last, after the interfaces and the initial plug are in place.
    comeback_ = std::thread([this] { ComebackMain(); });
}

SimKeyboard::~SimKeyboard() {
    {
        // The comeback thread is stopped and joined first, so no comeback plug can run during
        // teardown.
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
    }
    core_->changed.notify_all();
    comeback_.join();
    std::lock_guard plug(core_->plugMutex);
    // Once retired, Core::Plug refuses. Open handles can still reach the core, but no longer bring
    // the interfaces back.
    core_->retired = true;
    if (core_->plugged) {
        for (const auto& iface : core_->interfaces)
            bus_.Detach(iface->Path());
        core_->plugged = false;
    }
    // The interfaces hold the core; the core must not hold them back.
    core_->interfaces.clear();
}

bool SimKeyboard::Plug() {
    return core_->Plug();
}
bool SimKeyboard::Unplug() {
    return core_->Unplug();
}

bool SimKeyboard::IsPlugged() const {
    // Read under plugMutex, the lock that guards `plugged`.
    std::lock_guard plug(core_->plugMutex);
    return core_->plugged;
}

SimKeyboardState SimKeyboard::State() const {
    std::lock_guard lock(core_->mutex);
    return core_->state;
}

void SimKeyboard::SetFirmwareVersion(std::uint8_t major, std::uint8_t minor) {
    std::lock_guard lock(core_->mutex);
    core_->firmwareMajor = major;
    core_->firmwareMinor = minor;
}

void SimKeyboard::SetFirmwareAnswer(std::optional<std::array<std::uint8_t, 8>> answer) {
    std::lock_guard lock(core_->mutex);
    core_->firmwareAnswer = answer;
}

void SimKeyboard::SetFailTransfers(bool fail) {
    std::lock_guard lock(core_->mutex);
    core_->failTransfers = fail;
}

void SimKeyboard::SetStallWrites(bool stall) {
    std::lock_guard lock(core_->mutex);
    core_->stallWrites = stall;
}

void SimKeyboard::SetChangeListener(SimChangeListener::Listener listener) {
    core_->changes.Set(std::move(listener));
}

bool SimKeyboard::WaitForComeback(std::chrono::milliseconds timeout) {
    std::unique_lock lock(core_->mutex);
    // Returns true at once when no comeback is scheduled or in progress.
    return core_->changed.wait_for(
        lock, timeout, [&] { return !core_->comebackAt.has_value() && !core_->comingBack; });
}

void SimKeyboard::ComebackMain() {
    NameThisThread("sim-comeback");
    std::unique_lock lock(core_->mutex);
    // Every wake-up re-checks from the top, because Unplug may cancel the comeback and another
    // restore may move it.
    while (!core_->stopping) {
        if (!core_->comebackAt) {
            core_->changed.wait(lock);
            continue;
        }
        const auto at = *core_->comebackAt;
        if (std::chrono::steady_clock::now() < at) {
            core_->changed.wait_until(lock, at);
            continue;
        }
        core_->comebackAt.reset();
        core_->comingBack = true;
        // The mutex is released because Plug takes plugMutex, and elsewhere plugMutex is taken
        // before mutex.
        lock.unlock();
        core_->Plug();
        lock.lock();
        core_->comingBack = false;
        // Wakes WaitForComeback now that comingBack is false.
        core_->changed.notify_all();
    }
}

}  // namespace keylume::platform
