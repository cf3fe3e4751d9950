/*
 * Keeps one DMX output: the interface it sends through, its fixtures and the shared colour
 * corrections, with the panel widget that edits them and the saved block that stores them. Setters
 * change a lookup table and invalidate the four correction chains, which the controller's
 * conversions read under fixtureLock before sending under outputLock. Fixture records are created
 * and dropped on the GUI thread; the table changes under fixtureLock, while their widgets are made
 * and destroyed outside it. Replacing or freeing the interface swaps the pointer under fixtureLock
 * and then waits on outputLock so no send is still inside it.
 */
#include "pixMapDevices/dmxdeviceholder.h"

#include "GUI/buttonwidget.h"
#include "GUI/slidebox.h"
#include "GUI/slider.h"
#include "pixMapDevices/DMXDevices/artnetdmxdevice.h"
#include "pixMapDevices/DMXDevices/usbdevicesmanager.h"
#include "pixMapDevices/deviceselectiongroup.h"
#include "pixMapDevices/dmxdevicebase.h"
#include "utils/loadedvalues.h"
#include "utils/loadreport.h"
#include "utils/prompt.h"
#include "utils/recordio.h"
#include "utils/workcontext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int Channels = 512;
// Bytes of one stored fixture: key, pixels, start and the channel order.
constexpr int FixtureRecordBytes = 3 * 4 + 7 * 4;

// Builds a slider whose default equals its starting value, so resetting it returns to the value
// the holder had when the box was built.
Slider *makeSlider(QWidget *parent, const QString &caption, float low, float high, float value, bool whole)
{
    auto *slider = new Slider(parent, nullptr, caption);
    slider->setMinimum(low);
    slider->setMaximum(high);
    slider->setIntegerMode(whole);
    slider->setValue(value);
    slider->setDefaultValue(value);
    slider->updateSingleStep();
    return slider;
}

// Does nothing when the slider is gone or the settings box was never built, so setters can be
// called from load before any widget exists.
void moveSlider(Slider *slider, double value)
{
    if (slider) {
        slider->setValue(float(value));
        slider->update();
    }
}

} // namespace

// Takes a fresh id from the work context and six 256-entry lookup tables, which the holder owns
// and deletes in its destructor.
DMXDeviceHolder::DMXDeviceHolder(WorkContext *context, DMXDeviceBase *device)
    : id(context->nextId())
    , m_context(context)
    , m_device(device)
{
    if (m_device)
        connect(m_device, &DMXDeviceBase::titleChanged, this, &DMXDeviceHolder::titleChanged);
    m_whiteTable = new LookupTable(256);
    m_gammaTable = new LookupTable(256);
    m_redTable = new LookupTable(256);
    m_greenTable = new LookupTable(256);
    m_blueTable = new LookupTable(256);
    m_logTable = new LookupTable(256);
}

// Disconnects before waiting so no title signal from the interface reaches a holder that is being
// torn down.
DMXDeviceHolder::~DMXDeviceHolder()
{
    if (m_device) {
        disconnect(m_device, nullptr, this, nullptr);
        // The controller took the holder out of its table first: a send
        // that found it before is the last one, and it ends here.
        waitForOutput();
        m_device->release();
        m_device = nullptr;
    }
    clearFixtures();
    delete m_whiteTable;
    delete m_gammaTable;
    delete m_redTable;
    delete m_greenTable;
    delete m_blueTable;
    delete m_logTable;
}

// A negative sentFrameRate means the interface keeps no rate of its own, so the holder counts the
// frame in its window on the steady millisecond clock.
void DMXDeviceHolder::countFrame(const DMXDeviceBase *device)
{
    if (device->sentFrameRate() < 0)
        m_frames.count(RateWindow::steadyMs());
}

// Prefers the interface's own rate; with no interface, or one reporting a negative rate, the
// holder's window gives the rate.
double DMXDeviceHolder::outputRate() const
{
    DMXDeviceBase *interface = device();
    const double own = interface ? interface->sentFrameRate() : -1;
    return own >= 0 ? own : m_frames.rate(RateWindow::steadyMs());
}

// Locking and at once unlocking returns only after any send that holds outputLock has left the
// interface.
void DMXDeviceHolder::waitForOutput()
{
    QMutexLocker wait(&outputLock);
}

