/*
 * Builds the driver set-up's consent from message boxes and wraps the keyboard-access set-up into
 * a deferred action. The consent gets three callbacks: the shell's reason a tool may not run, a
 * yes/no question, and a translated warning. The returned action checks the consent first and only
 * then runs the tool and waits.
 */
#include "app/DriverSetupPrompts.h"

#include <algorithm>

#include "core/drivers/DriverInstaller.h"
#include "platform/Trace.h"
#include "shell/SystemShell.h"
#include "ui/HostWnd.h"
#include "ui/MessageBox.h"
#include "ui/SApplication.h"

namespace keylume {

DriverSetupConsent MakeDriverSetupConsent(ui::SApplication& app) {
    return DriverSetupConsent(
        [](const std::string& tool) { return shell::WhyToolMayNotRun(tool); },
        [](const std::string& question) {
            return ui::SMessageBox(nullptr, QString::fromStdString(question), "Warning",
                                   ui::kMbYesNo | ui::kMbIconQuestion) == ui::kIdYes;
        },
        [&app](const std::string& message) {
            // The command after the text is the same in every language.
            const auto cut = std::min(message.find("\n\n"), message.size());
            // Only the text before the first blank line is translated; without one, `cut` is the
            // size and the whole message is translated.
            const QString text =
                app.Translator().Tr(QString::fromStdString(message.substr(0, cut))) +
                QString::fromStdString(message.substr(cut));
            ui::SMessageBox(nullptr, text, "Warning", ui::kMbOk | ui::kMbIconWarning);
        });
}

std::function<bool()> KeyboardAccessSetUp(DriverSetupConsent& consent,
                                          platform::ProcessRunner& processes, std::string tool) {
    // `consent` and `processes` are held by reference, so both must outlive the returned function.
    return [&consent, &processes, tool = std::move(tool)] {
        // A refused consent returns false without running anything.
        if (!consent.MayRun(tool))
            return false;
        const bool ran = RunAndWait(processes, tool, shell::SystemDriverTool().installBefore);
        platform::Trace::Write("app", ran ? "keyboard access set up" : "set-up could not start");
        return ran;
    };
}

}  // namespace keylume
