#include "pixMapDevices/dmxdevicecontroller.h"

#include "GUI/buttonwidget.h"
#include "GUI/popupbuttonwidget.h"
#include "GUI/slidebox.h"
#include "colors.h"
#include "pixMapDevices/DMXDevices/artnetdmxdevice.h"
#include "pixMapDevices/DMXDevices/usbdevicesmanager.h"
#include "pixMapDevices/dmxdeviceholder.h"
#include "utils/loadreport.h"
#include "utils/recordio.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// A holder block is at least its id, four gammas, the level, the flag, the
// fixture count and the interface kind and filler.
constexpr int MinHolderBytes = 4 + 4 * 8 + 4 + 1 + 4 + 8;

int whiteness(int r, int g, int b)
{
    const int max = qMax(r, qMax(g, b));
    if (max == 0)
        return 0;
    const int min = qMin(r, qMin(g, b));
    const int s = int(std::lround(255.0 * (max - min) / max));
    return (255 - s) * (r + g + b) / 765;
}

// What the list says when it is empty: an interface is most often missing
// from it because the system does not let the editor open it. Each label
// holds two lines, so that it stays within the height a list entry may take.
QList<QWidget *> notFoundEntries()
{
    auto *none = new QLabel(DMXDeviceController::tr("Not found"));
    none->setEnabled(false);
    none->setFixedSize(120, 32);
    QList<QWidget *> entries{none};
    const QStringList hints = {
        DMXDeviceController::tr("A USB DMX interface needs the udev rule\n"
                                "scripts/udev/60-orbel-dmx.rules (then plug it in again)"),
        DMXDeviceController::tr("and the user in the group plugdev\n"
                                "(sudo usermod -aG plugdev $USER, then log in again).")};
    for (const QString &text : hints) {
        auto *hint = new QLabel(text);
        QFont small = hint->font();
        small.setPointSizeF(small.pointSizeF() - 2);
        hint->setFont(small);
        hint->setFixedSize(hint->sizeHint());
        entries.append(hint);
    }
    return entries;
}

} // namespace

DMXDeviceController::DMXDeviceController(WorkContext *context)
    : PixelDeviceController(context)
    , m_holdTimer(new QTimer(this))
{
    m_type = DMXType;
    m_steadyClock.start();
    setClock(nullptr);
    m_holdTimer->setSingleShot(true);
    connect(m_holdTimer, &QTimer::timeout, this, &DMXDeviceController::holdTimerExpired);
    // Accepted and answered by nothing: no value under it reaches a model.
    registerAddress(QStringLiteral("/orbel/dmxpixelout"));
    UsbDevicesManager::instance()->setWorkContext(context);
}

DMXDeviceController::~DMXDeviceController()
{
    detachFromPort();
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    // Switched off, or the editor ends: the fixtures go dark before their
    // interfaces are let go.
    stopOutput();
    clearHolders();
}

void DMXDeviceController::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock([this] { return m_steadyClock.elapsed(); });
}

DMXDeviceController::Corrections DMXDeviceController::corrections(DMXDeviceHolder *holder, bool corrected)
{
    Corrections tables;
    if (corrected && holder) {
        tables.red = holder->redChain.combinedTable();
        tables.green = holder->greenChain.combinedTable();
        tables.blue = holder->blueChain.combinedTable();
        tables.white = holder->whiteChain.combinedTable();
    }
    return tables;
}

void DMXDeviceController::convert(const Corrections &tables, unsigned char *out, const PixelType &type, QRgb colour)
{
    const int r = qRed(colour), g = qGreen(colour), b = qBlue(colour);
    const auto through = [](const QVector<quint8> &table, int v) {
        return table.size() > v ? table.at(v) : quint8(v);
    };
    for (int i = 0; i < type.channelCount(); ++i) {
        switch (type.letter(i)) {
        case 'R': out[i] = through(tables.red, r); break;
        case 'G': out[i] = through(tables.green, g); break;
        case 'B': out[i] = through(tables.blue, b); break;
        case 'L': out[i] = through(tables.white, (76 * r + 150 * g + 29 * b) / 255); break;
        case 'W': out[i] = through(tables.white, whiteness(r, g, b)); break;
        case '-': out[i] = 0; break;
        default: break;
        }
    }
}