// The mutex is recursive, so a caller already holding fixtureLock may call this; the cast lets a
// const method lock it.
DMXDeviceBase *DMXDeviceHolder::device() const
{
    QMutexLocker locker(const_cast<QRecursiveMutex *>(&fixtureLock));
    return m_device;
}

// Each colour chain gets the shared white, log and gamma tables followed by its own colour table;
// the white chain stops after gamma.
void DMXDeviceHolder::fillChains()
{
    QMutexLocker locker(&fixtureLock);
    redChain.setTables({m_whiteTable, m_logTable, m_gammaTable, m_redTable});
    greenChain.setTables({m_whiteTable, m_logTable, m_gammaTable, m_greenTable});
    blueChain.setTables({m_whiteTable, m_logTable, m_gammaTable, m_blueTable});
    whiteChain.setTables({m_whiteTable, m_logTable, m_gammaTable});
}

// All four chains are invalidated on any change because every chain holds the white, log and gamma
// tables, and a colour table belongs to one chain only.
void DMXDeviceHolder::invalidateChains()
{
    redChain.invalidate();
    greenChain.invalidate();
    blueChain.invalidate();
    whiteChain.invalidate();
}

QWidget *DMXDeviceHolder::buildWidget()
{
    m_widget = new QWidget;
    m_widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    m_widget->setBackgroundRole(QPalette::Window);
    m_widget->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(m_widget);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    m_deviceArea = new QVBoxLayout;
    m_deviceArea->setContentsMargins(0, 0, 0, 0);
    // Stays 0 without an interface, so the combo then matches no device and shows None.
    qint64 key = 0;
    if (DMXDeviceBase *d = device()) {
        if (QWidget *settings = d->settingsWidget())
            m_deviceArea->addWidget(settings);
        key = d->key();
    }

    m_comboRow = new QWidget(m_widget);
    auto *row = new QHBoxLayout(m_comboRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(tr("Output DMX Device:"), m_comboRow));
    m_combo = new QComboBox(m_comboRow);
    // Long interface names must not widen the devices column past its width.
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_combo->setMinimumContentsLength(8);
    row->addWidget(m_combo, 1);
    layout->addWidget(m_comboRow);
    layout->addSpacing(16);
    // When the device is not selectable the row stays built but hidden, so the combo pointer is
    // valid yet no deviceChanged is connected.
    if (deviceSelectable) {
        fillDeviceCombo(key, false);
        connect(m_combo.data(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &DMXDeviceHolder::deviceChanged);
    } else {
        m_comboRow->hide();
    }

    layout->addLayout(m_deviceArea);
    layout->addWidget(createSettingsBox());
    auto *listLabel = new QLabel(tr("Fixtures list"), m_widget);
    listLabel->setAlignment(Qt::AlignCenter);
    listLabel->setFixedHeight(46);
    layout->addWidget(listLabel);
    m_fixtureList = new QVBoxLayout;
    m_fixtureList->setContentsMargins(0, 0, 0, 0);
    m_fixtureList->setSpacing(24);
    layout->addLayout(m_fixtureList);
    layout->addSpacing(32);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    auto *add = new ButtonWidget(tr("Add fixture"), m_widget);
    add->setFixedHeight(24);
    auto *remove = new ButtonWidget(tr("Delete"), m_widget);
    remove->setFixedHeight(24);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    layout->addLayout(buttons);
    m_addButton = add;
    connect(add, &ButtonWidget::clicked, this, &DMXDeviceHolder::addFixtureButonClick);
    connect(remove, &ButtonWidget::clicked, this, &DMXDeviceHolder::deleteFixture);

    // Every built widget starts with one default fixture at channel 0; load later clears it and
    // takes the fixtures read from the file.
    addFixture(0, DefaultPixels);
    fillChains();
    return m_widget;
}

void DMXDeviceHolder::fillDeviceCombo(qint64 key, bool upperHalfMustBeZero)
{
    // The blocker keeps clear and refill from emitting currentIndexChanged, which would run
    // deviceChanged and release the current interface.
    const QSignalBlocker blocker(m_combo);
    m_combo->clear();
    // Item 0 carries -1 and stays chosen when no device key matches.
    m_combo->addItem(tr("None/Not found"), -1);
    const QMap<unsigned int, QString> devices = UsbDevicesManager::instance()->devices();
    int current = 0;
    // With the flag set, only a key whose upper 32 bits are zero can match: key 0x100000005 then
    // matches no device 5, while without the flag its low half 5 would.
    const bool keyUsable = !upperHalfMustBeZero || (quint64(key) >> 32) == 0;
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        m_combo->addItem(it.value(), it.key());
        if (keyUsable && it.key() == quint32(key))
            current = m_combo->count() - 1;
    }
    m_combo->setCurrentIndex(current);
}

