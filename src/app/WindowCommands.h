#pragma once

#include <string>

#include "core/channel/ChannelMessage.h"

namespace keylume {

class CMainDlg;

// Carries out the commands keylumectl hands to the running window on the window's keyboard
// session, so the window shows each change at once (the session tells it) and stays the only
// writer of the settings files.
// Threads: the UI thread.
class WindowCommands {
  public:
    explicit WindowCommands(CMainDlg& main) : main_(main) {}

    channel::Reply Handle(const channel::Request& request);

  private:
    // Why the window cannot take a command just now, in words for the user; empty when it can.
    std::string Busy() const;

    CMainDlg& main_;
    bool running_ = false;
};

}  // namespace keylume