void DMXDeviceController::channelsFromColor(DMXDeviceHolder *holder, unsigned char *out, const PixelType &type,
                                            QRgb colour, bool corrected)
{
    convert(corrections(holder, corrected), out, type, colour);
}

DMXFixture *DMXDeviceController::fixtureOf(const PixelMappingElement &element, DMXDeviceHolder **holder) const
{
    DMXDeviceHolder *h = m_holders.value(int(element.deviceKey));
    if (holder)
        *holder = h;
    return h ? h->fixtures.value(element.index) : nullptr;
}

void DMXDeviceController::HolderOutput::markDirty(int low, int high)
{
    dirtyLow = qMin(dirtyLow, low);
    dirtyHigh = qMax(dirtyHigh, high);
    everLow = qMin(everLow, low);
    everHigh = qMax(everHigh, high);
}

void DMXDeviceController::sendPixels(const QVector<QRgb> &colours, const PixelMappingElement &element)
{
    // Also while held: the picture is kept for the hold's end.
    write(
        element,
        [&](const DMXFixture &fixture, const Corrections &tables, unsigned char *out, int &) {
            const int ch = fixture.pixelType.channelCount();
            const int pixels = qMin(int(element.pixels.size()), fixture.pixelCount);
            for (int i = 0; i < pixels; ++i) {
                const int k = element.pixels.at(i);
                if (k >= 0 && k < colours.size())
                    convert(tables, out + i * ch, fixture.pixelType, colours.at(k));
            }
            return pixels * ch;
        },
        WriteKind::Pass);
}

template<typename Convert>
void DMXDeviceController::write(const PixelMappingElement &element, Convert convertInto, WriteKind kind)
{
    QVector<unsigned char> buffer;
    int start = 0;
    DMXDeviceHolder *holder = nullptr;
    // Lock order: the controller's lock, then the holder's fixture lock
    // (flush takes its output lock after them).
    QMutexLocker locker(&m_lock);
    const DMXFixture *fixture = fixtureOf(element, &holder);
    if (!fixture)
        return;
    {
        QMutexLocker fixtureLocker(&holder->fixtureLock);
        // The holder may have dropped the record while we waited for its lock.
        fixture = holder->fixtures.value(element.index);
        if (!fixture || !holder->device())
            return;
        buffer.resize(fixture->pixelCount * fixture->pixelType.channelCount());
        buffer.fill(0);
        int from = 0;
        const int used =
            convertInto(*fixture, corrections(holder, !m_correctionDisabled.load()), buffer.data(), from);
        from = qBound(0, from, qMax(0, used));
        buffer = buffer.mid(from, qMax(0, used - from));
        start = fixture->startChannel + from;
    }
    if (buffer.isEmpty())
        return;
    HolderOutput &out = m_outputs[holder];
    // Set and cleared under the lock: a pass's write lands before a
    // highlight's fill or after the hold's end, never in between.
    const bool held = m_hold.load();
    if (kind == WriteKind::Pass) {
        const int end = DMXDeviceBase::copyChannels(out.picture.data(), start, buffer);
        for (int c = start; c < end; ++c) {
            out.written.set(size_t(c));
            out.bound.set(size_t(c));
        }
        m_lastPassMs = now();
        // A highlight holds back only the LEDs it lit; a camera scan's hold
        // all of them.
        if ((held && m_holdUntil.load() == NoDeadline) || end <= start)
            return;
        for (int c = start; c < end; ++c) {
            if (!held || !out.lit.test(size_t(c)))
                out.channels[size_t(c)] = out.picture[size_t(c)];
        }
        out.markDirty(start, end);
    } else if (kind == WriteKind::Unbound) {
        // A device that goes blacks its universe once as it goes.
        if (holder->leaving)
            return;
        const int end = DMXDeviceBase::copyChannels(out.picture.data(), start, buffer);
        if (end <= start)
            return;
        // What a highlight lit keeps its colour until the hold's end, which
        // blacks it: no binding writes it now.
        for (int c = start; c < end; ++c) {
            out.bound.reset(size_t(c));
            out.written.reset(size_t(c));
            if (!out.lit.test(size_t(c)))
                out.channels[size_t(c)] = out.picture[size_t(c)];
        }
        out.markDirty(start, end);
        if (held && m_holdUntil.load() == NoDeadline)
            return;
    } else {
        const int end = DMXDeviceBase::copyChannels(out.channels.data(), start, buffer);
        if (end <= start)
            return;
        out.markDirty(start, end);
        for (int c = start; c < end; ++c)
            out.lit.set(size_t(c));
    }
    if (kind != WriteKind::Fill && m_inPass.load()) {
        // The pass's end sends the holder's universe whole.
        return;
    }
    // A stopped output stays silent: the black a hover leaves behind when
    // the window closes must not wake the interface (and its keep-alive).
    if (m_stopped.load())
        return;
    flush(locker, holder);
}