SlideBox *DMXDeviceHolder::createSettingsBox()
{
    auto *content = new QWidget;
    content->setBackgroundRole(QPalette::Window);
    content->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    m_logBox = new QCheckBox(tr("Logarithmic correction"), content);
    m_logBox->setChecked(m_log);
    // clicked fires only on user action, so setLogCorrection can call setChecked without running
    // this lambda again.
    connect(m_logBox.data(), &QCheckBox::clicked, this, [this](bool on) { setLogCorrection(on); });
    layout->addWidget(m_logBox);

    // These ranges match the ones load holds the stored values to.
    m_whiteSlider = makeSlider(content, tr("White level"), 0, 255, m_whiteLevel, true);
    m_gammaSlider = makeSlider(content, tr("Gamma value"), 0.001f, 10, float(m_gamma), false);
    m_redSlider = makeSlider(content, tr("RED channel gamma"), 0.1f, 3, float(m_redGamma), false);
    m_greenSlider = makeSlider(content, tr("GREEN channel gamma"), 0.1f, 3, float(m_greenGamma), false);
    m_blueSlider = makeSlider(content, tr("BLUE channel gamma"), 0.1f, 3, float(m_blueGamma), false);
    for (Slider *slider : {m_whiteSlider.data(), m_gammaSlider.data(), m_redSlider.data(), m_greenSlider.data(),
                           m_blueSlider.data()})
        layout->addWidget(slider);
    // The lambdas pass fromWidget true so the setter does not move the slider that is already
    // reporting the value.
    connect(m_whiteSlider.data(), &Slider::value_change, this,
            [this](Slider *s) { setWhiteLevel(int(std::lround(s->value())), true); });
    connect(m_gammaSlider.data(), &Slider::value_change, this, [this](Slider *s) { setGamma(s->value(), true); });
    connect(m_redSlider.data(), &Slider::value_change, this, [this](Slider *s) { setRedGamma(s->value(), true); });
    connect(m_greenSlider.data(), &Slider::value_change, this,
            [this](Slider *s) { setGreenGamma(s->value(), true); });
    connect(m_blueSlider.data(), &Slider::value_change, this, [this](Slider *s) { setBlueGamma(s->value(), true); });

    return new SlideBox(nullptr, content, tr("Common settings:"), false);
}

void DMXDeviceHolder::setWhiteLevel(int level, bool fromWidget)
{
    // Clamped to 0..255 before the slider and the white table see it, so a level of 300 is stored
    // as 255.
    m_whiteLevel = qBound(0, level, 255);
    if (!fromWidget)
        moveSlider(m_whiteSlider, m_whiteLevel);
    m_whiteTable->setLevel(m_whiteLevel);
    invalidateChains();
}

void DMXDeviceHolder::setGamma(double g, bool fromWidget)
{
    m_gamma = g;
    if (!fromWidget)
        moveSlider(m_gammaSlider, g);
    m_gammaTable->setGamma(g);
    invalidateChains();
}

void DMXDeviceHolder::setRedGamma(double g, bool fromWidget)
{
    m_redGamma = g;
    if (!fromWidget)
        moveSlider(m_redSlider, g);
    m_redTable->setGamma(g);
    invalidateChains();
}

void DMXDeviceHolder::setGreenGamma(double g, bool fromWidget)
{
    m_greenGamma = g;
    if (!fromWidget)
        moveSlider(m_greenSlider, g);
    m_greenTable->setGamma(g);
    invalidateChains();
}

