// The outputs: which one receives every canvas frame, which ones receive it
// beside it, the Destination menu that shows the choice, the choice stored
// in the project and restored when a project was loaded or made, and the
// output settings dialog.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "destinations/agentdestination.h"
#include "destinations/displaydestination.h"
#include "destinations/multidisplaydestination.h"
#include "destinations/pixeldestination.h"
#include "destinations/spoutdestination.h"
#include "outputsettingsform.h"
#include "pixMapDevices/pixelmappingform.h"
#include "project.h"
#include "screenwindow.h"
#include "utils/damagedname.h"
#include "utils/loadreport.h"
#include "utils/prompt.h"
#include "utils/workcontext.h"

#include <QActionGroup>
#include <QApplication>
#include <QDataStream>
#include <QDebug>
#include <QVariant>

namespace {

const QString CurrentKey = QStringLiteral("CURDST");
const QString AdditionalKey = QStringLiteral("SLAVEDST");

QByteArray additionalBlock(const QList<AreaDestination *> &outputs)
{
    QByteArray block;
    QDataStream stream(&block, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_3);
    stream << qint32(outputs.size());
    for (const AreaDestination *output : outputs)
        stream << qint32(output->type());
    return block;
}

// The codes of a stored list: as many as the count says and the block holds
// (a negative count, read unsigned, takes all the block holds).
QList<qint32> additionalCodes(const QByteArray &block)
{
    QDataStream stream(block);
    stream.setVersion(QDataStream::Qt_5_3);
    qint32 count = 0;
    stream >> count;
    QList<qint32> codes;
    while (quint32(codes.size()) < quint32(count) && !stream.atEnd()) {
        qint32 code = 0;
        stream >> code;
        if (stream.status() != QDataStream::Ok)
            break;
        codes.append(code);
    }
    return codes;
}

// As the editor writes it: a count that is no negative number, then as many
// codes, nothing more.
bool isWholeAdditionalBlock(const QByteArray &block)
{
    if (block.size() < 4)
        return false;
    QDataStream stream(block);
    stream.setVersion(QDataStream::Qt_5_3);
    qint32 count = 0;
    stream >> count;
    return count >= 0 && qint64(block.size()) == 4 + 4 * qint64(count);
}

} // namespace

void MainWindow::createOutputs()
{
    context->currentOutput = nullptr;
    connect(ui->actionOutSettings, &QAction::triggered, this, &MainWindow::openOutputSettings);
    if (!context->agentKey.isEmpty()) {
        // An agent editor has the one output to its plug-ins, current at once.
        m_agentOutput = new AgentDestination(context);
        context->currentOutput = m_agentOutput;
        return;
    }
    m_displayOutput = new DisplayDestination(context);
    m_multiDisplayOutput = new MultiDisplayDestination(context);
    m_pixelOutput = new PixelDestination(context);
    m_pixelOutput->setConsumer(std::make_unique<PixelMappingForm>(context));
    m_spoutOutput = new SpoutDestination(context);
}

void MainWindow::deleteOutputs()
{
    context->currentOutput = nullptr;
    context->additionalOutputs.clear();
    delete m_agentOutput;
    m_agentOutput = nullptr;
    delete m_displayOutput;
    m_displayOutput = nullptr;
    delete m_multiDisplayOutput;
    m_multiDisplayOutput = nullptr;
    delete m_pixelOutput;
    m_pixelOutput = nullptr;
    delete m_spoutOutput;
    m_spoutOutput = nullptr;
}

void MainWindow::stopOutputs()
{
    if (context->currentOutput)
        context->currentOutput->stop();
    const QList<AreaDestination *> additional = context->additionalOutputs;
    for (AreaDestination *output : additional)
        output->stop();
}

void MainWindow::saveOutputSettings()
{
    if (context->currentOutput)
        context->currentOutput->saveSettings();
}