void DMXDeviceController::flush(QMutexLocker &locker, DMXDeviceHolder *holder, bool last)
{
    HolderOutput &out = m_outputs[holder];
    if (out.dirtyHigh <= out.dirtyLow && !last) {
        locker.unlock();
        return;
    }
    const int start = qMin(out.dirtyLow, out.dirtyHigh);
    const QVector<unsigned char> data(out.channels.begin() + start, out.channels.begin() + out.dirtyHigh);
    out.dirtyLow = 512;
    out.dirtyHigh = 0;
    if (last) {
        out.everLow = 512;
        out.everHigh = 0;
    }
    // Lock order: the controller's lock, the holder's fixture lock, then
    // its output lock, taken before the other two go so that the holder
    // and its interface cannot be freed, nor a later flush overtake this
    // one, before the send ends; the interface is called under the output
    // lock alone.
    QMutexLocker fixtureLocker(&holder->fixtureLock);
    DMXDeviceBase *device = holder->device();
    if (!device) {
        fixtureLocker.unlock();
        locker.unlock();
        return;
    }
    QMutexLocker output(&holder->outputLock);
    fixtureLocker.unlock();
    locker.unlock();
    if (data.isEmpty())
        return;
    if (last)
        device->sendLastDMX(start, data);
    else
        device->sendDMX(start, data);
    holder->countFrame(device);
}

void DMXDeviceController::flushAll()
{
    QMutexLocker locker(&m_lock);
    const QList<DMXDeviceHolder *> holders = m_holders.values();
    for (DMXDeviceHolder *holder : holders) {
        // A holder removed meanwhile is not touched (compared, never read).
        const auto same = [holder](const DMXDeviceHolder *h) { return h == holder; };
        if (std::none_of(m_holders.cbegin(), m_holders.cend(), same))
            continue;
        flush(locker, holder);
        locker.relock();
    }
}

void DMXDeviceController::beginPass()
{
    m_inPass = true;
    m_stopped = false;
    {
        QMutexLocker locker(&m_lock);
        m_lastPassMs = now();
    }
    // A hold over by the clock ends here, between two passes' writes.
    if (holdIsDue())
        releaseOutput();
}

void DMXDeviceController::endPass()
{
    {
        QMutexLocker locker(&m_lock);
        for (HolderOutput &out : m_outputs) {
            out.bound = out.written;
            out.written.reset();
        }
    }
    m_inPass = false;
    flushAll();
}

void DMXDeviceController::blackOut(DMXDeviceHolder *holder)
{
    QMutexLocker locker(&m_lock);
    HolderOutput &out = m_outputs[holder];
    if (out.everHigh > out.everLow) {
        std::fill(out.channels.begin() + out.everLow, out.channels.begin() + out.everHigh, 0);
        out.dirtyLow = out.everLow;
        out.dirtyHigh = out.everHigh;
    }
    out.lit.reset();
    flush(locker, holder, true);
}