void DMXDeviceHolder::setBlueGamma(double g, bool fromWidget)
{
    m_blueGamma = g;
    if (!fromWidget)
        moveSlider(m_blueSlider, g);
    m_blueTable->setGamma(g);
    invalidateChains();
}

void DMXDeviceHolder::setLogCorrection(bool on)
{
    m_log = on;
    if (m_logBox)
        m_logBox->setChecked(on);
    {
        // The log table is rewritten under its own lock so a conversion reading it does not see
        // half a table.
        QMutexLocker locker(m_logTable->lock());
        if (on)
            m_logTable->setLogarithmic();
        else
            m_logTable->setIdentity();
    }
    invalidateChains();
}

// Yields pixelCount 0 for a key that is not in the table, with the other fields filled as usual.
PixelMappingElement DMXDeviceHolder::makeElement(int fixtureKey) const
{
    PixelMappingElement element;
    QMutexLocker locker(const_cast<QRecursiveMutex *>(&fixtureLock));
    const DMXFixture *fixture = fixtures.value(fixtureKey);
    element.pixelCount = fixture ? fixture->pixelCount : 0;
    // The id is taken as unsigned 32 bits before widening, so an id of -1 gives the key
    // 4294967295, not -1.
    element.deviceKey = qint64(quint32(id));
    element.index = fixtureKey;
    return element;
}

void DMXDeviceHolder::updateFixtureCaption(DMXFixture *fixture)
{
    if (!fixture->button)
        return;
    // arg fills the lowest-numbered marker first, so %1 and %2 take the 1-based channel range and
    // %3 the pixel type: startChannel 10 reads as 11 to 10 plus the channel count.
    fixture->button->setText(QStringLiteral("Fixture %3 [%1 - %2]")
                                 .arg(fixture->startChannel + 1)
                                 .arg(fixture->startChannel + fixture->channelCount())
                                 .arg(fixture->pixelType.toString()));
    if (fixture->totalLabel)
        fixture->totalLabel->setText(tr("Total channels: ") + QString::number(fixture->channelCount()));
}

// Returns an empty string when the fixture or the interface is missing; otherwise the interface
// description sits on the first line above the fixture's range.
QString DMXDeviceHolder::elementText(int fixtureKey)
{
    QMutexLocker locker(&fixtureLock);
    const DMXFixture *fixture = fixtures.value(fixtureKey);
    if (!fixture || !m_device)
        return QString();
    return QStringLiteral("%1\nFixture %4 [%2 - %3]")
        .arg(m_device->description())
        .arg(fixture->startChannel + 1)
        .arg(fixture->startChannel + fixture->channelCount())
        .arg(fixture->pixelType.toString());
}

void DMXDeviceHolder::emitCurrentChoice()
{
    // Emits for the current fixture, not for the one whose control changed, and nothing when the
    // current key is not in the table.
    if (fixtures.contains(currentFixture))
        emit choicedDevice(makeElement(currentFixture));
}

