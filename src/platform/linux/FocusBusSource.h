#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <systemd/sd-bus.h>

#include "platform/ForegroundWatcherThread.h"
#include "platform/WakeFd.h"

namespace keylume::platform {

// Where the piece inside the compositor (a KWin script, a GNOME Shell extension) tells us which
// window came to the front: one object on the session bus, owned by the process that owns the
// keyboard, with one method, WindowActivated(s app_id, s window_class, s executable). Empty
// strings say "not known"; all three empty say that no window is in front.
inline constexpr const char* kFocusBusName = "org.keylume.Keylume1";
inline constexpr const char* kFocusObjectPath = "/org/keylume/Keylume1";
inline constexpr const char* kFocusInterface = "org.keylume.Keylume1.Focus";
inline constexpr const char* kFocusMethod = "WindowActivated";

// The longest name taken from a reporter, in bytes. Real app ids and classes are a few dozen;
// anything longer is refused rather than cut, so that a cut name never matches a rule by chance.
inline constexpr std::size_t kMaxReportedNameBytes = 255;

// Why a name sent to WindowActivated is refused, in words; empty when it is taken. Refused: more
// than kMaxReportedNameBytes, bytes that are not UTF-8, control characters (C0, DEL and C1).
std::string CheckReportedName(std::string_view name);

// The part of a desktop that runs inside its compositor and calls WindowActivated.
//
// Who calls it: the FocusBusSource, on the watcher's thread (Install at the start of Watch,
// Remove at its end), with the source's own bus connection.
class DesktopReporter {
  public:
    virtual ~DesktopReporter() = default;

    // "KDE" or "GNOME": the watcher's Kind.
    virtual std::string Kind() const = 0;
    // The well-known name of the compositor on the session bus ("org.kde.KWin",
    // "org.gnome.Shell"). Only its owner may call WindowActivated, and the watcher ends when it
    // goes away.
    virtual std::string Compositor() const = 0;
    // Puts the reporter in place (a KWin script is loaded and started; a Shell extension is
    // already there and notices our name by itself). Why not, in words: the watcher then ends.
    virtual std::optional<std::string> Install(sd_bus* bus) = 0;
    // Takes it away again, as far as it was put in place. Failures are not reported: the
    // compositor may already be gone.
    virtual void Remove(sd_bus* bus) = 0;
};

// The application in front as a compositor's reporter tells it over the session bus. The name
// kFocusBusName is taken without queueing and without letting anyone replace us, so only one
// process holds it; it is released when the watcher ends. The thread sleeps in poll on the bus
// connection (sd-bus's descriptor, events and time-out) and the wake-up descriptor.
class FocusBusSource final : public ForegroundSource {
  public:
    // Connects to the session bus ($DBUS_SESSION_BUS_ADDRESS) and takes the name. Null, with
    // `problem` in words, when there is no bus or another process holds the name.
    static std::unique_ptr<FocusBusSource> Connect(std::unique_ptr<DesktopReporter> reporter,
                                                   std::string& problem);
    ~FocusBusSource() override;

    std::string Kind() const override;
    std::optional<std::string> Watch(ForegroundReports& reports) override;
    void Wake() override { wake_.Signal(); }

  private:
    FocusBusSource(sd_bus* bus, std::unique_ptr<DesktopReporter> reporter);

    std::optional<std::string> Loop(ForegroundReports& reports);
    bool Prepare(std::string& problem);
    void Release();
    int OnWindowActivated(sd_bus_message* message, sd_bus_error* error);
    int OnCompositorOwner(sd_bus_message* message);

    static int WindowActivatedThunk(sd_bus_message* message, void* data, sd_bus_error* error);
    static int CompositorOwnerThunk(sd_bus_message* message, void* data, sd_bus_error* error);

    sd_bus* bus_;
    std::unique_ptr<DesktopReporter> reporter_;
    sd_bus_slot* object_ = nullptr;
    sd_bus_slot* ownerWatch_ = nullptr;
    std::string compositorOwner_;  // the compositor's unique name, empty while it has none
    bool compositorLeft_ = false;  // it had an owner and lost it
    bool installed_ = false;
    bool heard_ = false;                    // a report came since Watch began
    ForegroundReports* reports_ = nullptr;  // while Watch runs
    WakeFd wake_;
};

}  // namespace keylume::platform
