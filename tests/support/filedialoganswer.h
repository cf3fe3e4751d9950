#pragma once

#include "utils/prompt.h"

#include <QDialog>
#include <QFileDialog>
#include <QStringList>

namespace orbeltest {

// Answers every file dialog with one path (or cancels with an empty one),
// and keeps the dialogs' titles and filters.
class FileDialogAnswer
{
public:
    explicit FileDialogAnswer(const QString &path)
    {
        Prompt::setDialogFunction([this, path](QDialog *dialog) {
            auto *files = qobject_cast<QFileDialog *>(dialog);
            if (!files)
                return int(QDialog::Rejected);
            captions.append(files->windowTitle());
            filters.append(files->nameFilters().join(QStringLiteral(";;")));
            if (path.isEmpty())
                return int(QDialog::Rejected);
            files->selectFile(path);
            return int(QDialog::Accepted);
        });
    }
    ~FileDialogAnswer() { Prompt::setDialogFunction(nullptr); }

    QStringList captions;
    QStringList filters;
};

} // namespace orbeltest