void DMXDeviceHolder::createFixtureWidget(DMXFixture *fixture)
{
    auto *w = new QWidget;
    // Never squeezed below its natural height: the column scrolls instead.
    w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto *grid = new QGridLayout(w);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    const int key = fixture->key;

    auto *button = new ButtonWidget(QString(), w);
    button->setFixedHeight(32);
    button->setMaximumWidth(1000);
    button->setGroup(deviceSelectionGroup());
    grid->addWidget(button, 0, 0, 1, 3);
    grid->addWidget(new QLabel(tr("Offset"), w), 1, 0);
    grid->addWidget(new QLabel(tr("Pixels"), w), 1, 1);
    grid->addWidget(new QLabel(tr("Pixel type"), w), 1, 2);
    auto *offset = new QSpinBox(w);
    // Offset covers channels 0 to 511 and pixels 1 to 512, the same limits addFixture and load
    // clamp to.
    offset->setRange(0, Channels - 1);
    offset->setValue(fixture->startChannel);
    auto *pixels = new QSpinBox(w);
    pixels->setRange(1, Channels);
    pixels->setValue(fixture->pixelCount);
    auto *type = new QComboBox(w);
    type->setEditable(true);
    type->addItems({"RGB", "BGR", "R", "G", "B", "L", "RGBW"});
    type->lineEdit()->setMaxLength(PixelType::MaxLetters);
    grid->addWidget(offset, 2, 0);
    grid->addWidget(pixels, 2, 1);
    grid->addWidget(type, 2, 2);
    auto *total = new QLabel(w);
    QFont small = total->font();
    small.setPointSizeF(small.pointSizeF() - 2);
    total->setFont(small);
    total->setStyleSheet(QStringLiteral("QLabel { color: #AAAAAA }"));
    grid->addWidget(total, 3, 0, 1, 3);

    fixture->widget = w;
    fixture->button = button;
    fixture->offsetBox = offset;
    fixture->pixelsBox = pixels;
    fixture->typeBox = type;
    fixture->totalLabel = total;
    updateFixtureCaption(fixture);
    if (m_fixtureList)
        m_fixtureList->addWidget(w);

    // GUI thread: the table changes only here, so it is read without the
    // lock; the records are changed under it, and the signals go after.
    connect(button, &ButtonWidget::clicked, this, [this, key] {
        if (!fixtures.contains(key))
            return;
        currentFixture = key;
        emit choicedDevice(makeElement(key));
    });
    connect(button, &ButtonWidget::hovered, this, [this, key](bool on) {
        if (fixtures.contains(key))
            emit hoverDevice(makeElement(key), on);
    });
    // The record is looked up without the lock, written under it, and the caption and signal
    // follow after the lock is released.
    const auto change = [this, key](auto write) {
        DMXFixture *f = fixtures.value(key);
        if (!f)
            return;
        {
            QMutexLocker locker(&fixtureLock);
            write(f);
        }
        updateFixtureCaption(f);
        emitCurrentChoice();
    };
    connect(offset, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [change](int value) { change([value](DMXFixture *f) { f->startChannel = value; }); });
    connect(pixels, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [change](int value) { change([value](DMXFixture *f) { f->pixelCount = value; }); });
    connect(type, &QComboBox::currentTextChanged, this,
            [change](const QString &text) { change([text](DMXFixture *f) { f->pixelType = PixelType(text); }); });
}

void DMXDeviceHolder::addFixture(int startChannel, int pixels)
{
    auto *fixture = new DMXFixture;
    fixture->key = m_context->nextId();
    // startChannel is clamped to 0..511; a pixel count below 1 becomes a single pixel of type L,
    // and one above 512 becomes 512.
    fixture->startChannel = qBound(0, startChannel, Channels - 1);
    if (pixels < 1) {
        fixture->pixelCount = 1;
        fixture->pixelType = PixelType(QStringLiteral("L"));
    } else {
        fixture->pixelCount = qMin(pixels, Channels);
    }
    // The widget is built before the record enters the table, so its signals cannot reach a record
    // the conversions already read.
    createFixtureWidget(fixture);
    {
        QMutexLocker locker(&fixtureLock);
        fixtures.insert(fixture->key, fixture);
    }
    // Set before the click so the fixture is current even if the button emits nothing.
    currentFixture = fixture->key;
    if (fixture->typeBox) {
        // Blocked so setting the text does not run the change lambda and rewrite the type it
        // already has.
        const QSignalBlocker blocker(fixture->typeBox);
        fixture->typeBox->setCurrentText(fixture->pixelType.toString());
    }
    if (fixture->button)
        fixture->button->click();
    emit choicedDevice(makeElement(fixture->key));
}

void DMXDeviceHolder::addFixtureButonClick()
{
    // Marks each channel used by a fixture, clamped to the 512-channel universe, then takes the
    // first free channel and the length of the free run after it.
    bool used[Channels] = {};
    {
        QMutexLocker locker(&fixtureLock);
        for (const DMXFixture *f : qAsConst(fixtures)) {
            for (int c = f->startChannel; c <= f->lastChannel() && c < Channels; ++c)
                used[c] = true;
        }
    }
    int start = 0;
    while (start < Channels && used[start])
        ++start;
    if (start == Channels) {
        Prompt::message(Prompt::Information, m_addButton, tr("Create a fixture imposible"),
                        tr("There is no available channels"), QMessageBox::Ok);
        return;
    }
    int length = 0;
    while (start + length < Channels && !used[start + length])
        ++length;
    // A run is split into three-channel pixels: if channels 0 to 509 are used, start is 510,
    // length is 2, and 2 / 3 gives 0, which addFixture turns into one L pixel.
    addFixture(start, length / 3);
}