void DMXDeviceController::stopOutput()
{
    m_stopped = true;
    QList<DMXDeviceHolder *> holders;
    {
        QMutexLocker locker(&m_lock);
        holders = m_holders.values();
    }
    // GUI thread, where holders are freed: they outlive this call.
    for (DMXDeviceHolder *holder : qAsConst(holders))
        blackOut(holder);
}

void DMXDeviceController::fill(const PixelMappingElement &element, QRgb colour, int onlyPixel)
{
    write(
        element,
        [&](const DMXFixture &fixture, const Corrections &tables, unsigned char *out, int &) {
            const int ch = fixture.pixelType.channelCount();
            for (int i = 0; i < fixture.pixelCount; ++i) {
                if (onlyPixel < 0 || i == onlyPixel)
                    convert(tables, out + i * ch, fixture.pixelType, colour);
            }
            return fixture.pixelCount * ch;
        },
        WriteKind::Fill);
}

void DMXDeviceController::lightPixel(const PixelMappingElement &element, int position, QRgb colour)
{
    if (position < 0)
        return;
    // That LED's channels alone: the fixture's others keep the picture.
    write(
        element,
        [&](const DMXFixture &fixture, const Corrections &tables, unsigned char *out, int &from) {
            if (position >= fixture.pixelCount)
                return 0;
            const int ch = fixture.pixelType.channelCount();
            from = position * ch;
            convert(tables, out + from, fixture.pixelType, colour);
            return from + ch;
        },
        WriteKind::Fill);
}

void DMXDeviceController::fillElement(const PixelMappingElement &element, QRgb colour)
{
    fill(element, colour, -1);
}

void DMXDeviceController::fillPixel(const PixelMappingElement &element, int position, QRgb colour)
{
    // A position outside the fixture sends it all dark.
    fill(element, colour, position < 0 ? INT_MAX : position);
}

void DMXDeviceController::blackElement(const PixelMappingElement &element)
{
    fillElement(element, qRgba(0, 0, 0, 255));
}

void DMXDeviceController::darkenUnbound(const PixelMappingElement &element, int firstLed)
{
    // The buffer comes zeroed: black in every channel order.
    write(
        element,
        [&](const DMXFixture &fixture, const Corrections &, unsigned char *, int &from) {
            const int ch = fixture.pixelType.channelCount();
            from = qMax(0, firstLed) * ch;
            return qMin(int(element.pixels.size()), fixture.pixelCount) * ch;
        },
        WriteKind::Unbound);
}

void DMXDeviceController::highlight(const PixelMappingElement &element, int sensorPixel)
{
    // A user lights an element of the window the running output shows.
    m_stopped = false;
    {
        // Held before the fill: no pass writes the picture over what it
        // lights.
        QMutexLocker locker(&m_lock);
        m_hold = true;
        m_holdUntil = now() + HoldMs;
    }
    if (sensorPixel == -1)
        fillElement(element, appColors->control().rgba());
    else
        lightPixel(element, element.pixels.indexOf(sensorPixel), appColors->selected().rgba());
    m_holdTimer->start(HoldMs);
}

void DMXDeviceController::endHighlight()
{
    // A camera scan's hold is not the pointer's to end.
    if (m_holdUntil.load() != NoDeadline)
        releaseOutput();
}

void DMXDeviceController::setCorrectionEnabled(bool enabled)
{
    m_correctionDisabled = !enabled;
}

QString DMXDeviceController::elementText(const PixelMappingElement &element)
{
    QMutexLocker locker(&m_lock);
    DMXDeviceHolder *holder = m_holders.value(int(element.deviceKey));
    return holder ? holder->elementText(element.index) : QString();
}

QWidget *DMXDeviceController::elementWidget(const PixelMappingElement &element)
{
    QMutexLocker locker(&m_lock);
    DMXFixture *fixture = fixtureOf(element);
    return fixture ? fixture->widget.data() : nullptr;
}

