/*
 * Lets a script answer file dialogs: ChooseFile asks the installed hook first and opens the system
 * dialog only when no hook is set or the hook returns nothing.
 */
#include "ui/FileDialog.h"

#include <QFileDialog>

#include "ui/SWindow.h"

namespace keylume::ui {

namespace {

FileDialogAnswerHook& AnswerHook() {
    static FileDialogAnswerHook hook;
    return hook;
}

}  // namespace

void SetFileDialogAnswerHook(FileDialogAnswerHook hook) {
    AnswerHook() = std::move(hook);
}

QString ChooseFile(QWidget* owner, bool save, const QString& caption, const QString& filter,
                   const QString& suggested) {
    if (const FileDialogAnswerHook& hook = AnswerHook()) {
        // An empty answer is returned as a cancel; only std::nullopt lets the user choose.
        if (std::optional<QString> answer = hook(save, caption))
            return *answer;
    }
    return save ? QFileDialog::getSaveFileName(owner, TrText(caption), suggested, TrText(filter))
                : QFileDialog::getOpenFileName(owner, TrText(caption), suggested, TrText(filter));
}

}  // namespace keylume::ui