void DMXDeviceHolder::dropWidgets(DMXFixture *fixture)
{
    if (fixture->widget) {
        fixture->widget->hide();
        // deleteLater defers the deletion until control returns to the event loop, so a slot of
        // one of these widgets may still finish.
        fixture->widget->deleteLater();
    }
}

void DMXDeviceHolder::dropFixture(int key)
{
    DMXFixture *fixture;
    {
        QMutexLocker locker(&fixtureLock);
        // Only the removal from the table happens under the lock; a missing key gives null and
        // nothing more is done.
        fixture = fixtures.take(key);
    }
    if (!fixture)
        return;
    // Hiding moves the focus and so runs slots: not under the lock.
    dropWidgets(fixture);
    delete fixture;
}

void DMXDeviceHolder::deleteFixture()
{
    if (!fixtures.contains(currentFixture))
        return;
    // With two or more fixtures, removingElement is emitted while the record still exists, so
    // receivers can read it through makeElement.
    if (fixtures.size() >= 2) {
        emit removingElement(makeElement(currentFixture));
        dropFixture(currentFixture);
        // The smallest remaining key becomes current and its button shows pushed.
        currentFixture = fixtures.firstKey();
        DMXFixture *next = fixtures.value(currentFixture);
        if (next->button)
            next->button->setPushed(true);
        emit choicedDevice(makeElement(currentFixture));
        return;
    }
    // The last fixture is never dropped here: the user either removes the whole device or has the
    // fixture reset.
    DMXFixture *last = fixtures.value(currentFixture);
    const QMessageBox::StandardButton answer =
        Prompt::message(Prompt::Question, last->widget, tr("Deleting..."),
                        tr("This is the last fixture. Remove the device?"), QMessageBox::Yes | QMessageBox::No,
                        QMessageBox::Yes);
    if (answer == QMessageBox::Yes) {
        // After removingDevice the holder may be gone, so leaving is set and removingElement
        // emitted first, and nothing follows the emit.
        leaving = true;
        emit removingElement(makeElement(currentFixture));
        // The controller destroys this holder on the signal: nothing of it
        // is touched afterwards.
        emit removingDevice();
        return;
    }
    {
        QMutexLocker locker(&fixtureLock);
        // Only offset and pixel count reset; the pixel type stays as it was.
        last->startChannel = 0;
        last->pixelCount = DefaultPixels;
    }
    // The controls follow the reset record.
    if (last->offsetBox) {
        // Blocked so the change lambdas do not write the record again and emit a second choice.
        const QSignalBlocker blocker(last->offsetBox);
        last->offsetBox->setValue(0);
    }
    if (last->pixelsBox) {
        const QSignalBlocker blocker(last->pixelsBox);
        last->pixelsBox->setValue(DefaultPixels);
    }
    updateFixtureCaption(last);
    emit choicedDevice(makeElement(currentFixture));
}

void DMXDeviceHolder::clearFixtures()
{
    // Keys are copied first because dropFixture removes entries from the map being walked.
    const QList<int> keys = fixtures.keys();
    for (int key : keys)
        dropFixture(key);
}