void DMXDeviceController::selectElement(const PixelMappingElement &element)
{
    QPointer<ButtonWidget> button;
    {
        QMutexLocker locker(&m_lock);
        if (const DMXFixture *fixture = fixtureOf(element))
            button = fixture->button;
    }
    // The click's signals reach the pixel mapping: no lock held.
    if (button)
        button->click();
}

bool DMXDeviceController::hasElementDevice(const PixelMappingElement &)
{
    return true;
}

QList<PixelMappingElement> DMXDeviceController::elements()
{
    QMutexLocker locker(&m_lock);
    QList<PixelMappingElement> list;
    for (DMXDeviceHolder *holder : qAsConst(m_holders)) {
        QMutexLocker fixtureLocker(&holder->fixtureLock);
        for (auto it = holder->fixtures.cbegin(); it != holder->fixtures.cend(); ++it) {
            PixelMappingElement element = holder->makeElement(it.key());
            element.controller = this;
            list.append(element);
        }
    }
    return list;
}

void DMXDeviceController::holdOutput()
{
    // A camera scan lights elements while the output runs.
    m_stopped = false;
    QMutexLocker locker(&m_lock);
    m_hold = true;
    m_holdUntil = NoDeadline;
}

bool DMXDeviceController::holdIsDue() const
{
    const qint64 until = m_holdUntil.load();
    return m_hold.load() && until != NoDeadline && now() >= until;
}

void DMXDeviceController::holdTimerExpired()
{
    const qint64 until = m_holdUntil.load();
    if (!m_hold.load() || until == NoDeadline)
        return;
    const qint64 left = until - now();
    if (left > 0)
        m_holdTimer->start(int(qMin<qint64>(left, HoldMs)));
    else
        releaseOutput();
}

void DMXDeviceController::releaseOutput()
{
    {
        // In one go, so that one universe carries both: the LEDs a binding
        // writes take the picture the passes wrote meanwhile, those the
        // hold lit and no binding writes go black. A fixture no pass has
        // written for a while is bound no more.
        QMutexLocker locker(&m_lock);
        const bool passesCome = now() - m_lastPassMs <= PassGoneMs;
        for (HolderOutput &out : m_outputs) {
            for (int c = 0; c < 512; ++c) {
                const bool bound = passesCome && out.bound.test(size_t(c));
                if (!bound && !out.lit.test(size_t(c)))
                    continue;
                const unsigned char value = bound ? out.picture[size_t(c)] : 0;
                if (value != out.channels[size_t(c)] || out.lit.test(size_t(c))) {
                    out.channels[size_t(c)] = value;
                    out.markDirty(c, c + 1);
                }
            }
            out.lit.reset();
        }
        m_hold = false;
        m_holdUntil = NoDeadline;
    }
    // The timer lives on the GUI thread; a camera scan's thread and the
    // pixel sender ask it.
    if (QThread::currentThread() == m_holdTimer->thread())
        m_holdTimer->stop();
    else
        QMetaObject::invokeMethod(m_holdTimer, "stop", Qt::QueuedConnection);
    if (!m_stopped.load())
        flushAll();
}

void DMXDeviceController::choicedDeviceSlot(PixelMappingElement element)
{
    if (m_loading)
        return;
    element.controller = this;
    m_lastChoice = element;
    emit choicedDevice(element);
}

void DMXDeviceController::chooseAfterLoad(const PixelMappingElement &before, DMXDeviceHolder *lastRead)
{
    bool keepsBefore = false;
    {
        QMutexLocker locker(&m_lock);
        keepsBefore = before.controller == this && fixtureOf(before);
    }
    // The button's click tells the choice; no lock held.
    if (keepsBefore)
        selectElement(before);
    else if (lastRead)
        lastRead->emitCurrentChoice();
}

void DMXDeviceController::removingElementSlot(PixelMappingElement element)
{
    element.controller = this;
    emit removingElement(element);
}

