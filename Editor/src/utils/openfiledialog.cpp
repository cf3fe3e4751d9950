/*
 * Asks for one existing file through Prompt::exec, so a replaced dialog function can answer it.
 */
#include "utils/openfiledialog.h"

#include "utils/prompt.h"

#include <QFileDialog>
#include <QFileIconProvider>

QString askExistingFile(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    QFileDialog dialog(parent, caption, folder, filter);
    QFileIconProvider icons;
    dialog.setIconProvider(&icons);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // A rejected dialog, or one accepted with nothing selected, yields an empty path.
    if (Prompt::exec(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}