void DMXDeviceHolder::clearDeviceArea()
{
    if (!m_deviceArea)
        return;
    // takeAt(0) returns null once the layout is empty; widgets are hidden and deferred for
    // deletion, while the layout items are deleted at once.
    while (QLayoutItem *item = m_deviceArea->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

void DMXDeviceHolder::takeDevice(DMXDeviceBase *device)
{
    // The old interface's settings widget leaves the area before the interface is released.
    clearDeviceArea();
    DMXDeviceBase *previous;
    {
        // The pointer is swapped under fixtureLock, so a conversion starting afterwards finds the
        // new interface; the wait below covers one that found the previous one.
        QMutexLocker locker(&fixtureLock);
        previous = m_device;
        m_device = device;
    }
    if (previous) {
        disconnect(previous, nullptr, this, nullptr);
        // A send that took the previous interface ends before it goes.
        waitForOutput();
        previous->release();
    }
    if (device)
        connect(device, &DMXDeviceBase::titleChanged, this, &DMXDeviceHolder::titleChanged);
}

void DMXDeviceHolder::deviceChanged(int index)
{
    // The current interface is released first, so choosing None or a vanished device leaves the
    // holder without one.
    takeDevice(nullptr);
    const int chosen = m_combo ? m_combo->itemData(index).toInt() : -1;
    // The -1 of the None item and any key the manager no longer lists skip the lookup.
    if (chosen != -1 && UsbDevicesManager::instance()->devices().contains(quint32(chosen))) {
        DMXDeviceBase *d = UsbDevicesManager::instance()->device(quint32(chosen));
        takeDevice(d);
        if (d && m_deviceArea) {
            if (QWidget *settings = d->settingsWidget())
                m_deviceArea->addWidget(settings);
        }
    }
    emit titleChanged();
}

void DMXDeviceHolder::save(QDataStream &stream)
{
    // Layout: id, the four gammas as doubles, white level and log flag, the fixture count, each
    // fixture's key, pixels, start and type, then the interface kind and key with its settings.
    QMutexLocker locker(&fixtureLock);
    stream << qint32(id) << m_gamma << m_redGamma << m_greenGamma << m_blueGamma << qint32(m_whiteLevel) << m_log;
    stream << qint32(fixtures.size());
    for (const DMXFixture *f : qAsConst(fixtures)) {
        stream << qint32(f->key) << qint32(f->pixelCount) << qint32(f->startChannel);
        f->pixelType.save(stream);
    }
    if (!m_device) {
        // No interface is stored as kind 0 followed by one filler value, which load reads back and
        // discards.
        stream << qint32(0) << qint32(0);
        return;
    }
    stream << qint32(m_device->kind) << qint64(m_device->key());
    m_device->save(stream);
}

// Steps over an interface's stored settings when no interface could be made for them: these kinds
// store none and FTDI stores one 32-bit value.
bool DMXDeviceHolder::skipSettings(QDataStream &stream, int kind, int version)
{
    switch (kind) {
    case DMXDeviceBase::DEUSBKind:
    case DMXDeviceBase::UsbLibKind:
    case DMXDeviceBase::VellemanKind:
    case DMXDeviceBase::SunliteKind:
    case DMXDeviceBase::AnymaKind:
    case DMXDeviceBase::EuroliteProKind:
        return true;
    case DMXDeviceBase::FTDIKind: {
        qint32 type = 0;
        stream >> type;
        return stream.status() == QDataStream::Ok;
    }
    default:
        // An unknown kind has settings of unknown length, so the stream is failed with a logged
        // reason rather than misread.
        Q_UNUSED(version)
        RecordIO::refuse(stream, "DMXDeviceHolder::load",
                         QStringLiteral("unknown DMX interface kind %1: its settings cannot be skipped, the DMX "
                                        "devices after it are not read")
                             .arg(kind));
        return false;
    }
}

bool DMXDeviceHolder::load(QDataStream &stream, int version)
{
    qint32 storedId = 0, white = 255;
    double g = 1, r = 1, gr = 1, b = 1;
    bool log = false;
    stream >> storedId >> g >> r >> gr >> b >> white >> log;
    qint32 count = 0;
    stream >> count;
    // Nothing in the holder changes until the header has been read without error.
    if (stream.status() != QDataStream::Ok)
        return false;
    // Rejects a count that needs more bytes than the stream has left at FixtureRecordBytes per
    // fixture.
    if (!RecordIO::countFits(stream, count, FixtureRecordBytes)) {
        RecordIO::refuse(stream, "DMXDeviceHolder::load", QStringLiteral("fixture count %1 does not fit").arg(count));
        return false;
    }
    id = storedId;
    // The ranges of the sliders.
    const LoadedValues told(tr("the DMX device %1").arg(id));
    // Each setter runs with fromWidget false, so the sliders and the log box follow the loaded
    // values when they exist.
    setLogCorrection(log);
    setGamma(told.held(tr("gamma"), g, 0.001, 10.0, 1.0), false);
    setRedGamma(told.held(tr("red gamma"), r, 0.1, 3.0, 1.0), false);
    setGreenGamma(told.held(tr("green gamma"), gr, 0.1, 3.0, 1.0), false);
    setBlueGamma(told.held(tr("blue gamma"), b, 0.1, 3.0, 1.0), false);
    setWhiteLevel(told.held(tr("white level"), white, 0, 255), false);

    // Removes the fixture buildWidget made, along with any others present.
    clearFixtures();
    for (qint32 i = 0; i < count; ++i) {
        auto *fixture = new DMXFixture;
        qint32 key = 0, pixels = 0, start = 0;
        stream >> key >> pixels >> start;
        const LoadedValues fixtureTold(tr("fixture %1 of the DMX device %2").arg(key).arg(id));
        fixture->pixelType.load(stream, &fixtureTold);
        if (stream.status() != QDataStream::Ok) {
            delete fixture;
            return false;
        }
        fixture->key = key;
        // A fixture has one pixel at least, and starts within the universe.
        fixture->pixelCount = fixtureTold.held(tr("pixel count"), pixels, 1, Channels);
        fixture->startChannel = fixtureTold.held(tr("offset"), start, 0, Channels - 1);
        // A key read twice is reported, and dropFixture removes the earlier record so the later
        // one replaces it.
        if (fixtures.contains(key))
            LoadReport::tell(tr("The DMX device %1 lists fixture %2 twice in the file; the one listed last was taken.")
                                 .arg(id)
                                 .arg(key));
        dropFixture(key);
        createFixtureWidget(fixture);
        if (fixture->typeBox) {
            const QSignalBlocker blocker(fixture->typeBox);
            fixture->typeBox->setCurrentText(fixture->pixelType.toString());
        }
        // The lock lasts until the end of this loop pass, covering only the insert.
        QMutexLocker locker(&fixtureLock);
        fixtures.insert(key, fixture);
    }
    // The fixture made with the holder is gone with the ones read: the
    // first one read is chosen, as its button shows.
    if (!fixtures.contains(currentFixture) && !fixtures.isEmpty()) {
        currentFixture = fixtures.firstKey();
        if (DMXFixture *first = fixtures.value(currentFixture); first->button)
            first->button->setPushed(true);
    }

    qint32 kind = 0;
    stream >> kind;
    if (stream.status() != QDataStream::Ok)
        return false;
    // Kind 0 means no interface was saved; only its filler follows.
    if (kind == 0) {
        qint32 filler = 0;
        stream >> filler;
        return stream.status() == QDataStream::Ok;
    }
    qint64 key = 0;
    stream >> key;
    if (stream.status() != QDataStream::Ok)
        return false;

    DMXDeviceBase *found = nullptr;
    // Kinds 200 to 399 are looked up among the USB devices by their key; ArtNet gets a new device,
    // and the combo row is hidden since it cannot be swapped for a USB one.
    if (kind >= 200 && kind <= 399) {
        found = UsbDevicesManager::instance()->findDevice(kind, key);
    } else if (kind == DMXDeviceBase::ArtNetKind) {
        found = new ArtNetDMXDevice(m_context);
        deviceSelectable = false;
        if (m_comboRow)
            m_comboRow->hide();
    }
    if (!found) {
        // The settings are skipped before reporting so the stream stays aligned for the blocks
        // that follow.
        if (!skipSettings(stream, kind, version))
            return false;
        // The link is not kept: the device saves without an interface.
        LoadReport::tell(tr("The DMX device %1 in the file sends through an interface of the kind %2 (key %3) that the "
                            "editor does not find; it has none now, and the next save stores it without one.")
                             .arg(id)
                             .arg(DMXDeviceBase::kindName(kind))
                             .arg(key, 0, 16));
        return true;
    }

    takeDevice(found);
    found->load(stream, version);
    if (m_deviceArea) {
        if (QWidget *settings = found->settingsWidget())
            m_deviceArea->addWidget(settings);
    }
    // The flag set makes a key with a nonzero upper half match no USB entry, since entries carry
    // 32-bit keys.
    if (deviceSelectable && m_combo)
        fillDeviceCombo(key, true);
    emit titleChanged();
    return stream.status() == QDataStream::Ok;
}