void DMXDeviceController::hoverFixtureSlot(PixelMappingElement element, bool hovered)
{
    element.controller = this;
    if (hovered)
        highlight(element, -1);
    else
        // The pointer leaving ends the highlight's hold: the picture comes
        // back at once; blacking the fixture first would blank its bound
        // LEDs until the hold's time was over.
        endHighlight();
}

void DMXDeviceController::removingDeviceSlot()
{
    auto *holder = qobject_cast<DMXDeviceHolder *>(sender());
    if (!holder)
        return;
    QPointer<SlideBox> box;
    {
        QMutexLocker locker(&m_lock);
        if (m_holders.value(holder->id) != holder)
            return;
    }
    // Its fixtures go dark before it goes.
    blackOut(holder);
    {
        QMutexLocker locker(&m_lock);
        box = m_holderBoxes.take(holder->id);
        m_holders.remove(holder->id);
        m_outputs.remove(holder);
    }
    if (box) {
        box->hide();
        box->deleteLater();
    }
    // Its own signal is still being delivered: delete it once it returns
    // (its destructor waits for a send that may still use its interface).
    holder->deleteLater();
}

void DMXDeviceController::setBoxTitle(SlideBox *box, DMXDeviceHolder *holder)
{
    DMXDeviceBase *device = holder->device();
    if (!device)
        return;
    QString title = device->title();
    if (!device->isConnected())
        title += tr(" (disconnected)");
    box->titleButton()->setText(title);
}

void DMXDeviceController::addHolder(DMXDeviceHolder *holder)
{
    {
        // A fresh id can meet one that a loaded holder took from the file:
        // the newcomer moves on, the loaded holder stays.
        QMutexLocker locker(&m_lock);
        while (m_holders.contains(holder->id) && m_holders.value(holder->id) != holder)
            holder->id = workContext()->nextId();
    }
    connect(holder, &DMXDeviceHolder::choicedDevice, this, &DMXDeviceController::choicedDeviceSlot);
    connect(holder, &DMXDeviceHolder::hoverDevice, this, &DMXDeviceController::hoverFixtureSlot);
    connect(holder, &DMXDeviceHolder::removingElement, this, &DMXDeviceController::removingElementSlot);
    connect(holder, &DMXDeviceHolder::removingDevice, this, &DMXDeviceController::removingDeviceSlot);
    QWidget *content = holder->buildWidget();
    auto *box = new SlideBox(m_panel, content, QString(), true);
    setBoxTitle(box, holder);
    QPointer<SlideBox> guardedBox(box);
    connect(holder, &DMXDeviceHolder::titleChanged, box, [this, guardedBox, holder] {
        if (guardedBox)
            setBoxTitle(guardedBox, holder);
    });
    if (DMXDeviceBase *device = holder->device()) {
        // A USB interface that leaves or comes back shows it in the title.
        connect(device, &DMXDeviceBase::connectionChanged, holder, &DMXDeviceHolder::titleChanged,
                Qt::UniqueConnection);
    }
    if (m_holderListLayout)
        m_holderListLayout->addWidget(box);
    QPointer<SlideBox> old;
    {
        QMutexLocker locker(&m_lock);
        old = m_holderBoxes.value(holder->id);
        m_holders.insert(holder->id, holder);
        m_holderBoxes.insert(holder->id, box);
    }
    if (old && old != box) {
        old->hide();
        old->deleteLater();
    }
}

void DMXDeviceController::clearHolders()
{
    QList<DMXDeviceHolder *> list;
    QList<QPointer<SlideBox>> boxes;
    {
        QMutexLocker locker(&m_lock);
        list = m_holders.values();
        m_outputs.clear();
        boxes = m_holderBoxes.values();
        m_holders.clear();
        m_holderBoxes.clear();
    }
    // Out of the tables, no new send finds them; each holder waits for a
    // send still inside its interface before it goes.
    for (const QPointer<SlideBox> &box : qAsConst(boxes)) {
        if (box) {
            box->hide();
            box->deleteLater();
        }
    }
    qDeleteAll(list);
}