void MainWindow::initOutputEntries()
{
    ui->actionOutputDisplay->setCheckable(true);
    m_outputGroup = new QActionGroup(this);
    m_outputGroup->addAction(ui->actionOutputNone);
    connect(ui->actionOutputNone, &QAction::triggered, this, [this] { setCurrentDestination(nullptr); });
    m_outputGroup->addAction(ui->actionOutputDisplay);

    ui->actionOutputMultiDisplay->setVisible(true);
    ui->actionOutputMultiDisplay->setCheckable(true);
    m_outputGroup->addAction(ui->actionOutputMultiDisplay);
    connect(ui->actionOutputMultiDisplay, &QAction::triggered, this, [this] {
        QApplication::setActiveWindow(this);
        if (m_multiDisplayOutput)
            setCurrentDestination(m_multiDisplayOutput);
    });

    ui->actionDestPixelDevices->setVisible(true);
    ui->actionDestPixelDevices->setCheckable(true);
    connect(ui->actionDestPixelDevices, &QAction::triggered, this, [this] {
        setSecondaryDestination(ui->actionDestPixelDevices->isChecked(), m_pixelOutput);
    });

    if (m_spoutOutput) {
        ui->actionSpoutDst->setCheckable(true);
        m_outputGroup->addAction(ui->actionSpoutDst);
        connect(ui->actionSpoutDst, &QAction::triggered, this, [this] { setCurrentDestination(m_spoutOutput); });
    } else {
        ui->actionSpoutDst->setVisible(false);
    }
    ui->actionOutputDisplay->setVisible(true);
    // F5 opens the output window and, while it shows, closes it again.
    connect(ui->actionOutputDisplay, &QAction::triggered, this, [this] {
        if (!m_displayOutput)
            return;
        if (context->currentOutput == m_displayOutput && m_displayOutput->isActive())
            setCurrentDestination(nullptr);
        else
            setCurrentDestination(m_displayOutput);
    });
}

void MainWindow::openOutputSettings()
{
    QApplication::setActiveWindow(this);
    OutputSettingsForm form(context, this);
    Prompt::exec(&form);
}

void MainWindow::setCurrentDestination(AreaDestination *destination)
{
    AreaDestination *old = context->currentOutput;
    if (destination == old) {
        // The output window may have been closed meanwhile: choosing the
        // output again brings it back.
        if (destination && !destination->isActive()) {
            destination->start();
            context->updateCanvas();
        } else if (destination) {
            destination->bringToFront();
        }
        updateActionStates();
        return;
    }
    // The output window goes from one output to the next: a window that
    // opens meanwhile (the multi-display panel that F6 opens over the
    // full-screen display output) opens over it.
    ScreenWindow *window = screenWindowOf(context);
    if (window)
        window->beginHandover();
    if (old)
        old->stop();
    // F6 over a running display output closes it: the panel that opens
    // says so.
    if (m_multiDisplayOutput && destination == m_multiDisplayOutput)
        m_multiDisplayOutput->setReplacingDisplay(old && old == m_displayOutput);
    context->currentOutput = destination;
    QByteArray code("0");
    if (destination) {
        destination->start();
        code = QVariant(destination->type()).toByteArray();
    }
    if (window)
        window->endHandover(destination && (destination == m_displayOutput || destination == m_multiDisplayOutput));
    context->project->properties.insert(CurrentKey, code);
    updateActionStates();
    context->updateCanvas();
}

void MainWindow::setSecondaryDestination(bool on, AreaDestination *destination)
{
    // The output may not exist in this mode (the pixel output of an agent).
    if (!destination)
        return;
    QList<AreaDestination *> &additional = context->additionalOutputs;
    if (on) {
        if (!additional.contains(destination)) {
            additional.append(destination);
            destination->start();
        }
        destination->bringToFront();
    } else if (additional.removeAll(destination) > 0) {
        destination->stop();
    }
    context->project->properties.insert(AdditionalKey, additionalBlock(additional));
    updateActionStates();
    context->updateCanvas();
}

