// The input menus that list what exists when they open: the texture senders
// of other programs and the QML sketches of the sketch folder.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "sources/qmleditorsource.h"
#include "sources/spoutsource.h"
#include "utils/prompt.h"

#include <QApplication>
#include <QDir>
#include <QMenu>

namespace {

// Names come from other programs: an "&" is shown, never a shortcut mark.
QString menuText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

void MainWindow::fillSpoutSendersMenu(QMenu *menu, bool replace)
{
    menu->clear();
    for (const QString &name : SpoutSource::senderNames())
        menu->addAction(menuText(name), this, [this, name, replace] { addSpoutSource(context, name, replace); });
    if (menu->isEmpty())
        menu->addAction(tr("No senders"))->setEnabled(false);
}

void MainWindow::fillQmlSketchesMenu(QMenu *menu, bool replace)
{
    menu->clear();
    menu->addAction(ui->actionOpenQMLsketch);
    disconnect(ui->actionOpenQMLsketch, &QAction::triggered, nullptr, nullptr);
    menu->addSeparator();
    // Relative to the data folder, where the sketch source looks them up.
    const QString folderName = QStringLiteral("QML-sketches");
    const QDir folder(QMLEditorSource::sketchFolder());
    for (const QFileInfo &file :
         folder.entryInfoList({QStringLiteral("*.qml")}, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        const QString path = folderName + QLatin1Char('/') + file.fileName();
        menu->addAction(menuText(file.baseName()), this, [this, path, replace] { addQmlSource(context, path, replace); });
    }
    connect(ui->actionOpenQMLsketch, &QAction::triggered, this,
            replace ? &MainWindow::openQMLScketchSlot : &MainWindow::openAndAddQMLScketchSlot);
}

namespace {

// The sketch file the user picks; only files of this machine are offered.
QString askSketchFile(QWidget *parent)
{
    QApplication::setActiveWindow(parent);
    return Prompt::openFileName(parent, MainWindow::tr("Open QML sketch file"), QString(),
                                QStringLiteral("QML (*.qml);;Any files (*)"));
}

} // namespace

void MainWindow::openQMLScketchSlot()
{
    const QString file = askSketchFile(this);
    if (!file.isEmpty())
        addQmlSource(context, file, true);
}

void MainWindow::openAndAddQMLScketchSlot()
{
    const QString file = askSketchFile(this);
    if (!file.isEmpty())
        addQmlSource(context, file, false);
}
