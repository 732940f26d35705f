#pragma once

#include <string>

#include "core/settings/ProfileSet.h"

namespace keylume {

// What a session tells whoever shows it. Every call comes on the session's owner thread, in the
// order things happened; none of them is made for a change the observer asked for itself through
// the panel operations (SelectEffect, StoreEffect, ...).
class SessionObserver {
  public:
    virtual ~SessionObserver() = default;

    // The keyboard left the bus and was closed. `restoring`: it left after a factory restore and
    // is expected back.
    virtual void OnKeyboardLeft(bool restoring) { (void)restoring; }
    // The keyboard came back: `opened` false when it could not be opened again (then no version
    // was read).
    virtual void OnKeyboardBack(bool opened) { (void)opened; }
    // A version was read (kFirmwareNotRead when the keyboard did not answer).
    virtual void OnFirmwareRead(int version) { (void)version; }
    // The lighting stores hold another selection or other values (a command, a restore).
    virtual void OnLightingChanged() {}
    // The bindings in force changed (a command, a restore).
    virtual void OnBindingsChanged() {}
    // The keyboard did not take a report the panel asked for (`what`: "lighting", "side light").
    virtual void OnCommandRefused(const std::string& what) { (void)what; }
    // Another profile is active: its lighting, side light and bindings are in the stores and in
    // force. `cause` says who asked (a switch by the application in front shows no notice).
    virtual void OnProfileSwitched(const std::string& name, ProfileSwitchCause cause) {
        (void)name;
        (void)cause;
    }
    // The list of profiles, their names or their application rules changed (a command, a key).
    virtual void OnProfilesChanged() {}
    // A file could not be saved after a change of the panel (`why`: the system's words). The
    // settings notices tell the user as well; this is for an owner that keeps its own log.
    virtual void OnSaveFailed(const std::string& file, const std::string& why) {
        (void)file;
        (void)why;
    }
};

}  // namespace keylume
