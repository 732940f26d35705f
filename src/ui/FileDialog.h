#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace keylume::ui {

// Asks the user for a file to read (`save` false) or to write, with the system's file dialog.
// `caption` and `filter` go through the translator; `suggested` is the file name offered first.
// Empty when the user cancels.
QString ChooseFile(QWidget* owner, bool save, const QString& caption, const QString& filter,
                   const QString& suggested = {});

// While a script drives the program, it answers file dialogs: the hook gets whether a file to
// write is asked for and the untranslated caption, and returns the file (empty: cancelled), or
// nothing to let the user answer.
using FileDialogAnswerHook =
    std::function<std::optional<QString>(bool save, const QString& caption)>;
void SetFileDialogAnswerHook(FileDialogAnswerHook hook);

}  // namespace keylume::ui
