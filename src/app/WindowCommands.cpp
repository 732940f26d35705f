#include "app/WindowCommands.h"

#include "core/settings/DataFolder.h"
#include "mainwnd/CMainDlg.h"
#include "platform/Trace.h"
#include "session/CommandRunner.h"

namespace keylume {

channel::Reply WindowCommands::Handle(const channel::Request& request) {
    std::string line = "keylumectl:";
    for (const std::string& a : request.args)
        line += " " + a;
    platform::Trace::Write("app", line);
    // A message box shown by a command runs the event loop, and another client may come in then;
    // it waits for its turn by being told to try again.
    if (running_)
        return channel::Reply{1, "",
                              "keylumectl: the Keylume window is busy with another "
                              "command; try again\n",
                              std::nullopt};
    running_ = true;
    channel::Reply reply = commands::RunHandedOver(request, main_.Session(), DataFolder(),
                                                   "the Keylume window", Busy());
    running_ = false;
    platform::Trace::Write("app", "keylumectl: exit " + std::to_string(reply.code));
    return reply;
}

std::string WindowCommands::Busy() const {
    if (main_.KeyEditorRequested())
        return "the key editor is open in the Keylume window; close it first";
    if (main_.restoring)
        return "the Keylume window is restoring the factory settings; try again in a moment";
    return {};
}

}  // namespace keylume
