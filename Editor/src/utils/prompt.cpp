#include "utils/prompt.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>

namespace {

Prompt::MessageFunction &messageFunction()
{
    static Prompt::MessageFunction function;
    return function;
}

Prompt::DialogFunction &dialogFunction()
{
    static Prompt::DialogFunction function;
    return function;
}

QMessageBox::Icon iconOf(Prompt::Kind kind)
{
    switch (kind) {
    case Prompt::Information: return QMessageBox::Information;
    case Prompt::Warning: return QMessageBox::Warning;
    case Prompt::Critical: return QMessageBox::Critical;
    case Prompt::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// The dialog sizes its columns and places for a smaller font than the
// editor's: sizes, dates and places showed cut short. The columns after the
// name take their text's width once a folder is read, the places theirs,
// and the dialog opens wide enough for both.
void fitToFont(QFileDialog &dialog)
{
    const int wide = dialog.fontMetrics().averageCharWidth() * 90;
    if (dialog.width() < wide)
        dialog.resize(wide, dialog.height());
    auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    auto *model = dialog.findChild<QFileSystemModel *>();
    if (view && model) {
        const auto fit = [view] {
            for (int column = 1; column < view->header()->count(); ++column)
                view->resizeColumnToContents(column);
        };
        QObject::connect(model, &QFileSystemModel::directoryLoaded, view, fit, Qt::QueuedConnection);
        fit();
    }
    // Laid out only once shown.
    QTimer::singleShot(0, &dialog, [&dialog] {
        auto *places = dialog.findChild<QListView *>(QStringLiteral("sidebar"));
        auto *splitter = dialog.findChild<QSplitter *>(QStringLiteral("splitter"));
        if (!places || !splitter || splitter->count() != 2)
            return;
        const int side = places->sizeHintForColumn(0) + 2 * places->frameWidth() + 8;
        const QList<int> sizes = splitter->sizes();
        const int whole = sizes.value(0) + sizes.value(1);
        if (sizes.value(0) < side && whole > 2 * side)
            splitter->setSizes({side, whole - side});
    });
}

QString runFileDialog(QFileDialog &dialog)
{
    fitToFont(dialog);
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return QString();
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

} // namespace

void Prompt::setMessageFunction(MessageFunction function)
{
    messageFunction() = std::move(function);
}

void Prompt::setDialogFunction(DialogFunction function)
{
    dialogFunction() = std::move(function);
}

QMessageBox::StandardButton Prompt::message(Kind kind, QWidget *parent, const QString &title, const QString &text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton)
{
    if (messageFunction())
        return messageFunction()(kind, parent, title, text, buttons, defaultButton);
    // No parent for the window manager, and kept on top: it keeps a box
    // that belongs to the editor's window in that window's layer, under an
    // output window kept on top, where the editor then waits for an answer
    // nobody sees (the backup question at a show's start). It still stands
    // in the middle of the window it belongs to. The flags come first: a
    // change of them makes the window again, and the default button must
    // take the keyboard focus in the window as it then is.
    QMessageBox box(iconOf(kind), title, text, buttons);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setDefaultButton(defaultButton);
    if (parent) {
        box.adjustSize();
        QRect place = box.frameGeometry();
        place.moveCenter(parent->window()->frameGeometry().center());
        box.move(place.topLeft());
    }
    // Modal to the whole editor, as exec makes a box without a parent.
    return QMessageBox::StandardButton(box.exec());
}

int Prompt::exec(QDialog *dialog)
{
    if (dialogFunction())
        return dialogFunction()(dialog);
    return dialog->exec();
}

QString Prompt::openFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter,
                             const QString &selectedFilter)
{
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!selectedFilter.isEmpty())
        dialog.selectNameFilter(selectedFilter);
    return runFileDialog(dialog);
}

QString Prompt::saveFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter,
                             const QString &defaultSuffix)
{
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    const QString name = runFileDialog(dialog);
    if (name.isEmpty() || defaultSuffix.isEmpty() || !QFileInfo(name).suffix().isEmpty())
        return name;
    // A dialog answered without typing (a test, a platform dialog) may
    // return the name as given.
    return name.endsWith(QLatin1Char('.')) ? name + defaultSuffix : name + QLatin1Char('.') + defaultSuffix;
}
