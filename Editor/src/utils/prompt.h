#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

// The one way the core asks the user something: message boxes and modal
// dialogs go through replaceable functions, so that tests (and headless
// runs) answer them instead of a person. Empty functions restore the
// standard boxes and QDialog::exec. GUI thread only.
class Prompt
{
public:
    enum Kind { Information, Warning, Critical, Question };

    using MessageFunction = std::function<QMessageBox::StandardButton(
        Kind kind, QWidget *parent, const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton)>;
    using DialogFunction = std::function<int(QDialog *dialog)>;

    static void setMessageFunction(MessageFunction function);
    static void setDialogFunction(DialogFunction function);

    static QMessageBox::StandardButton message(Kind kind, QWidget *parent, const QString &title, const QString &text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // Runs the dialog modally; its result code (QDialog::Accepted or Rejected).
    static int exec(QDialog *dialog);
    // A file dialog for one file to open or to save, run through exec; the
    // chosen path, or empty when cancelled. The folder may name a file, which
    // the dialog then starts with (in its folder, the name filled in).
    static QString openFileName(QWidget *parent, const QString &caption, const QString &folder,
                                const QString &filter, const QString &selectedFilter = QString());
    // A name typed without an extension gets defaultSuffix (when given), also
    // before the dialog asks whether to replace an existing file.
    static QString saveFileName(QWidget *parent, const QString &caption, const QString &folder,
                                const QString &filter, const QString &defaultSuffix = QString());
};