DMXDeviceController::FormerHolders DMXDeviceController::takeHolders()
{
    FormerHolders former;
    QMutexLocker locker(&m_lock);
    former.holders = m_holders.values();
    former.boxes = m_holderBoxes.values();
    m_holders.clear();
    m_holderBoxes.clear();
    return former;
}

void DMXDeviceController::dropFormerHolders(const FormerHolders &former)
{
    QList<DMXDeviceHolder *> current;
    {
        QMutexLocker locker(&m_lock);
        current = m_holders.values();
    }
    // GUI thread, where holders are freed: the current ones outlive this
    // call, and the former ones are in no table any more.
    for (DMXDeviceHolder *holder : former.holders) {
        const DMXDeviceBase *device = holder->device();
        const bool drivenAgain = std::any_of(current.cbegin(), current.cend(), [device](DMXDeviceHolder *now) {
            return drivesSameOutput(now->device(), device);
        });
        if (!drivenAgain)
            blackOut(holder);
        QMutexLocker locker(&m_lock);
        m_outputs.remove(holder);
    }
    for (const QPointer<SlideBox> &box : former.boxes) {
        if (box) {
            box->hide();
            box->deleteLater();
        }
    }
    // Each waits for a send still inside its interface before it goes.
    qDeleteAll(former.holders);
}

bool DMXDeviceController::drivesSameOutput(const DMXDeviceBase *a, const DMXDeviceBase *b)
{
    if (!a || !b)
        return false;
    if (a == b)
        return true;
    if (a->kind != b->kind || a->key() != b->key())
        return false;
    const auto *artNetA = qobject_cast<const ArtNetDMXDevice *>(a);
    const auto *artNetB = qobject_cast<const ArtNetDMXDevice *>(b);
    if (!artNetA || !artNetB)
        return true;
    return artNetA->address() == artNetB->address() && artNetA->destination() == artNetB->destination();
}

DMXDeviceHolder *DMXDeviceController::addArtNetHolder()
{
    auto *holder = new DMXDeviceHolder(workContext(), new ArtNetDMXDevice(workContext()));
    holder->deviceSelectable = false;
    addHolder(holder);
    return holder;
}

DMXDeviceHolder *DMXDeviceController::addUsbHolder(unsigned int deviceId)
{
    DMXDeviceBase *device = UsbDevicesManager::instance()->device(deviceId);
    auto *holder = new DMXDeviceHolder(workContext(), device);
    addHolder(holder);
    if (m_usbPopup)
        m_usbPopup->hidePopup();
    return holder;
}

QWidget *DMXDeviceController::initUI()
{
    m_panel = new QWidget;
    // Never squeezed below its natural height: the devices column scrolls.
    m_panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    m_panel->setBackgroundRole(QPalette::Mid);
    m_panel->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    m_title = new QLabel(tr("DMX devices:"), m_panel);
    m_title->setFixedHeight(28);
    QFont small = m_title->font();
    small.setPointSizeF(small.pointSizeF() - 2);
    m_title->setFont(small);
    m_title->setStyleSheet(QStringLiteral("QLabel { color: #AAAAAA }"));
    layout->addWidget(m_title);

    QList<QWidget *> entries;
    const QMap<unsigned int, QString> devices = UsbDevicesManager::instance()->devices();
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        auto *entry = new ButtonWidget(it.value());
        entry->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        entry->setFixedSize(230, 32);
        const unsigned int id = it.key();
        connect(entry, &ButtonWidget::clicked, this, [this, id] { addUsbHolder(id); });
        entries.append(entry);
    }
    if (entries.isEmpty())
        entries = notFoundEntries();
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_artNetButton = new ButtonWidget(tr("+ArtNet"), m_panel);
    m_artNetButton->setMaximumWidth(200);
    connect(m_artNetButton.data(), &ButtonWidget::clicked, this, [this] { addArtNetHolder(); });
    m_usbPopup = new PopupButtonWidget(tr("+USB DMX"), entries, true, m_panel);
    m_usbPopup->setMaximumWidth(200);
    row->addWidget(m_artNetButton);
    row->addWidget(m_usbPopup);
    layout->addLayout(row);

    m_holderListLayout = new QVBoxLayout;
    m_holderListLayout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_holderListLayout);
    return m_panel;
}

