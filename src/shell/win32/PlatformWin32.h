#pragma once

#include "platform/Platform.h"
#include "platform/win32/DeviceBroadcastsWin32.h"
#include "platform/win32/FilterDeviceWin32.h"
#include "platform/win32/HidBusWin32.h"
#include "platform/win32/ProcessWin32.h"

namespace keylume {

// The real devices on Windows: hid.dll and the device set-up interfaces for the keyboard, the
// configuration manager's interface list for the virtual keyboard, WM_DEVICECHANGE on a
// message-only window of the UI thread for arrivals and removals, the keyboard filter's control
// device, named mutexes, CreateProcessW for devcon.
// Threads: construct on the UI thread (the broadcast window belongs to it).
class WindowsPlatform final : public platform::Platform {
  public:
    platform::NamedLocks& Locks() override;
    platform::HidBus& Hid() override { return bus_; }
    platform::DeviceBroadcasts& Broadcasts() override { return broadcasts_; }
    platform::FilterDevice& Filter() override { return filter_; }
    platform::ProcessRunner& Processes() override { return processes_; }
    platform::ProgramFolder& Folder() override { return folder_; }
    platform::Clock& Time() override;

    // The virtual keyboard's driver interface is listed by the configuration manager, not by the
    // HID class enumeration.
    platform::HidBus& VirtualKeyboardBus() override { return virtualKeyboardBus_; }

  private:
    platform::win32::HidBusWin32 bus_;
    platform::win32::CmHidBusWin32 virtualKeyboardBus_;
    platform::win32::DeviceBroadcastsWin32 broadcasts_;
    platform::win32::FilterDeviceWin32 filter_;
    platform::win32::ProcessRunnerWin32 processes_;
    platform::win32::ProgramFolderWin32 folder_;
};

}  // namespace keylume
