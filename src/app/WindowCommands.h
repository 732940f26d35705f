#pragma once

#include <string>

#include "core/channel/ChannelMessage.h"
#include "ctl/Ctl.h"

namespace keylume {

class CMainDlg;

// Carries out the commands keylumectl hands to the running window, on the window's own stores,
// keyboard and panels, so the window shows each change at once and stays the only writer of the
// settings files.
// Threads: the UI thread.
class WindowCommands : public ctl::WindowHost {
  public:
    explicit WindowCommands(CMainDlg& main) : main_(main) {}

    channel::Reply Handle(const channel::Request& request);

    std::string Busy() override;
    HidDevice& Keyboard() override;
    KeyboardCommands& Commands() override;
    bool ShowStoredEffect() override;
    bool ShowStoredSide() override;
    bool RestoreFactory() override;
    void BindingsChanged() override;

  private:
    CMainDlg& main_;
    bool running_ = false;
};

}  // namespace keylume