void MainWindow::restoreOutputs()
{
    // An agent editor keeps its one output.
    if (m_agentOutput)
        return;
    // The outputs become what the project holds, no more: a new project, or
    // one saved without outputs, has none, so that what the menus show is
    // what a save writes.
    QHash<QString, QByteArray> &properties = context->project->properties;
    const bool stored = properties.contains(CurrentKey);
    AreaDestination *chosen = nullptr;
    switch (stored ? QVariant(properties.value(CurrentKey)).toInt() : 0) {
    case AreaDestination::Display: chosen = m_displayOutput; break;
    case AreaDestination::MultiDisplay: chosen = m_multiDisplayOutput; break;
    case AreaDestination::Spout: chosen = m_spoutOutput; break;
    default: break;
    }
    const QByteArray storedCode = properties.value(CurrentKey);
    // A project that opens with the multi-display output takes its stored
    // screens; the panel comes up by itself only to have them chosen.
    if (chosen && chosen == m_multiDisplayOutput && context->currentOutput != chosen)
        m_multiDisplayOutput->setRestoring(true);
    setCurrentDestination(chosen);
    // Choosing writes the code; the project keeps what it held.
    if (stored)
        properties.insert(CurrentKey, storedCode);
    else
        properties.remove(CurrentKey);
    if (context->currentOutput)
        context->currentOutput->loadSettings();
    restoreAdditionalOutputs();
}

void MainWindow::restoreAdditionalOutputs()
{
    QHash<QString, QByteArray> &properties = context->project->properties;
    const bool stored = properties.contains(AdditionalKey);
    const QByteArray block = properties.value(AdditionalKey);
    const QList<qint32> codes = additionalCodes(block);
    const bool pixel = codes.contains(AreaDestination::Pixel) && m_pixelOutput;
    const QList<AreaDestination *> running = context->additionalOutputs;
    for (AreaDestination *output : running) {
        if (!(output == m_pixelOutput && pixel))
            setSecondaryDestination(false, output);
    }
    if (pixel)
        setSecondaryDestination(true, m_pixelOutput);
    if (stored)
        properties.insert(AdditionalKey, block);
    else
        properties.remove(AdditionalKey);
    tellAdditionalOutputsDamage(stored, block);
}

void MainWindow::tellAdditionalOutputsDamage(bool stored, const QByteArray &block)
{
    // A file saved before the pixel output was ever switched holds no
    // block; one whose block is there under a damaged name lost the switch.
    const QString state = m_pixelOutput && context->additionalOutputs.contains(m_pixelOutput) ? tr("on") : tr("off");
    if (!stored) {
        const QStringList damaged = DamagedName::oneBitFrom(AdditionalKey, context->project->properties.keys());
        for (const QString &name : damaged) {
            qWarning().noquote() << QStringLiteral("Outputs: the project holds no block %1 but one named \"%2\", its "
                                                   "name damaged; it is kept as it is and not read")
                                        .arg(AdditionalKey, name);
            LoadReport::note(tr("The pixel output's switch in the file has a damaged name (\"%1\"); it was kept as "
                                "it is but not read: the pixel output is %2.")
                                 .arg(name, state));
        }
        return;
    }
    if (isWholeAdditionalBlock(block))
        return;
    qWarning().noquote() << QStringLiteral("Outputs: the block %1 is damaged (%2 bytes: %3); the outputs it names "
                                           "whole are taken")
                                .arg(AdditionalKey)
                                .arg(block.size())
                                .arg(QString::fromLatin1(block.left(16).toHex(' ')));
    LoadReport::note(tr("The pixel output's switch in the file is damaged (%1 bytes); what could be read of it was "
                        "taken: the pixel output is %2.")
                         .arg(block.size())
                         .arg(state));
}

void MainWindow::updateOutputStates()
{
    ui->actionOutputNone->setChecked(context->currentOutput == nullptr);
    const struct {
        QAction *action;
        AreaDestination *output;
    } entries[] = {
        {ui->actionOutputDisplay, m_displayOutput},
        {ui->actionOutputMultiDisplay, m_multiDisplayOutput},
        {ui->actionDestPixelDevices, m_pixelOutput},
        {ui->actionSpoutDst, m_spoutOutput},
    };
    for (const auto &entry : entries)
        entry.action->setChecked(entry.output && entry.output->isActive());
    // F7 switches the pixel output on, never off: the entry shows the key
    // only while it does the same.
    const bool pixelOn = ui->actionDestPixelDevices->isChecked();
    ui->actionDestPixelDevices->setText(pixelOn ? tr("Pixel-mapping...") : tr("Pixel-mapping...\tF7"));
}