void DMXDeviceController::save(QDataStream &stream)
{
    QMutexLocker locker(&m_lock);
    // Ascending ids: the same project always writes the same bytes.
    QList<int> ids = m_holders.keys();
    std::sort(ids.begin(), ids.end());
    stream << qint32(ids.size());
    for (int id : qAsConst(ids))
        m_holders.value(id)->save(stream);
}

void DMXDeviceController::load(QDataStream &stream, qint32 version)
{
    qint32 count = 0;
    stream >> count;
    const PixelMappingElement before = m_lastChoice;
    // The holders read now take the place of the former ones, which go
    // once they are read (the guard runs after the choice is told): an
    // interface read again keeps its last frame until the new picture's
    // first pass, with no black frame between (a reload of the same
    // project), and only one that no holder drives now goes dark.
    const FormerHolders former = takeHolders();
    const auto dropFormer = qScopeGuard([this, &former] { dropFormerHolders(former); });
    if (stream.status() != QDataStream::Ok || count <= 0)
        return;
    // A holder is built (and picks its first fixture) under a provisional
    // id and learns its own from the file afterwards: a choice told before
    // would bind a drag on the matrix to a fixture that does not exist.
    m_loading = true;
    QPointer<DMXDeviceHolder> lastRead;
    const auto tellTheChoice = qScopeGuard([this, before, &lastRead] {
        m_loading = false;
        chooseAfterLoad(before, lastRead);
    });
    if (!RecordIO::countFits(stream, count, MinHolderBytes)) {
        RecordIO::refuse(stream, "DMXDeviceController::load",
                         QStringLiteral("holder count %1 does not fit").arg(count));
        return;
    }
    for (qint32 i = 0; i < count; ++i) {
        auto *holder = new DMXDeviceHolder(workContext(), nullptr);
        addHolder(holder);
        // After addHolder, which moves it past the ids already loaded.
        const int provisional = holder->id;
        const bool read = holder->load(stream, version);
        int storedTwice = -1;
        {
            QMutexLocker locker(&m_lock);
            QPointer<SlideBox> box = m_holderBoxes.take(provisional);
            m_holders.remove(provisional);
            if (m_holders.contains(holder->id)) {
                // A stored id met twice: the later holder takes a fresh id
                // rather than replace the one already loaded.
                storedTwice = holder->id;
                holder->id = provisional;
            }
            m_holders.insert(holder->id, holder);
            m_holderBoxes.insert(holder->id, box);
        }
        if (storedTwice != -1)
            LoadReport::tell(tr("Two DMX devices of the file have the id %1; the second one is the DMX device %2 now, "
                                "and what the file binds to the id %1 goes to the first.")
                                 .arg(storedTwice)
                                 .arg(provisional));
        lastRead = holder;
        if (!read)
            break;
    }
}

double DMXDeviceController::outputRate() const
{
    QList<DMXDeviceHolder *> holders;
    {
        QMutexLocker locker(&m_lock);
        holders = m_holders.values();
    }
    // GUI thread, where holders are freed: they outlive this call.
    double busiest = 0;
    for (const DMXDeviceHolder *holder : qAsConst(holders))
        busiest = qMax(busiest, holder->outputRate());
    return busiest;
}

QList<int> DMXDeviceController::holderIds() const
{
    QMutexLocker locker(&m_lock);
    QList<int> ids = m_holders.keys();
    std::sort(ids.begin(), ids.end());
    return ids;
}

DMXDeviceHolder *DMXDeviceController::holder(int id) const
{
    QMutexLocker locker(&m_lock);
    return m_holders.value(id);
}

SlideBox *DMXDeviceController::holderBox(int id) const
{
    QMutexLocker locker(&m_lock);
    return m_holderBoxes.value(id).data();
}
