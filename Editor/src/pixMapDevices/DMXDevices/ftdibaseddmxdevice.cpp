/*
 * Drives an FTDI-chip DMX interface as Enttec Open DMX or Enttec DMX Pro through an FtdiPort.
 * sendDMX copies channels into m_channels under m_lock, marks them dirty and wakes a port thread,
 * which it starts on first use. portLoop takes port ownership, and runPort snapshots a Frame, lets
 * go of the lock, opens the port when needed and writes the frame, looping until no channels wait.
 * Type changes, loads and departures go through closeSoon, which closes at once when no thread
 * owns the port and otherwise leaves m_closeWanted for the owner. flush waits on m_changed, and
 * the destructor joins the thread before the last close.
 */
#include "pixMapDevices/DMXDevices/ftdibaseddmxdevice.h"

#include "sources/sourcesfactory.h"
#include "utils/loadreport.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QDebug>
#include <QLabel>
#include <QMutexLocker>
#include <QThread>
#include <QVBoxLayout>

#include <cstring>

namespace {

std::function<void(int)> &pauseFunction()
{
    // Shared by every object; it is empty by default, so pause() falls back to a real sleep.
    static std::function<void(int)> function;
    return function;
}


} // namespace

FTDIBasedDMXDevice::FTDIBasedDMXDevice(WorkContext *context, const QString &identifier, FtdiBus *bus)
    : DMXDeviceBase(context)
    , m_identifier(identifier)
    , m_port(bus ? bus->createPort() : nullptr)
{
    kind = FTDIKind;
}

FTDIBasedDMXDevice::~FTDIBasedDMXDevice()
{
    {
        // m_stop is set and the wake sent under the lock, so portLoop cannot miss the wake between
        // its check and its wait.
        QMutexLocker locker(&m_lock);
        m_stop = true;
        m_changed.wakeAll();
    }
    // The one wait for the port: it cannot go while a call is under way.
    if (m_portThread.joinable())
        m_portThread.join();
    // After the join no thread owns the port, so this close has no other port user.
    closePort();
}

void FTDIBasedDMXDevice::setPauseFunction(std::function<void(int)> pause)
{
    pauseFunction() = std::move(pause);
}

void FTDIBasedDMXDevice::pause(int ms)
{
    if (pauseFunction())
        pauseFunction()(ms);
    else
        QThread::msleep(ulong(ms));
}

QMap<QString, int> FTDIBasedDMXDevice::listDevices(FtdiBus *bus)
{
    QMap<QString, int> devices;
    QList<QByteArray> serials;
    if (!bus || !bus->listSerials(&serials))
        return devices;
    for (int i = 0; i < serials.size(); ++i) {
        const QString serial = QString::fromLatin1(serials.at(i));
        // Example: serials "A1" and "" give "A1"->0 and "_1"->1; openPort reads the "_" form back
        // as an index. A serial listed twice keeps its last index.
        devices.insert(serial.isEmpty() ? QStringLiteral("_%1").arg(i) : serial, i);
    }
    return devices;
}

// The result is length + 5 bytes: delimiter, label, length low, length high, payload, end
// delimiter. For example label 6 with 3 bytes gives 0x7E 6 3 0, the 3 bytes, then 0xE7.
QByteArray FTDIBasedDMXDevice::proMessage(int label, const unsigned char *payload, int length)
{
    QByteArray message;
    message.reserve(length + 5);
    message.append(char(StartDelimiter));
    message.append(char(label));
    message.append(char(length & 0xFF));
    message.append(char(length >> 8));
    message.append(reinterpret_cast<const char *>(payload), length);
    message.append(char(EndDelimiter));
    return message;
}

QWidget *FTDIBasedDMXDevice::settingsWidget()
{
    auto *panel = new QWidget;
    initUI(panel);
    return panel;
}

void FTDIBasedDMXDevice::initUI(QWidget *panel)
{
    qDebug() << "FTDIBasedDMXDevice::initUI()";
    panel->setBackgroundRole(QPalette::Window);
    panel->setAutoFillBackground(true);
    panel->setContentsMargins(0, 0, 0, 0);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new QLabel(tr("Device type:"), panel));
    m_typeBox = new QComboBox(panel);
    m_typeBox->setFixedHeight(32);
    // Item order matches DeviceType: index 0 is OpenDmx and index 1 is ProDmx.
    m_typeBox->addItem(QStringLiteral("Enttec Open DMX"));
    m_typeBox->addItem(QStringLiteral("Enttec DMX Pro"));
    m_typeBox->setCurrentIndex(deviceType());
    layout->addWidget(m_typeBox);
    // The connection is made after setCurrentIndex, so the initial selection does not close the
    // port.
    connect(m_typeBox.data(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &FTDIBasedDMXDevice::currentDevTypeChanged);
}

void FTDIBasedDMXDevice::currentDevTypeChanged(int type)
{
    QMutexLocker locker(&m_lock);
    // Any index other than ProDmx becomes OpenDmx.
    m_type = type == ProDmx ? ProDmx : OpenDmx;
    closeSoon(locker);
}

void FTDIBasedDMXDevice::setPresent(bool present)
{
    // Gone: sends stop before the port is let go of.
    if (!present)
        setConnected(false);
    {
        QMutexLocker locker(&m_lock);
        closeSoon(locker);
    }
    if (present) {
        setConnected(true);
        // Channels written before it left go out again.
        QMutexLocker locker(&m_lock);
        // runPort leaves m_dirty set when it stops for a disconnect, so this wake lets portHasWork
        // see the earlier channels again.
        m_changed.wakeAll();
    }
}

bool FTDIBasedDMXDevice::flush(int timeoutMs)
{
    QMutexLocker locker(&m_lock);
    QDeadlineTimer deadline(timeoutMs);
    // Returns true at once when nobody owns the port and nothing waits. Otherwise it waits on
    // m_changed, which portLoop and closeSoon signal when they give up ownership.
    while (m_portOwned || portHasWork()) {
        if (!m_changed.wait(&m_lock, deadline))
            return false;
    }
    return true;
}

bool FTDIBasedDMXDevice::portHasWork() const
{
    // A pending close is work whatever the connection state; dirty channels count only while
    // connected and once the thread exists.
    return m_closeWanted || (m_dirty && isConnected() && m_portThread.joinable());
}

void FTDIBasedDMXDevice::portLoop()
{
    QMutexLocker locker(&m_lock);
    while (!m_stop) {
        // Ownership here means the GUI thread is closing the port inside closeSoon; the loop waits
        // for its wake.
        if (m_portOwned || !portHasWork()) {
            m_changed.wait(&m_lock);
            continue;
        }
        // The flag brackets runPort, so closeSoon defers to it and flush waits for it.
        m_portOwned = true;
        runPort(locker);
        m_portOwned = false;
        m_changed.wakeAll();
    }
}

void FTDIBasedDMXDevice::closeSoon(QMutexLocker &locker)
{
    // Clearing m_open makes the next frame open the port again.
    m_open = false;
    if (m_portOwned) {
        // The owner checks m_closeWanted at the top of each turn in runPort.
        m_closeWanted = true;
        return;
    }
    // Nobody is inside a port call: closing only lets go of the chip.
    m_portOwned = true;
    // The lock is let go around the close so sendDMX is never held up by a port call; m_portOwned
    // keeps the port thread out meanwhile.
    locker.unlock();
    closePort();
    locker.relock();
    m_portOwned = false;
    m_changed.wakeAll();
}

void FTDIBasedDMXDevice::closePort()
{
    // Closing a port that is not open does nothing, so repeated closes are harmless.
    if (m_port && m_port->isOpen())
        m_port->close();
}

int FTDIBasedDMXDevice::deviceType() const
{
    QMutexLocker locker(&m_lock);
    return m_type;
}

QByteArray FTDIBasedDMXDevice::widgetParameters() const
{
    QMutexLocker locker(&m_lock);
    return QByteArray(reinterpret_cast<const char *>(m_widgetParameters), 5);
}

double FTDIBasedDMXDevice::sentFrameRate() const
{
    return m_sentFrames.rate(RateWindow::steadyMs());
}

qint64 FTDIBasedDMXDevice::key() const
{
    return qint64(quint32(SourcesFactory::keyHash(m_identifier)));
}

QString FTDIBasedDMXDevice::title() const
{
    return QStringLiteral("Enttec compatible(FTDI based)");
}

QString FTDIBasedDMXDevice::description() const
{
    return title() + QStringLiteral("[") + m_identifier + QStringLiteral("]");
}

void FTDIBasedDMXDevice::save(QDataStream &stream)
{
    stream << qint32(deviceType());
}

void FTDIBasedDMXDevice::load(QDataStream &stream, int)
{
    qint32 type = 0;
    stream >> type;
    // Only a value actually read is judged. For example a stored 7 is reported and becomes
    // OpenDmx. A short stream leaves m_type unchanged but still closes the port.
    if (stream.status() == QDataStream::Ok && type != OpenDmx && type != ProDmx)
        LoadReport::tell(tr("The kind of the FTDI DMX interface \"%1\" in the file, %2, is none the editor knows; it "
                            "is Open DMX now.")
                             .arg(m_identifier, QString::number(type)));
    {
        QMutexLocker locker(&m_lock);
        if (stream.status() == QDataStream::Ok)
            m_type = type == ProDmx ? ProDmx : OpenDmx;
        closeSoon(locker);
    }
    if (m_typeBox) {
        // The blocker keeps the box from calling currentDevTypeChanged and closing the port a
        // second time.
        const QSignalBlocker blocker(m_typeBox);
        m_typeBox->setCurrentIndex(deviceType());
    }
    emit titleChanged();
}

bool FTDIBasedDMXDevice::openPort()
{
    if (!m_port)
        return false;
    // "_3" opens by index 3; "_x" fails the conversion and the open returns false.
    if (m_identifier.startsWith(QLatin1Char('_'))) {
        bool ok = false;
        const int index = m_identifier.midRef(1).toInt(&ok);
        return ok && m_port->openByIndex(index);
    }
    return m_port->openBySerial(m_identifier.toLatin1());
}

bool FTDIBasedDMXDevice::openOpenDmxDevices()
{
    qDebug() << "Opening device=" << m_identifier << "...";
    if (!openPort())
        return false;
    // The && chain stops at the first call that fails, and the port is then closed again. The line
    // is set to 8 data bits, 2 stop bits, no parity and no flow control.
    const bool configured = m_port->resetDevice() && m_port->setDivisor(12)
        && m_port->setDataCharacteristics(8, 2, FtdiPort::NoParity) && m_port->setNoFlowControl()
        && m_port->clearRts() && m_port->purgeTransmit() && m_port->purgeReceive();
    if (!configured) {
        closePort();
        return false;
    }
    qDebug() << "Enttec Open DMX opened.";
    // Goes through pause() so tests can replace the wait.
    pause(500);
    return true;
}

bool FTDIBasedDMXDevice::openProDmxDevices(unsigned char *parameters, bool *retry)
{
    *retry = false;
    bool opened = false;
    // Up to three tries with a pause of 750 before the second and third, so at most 1500 in
    // pauses.
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        qDebug() << "Opening device=" << m_identifier << "...";
        if (attempt > 0)
            pause(750);
        opened = openPort();
    }
    if (!opened)
        return false;
    quint32 version = 0;
    if (m_port->driverVersion(&version))
        qDebug().noquote() << QStringLiteral("FTDI driver version: %1.%2.%3")
                                  .arg((version >> 16) & 0xFF)
                                  .arg((version >> 8) & 0xFF)
                                  .arg(version & 0xFF);
    else
        qDebug() << "Unable to Get FTDI Driver Version";
    m_port->setTimeouts(120, 100);
    // Stale bytes are dropped before the request, so the read that follows sees the reply.
    m_port->purgeReceive();

    const unsigned char zeros[2] = {0, 0};
    // A failed write is tried once more after purging the transmit buffer. A second failure closes
    // the port and sets retry, which makes runPort clear m_open.
    if (!writeProMessage(GetWidgetParameters, zeros, 2)) {
        m_port->purgeTransmit();
        if (!writeProMessage(GetWidgetParameters, zeros, 2)) {
            closePort();
            *retry = true;
            return false;
        }
    }
    qDebug() << "Waiting for reply...";
    // Two reads are tried; readProMessage discards any reply with another label.
    if (!readProMessage(GetWidgetParameters, parameters, 5) && !readProMessage(GetWidgetParameters, parameters, 5)) {
        closePort();
        *retry = true;
        qDebug() << "Enttec DMX PRO device not found.";
        return false;
    }
    unsigned char serial[4] = {};
    // The serial number exchange is not checked, and the opening succeeds either way.
    writeProMessage(GetSerialNumber, zeros, 2);
    readProMessage(GetSerialNumber, serial, 4);
    qDebug() << "Enttec DMX PRO Connected. FW ver." << parameters[1] << "." << parameters[0];
    // Example: parameters[2] = 9 gives int(96.03) + 100 = 196 and parameters[3] = 1 gives 10.
    qDebug().noquote().nospace() << "\tBreak time: " << int(parameters[2] * 10.67) + 100 << "µs"
                                 << ", MAB time: " << int(parameters[3] * 10.67) << "µs"
                                 << ", send rate: " << parameters[4] << " pkts/sec";
    return true;
}

bool FTDIBasedDMXDevice::writeProMessage(int label, const unsigned char *payload, int length)
{
    const unsigned char header[4] = {StartDelimiter, quint8(label), quint8(length & 0xFF), quint8(length >> 8)};
    if (m_port->write(header, 4) < 4)
        return false;
    // A short write of any part fails the whole message, and the payload write is skipped when
    // length is 0.
    if (length > 0 && m_port->write(payload, length) < length)
        return false;
    const unsigned char end = EndDelimiter;
    return m_port->write(&end, 1) == 1;
}

bool FTDIBasedDMXDevice::readByte(unsigned char *byte)
{
    return m_port->read(byte, 1) == 1;
}

bool FTDIBasedDMXDevice::readProMessage(int label, unsigned char *destination, int size)
{
    unsigned char byte = 0;
    // A chatty line cannot hold the sender here for ever.
    int skipped = 0;
    for (;;) {
        // Each byte read while hunting for a delimiter counts, so a line that never sends the
        // label ends the read after MaxSkippedBytes (4096) bytes.
        do {
            if (!readByte(&byte) || ++skipped > MaxSkippedBytes)
                return false;
        } while (byte != StartDelimiter);
        if (!readByte(&byte))
            return false;
        // A wrong label sends the search back to look for the next delimiter.
        if (byte == label)
            break;
    }
    unsigned char low = 0, high = 0;
    if (!readByte(&low) || !readByte(&high))
        return false;
    // Little-endian: low 0x05 and high 0x00 give 5.
    const int length = low | (high << 8);
    // Longer payloads are refused so they cannot overrun payload.
    if (length > ChannelCount)
        return false;
    unsigned char payload[ChannelCount];
    if (length > 0 && m_port->read(payload, length) < length)
        return false;
    if (!readByte(&byte) || byte != EndDelimiter)
        return false;
    // A payload shorter than asked for leaves the rest zero, never old bytes.
    std::memset(destination, 0, size_t(size));
    // Example: length 3 with size 5 copies 3 bytes and leaves 2 zero; length 8 with size 5 copies
    // 5 and drops the rest.
    std::memcpy(destination, payload, size_t(qMin(size, length)));
    return true;
}

void FTDIBasedDMXDevice::sendOpenDmxFrame(const unsigned char *channels)
{
    // The break, start code 0 and all ChannelCount channels go out on every frame, whatever the
    // frame's count.
    m_port->setBreakOn();
    m_port->setBreakOff();
    const unsigned char startCode = 0;
    m_port->write(&startCode, 1);
    m_port->write(channels, ChannelCount);
}

void FTDIBasedDMXDevice::sendDMX(int start, const QVector<unsigned char> &data)
{
    // Innermost lock: a holder's output lock may be held. Held for the copy
    // alone: the port thread sends.
    QMutexLocker locker(&m_lock);
    if (!isConnected() || !m_port)
        return;
    if (start < 0) {
        copyChannels(m_channels, start, data); // refuses it, with the warning
        return;
    }
    // Example: start 500 with 20 bytes copies 12 (512 - 500). A start at or past ChannelCount
    // copies nothing but still marks the channels dirty.
    if (start < ChannelCount && !data.isEmpty())
        std::memcpy(m_channels + start, data.constData(), size_t(qMin(data.size(), ChannelCount - start)));
    // Example: start 10 with 5 bytes gives 15, and an earlier 100 still stands.
    m_pendingCount = qMax(m_pendingCount, qMin(start + data.size(), int(ChannelCount)));
    m_dirty = true;
    if (!m_portThread.joinable())
        m_portThread = std::thread([this] { portLoop(); });
    m_changed.wakeAll();
}

void FTDIBasedDMXDevice::runPort(QMutexLocker &locker)
{
    for (;;) {
        // A pending close comes before any frame; closeSoon already cleared m_open, so the next
        // frame reopens the port.
        if (m_closeWanted) {
            m_closeWanted = false;
            locker.unlock();
            closePort();
            locker.relock();
            continue;
        }
        if (!m_dirty || !isConnected())
            return;
        Frame frame;
        frame.type = m_type;
        frame.mustOpen = !m_open;
        frame.count = m_pendingCount;
        std::memcpy(frame.channels, m_channels, sizeof frame.channels);
        // The state is cleared under the lock; sends that arrive during the port calls set m_dirty
        // again, and the next turn sends the newest values.
        m_open = true;
        m_pendingCount = 0;
        m_dirty = false;

        locker.unlock();
        unsigned char parameters[5] = {};
        bool gotParameters = false;
        bool retry = false;
        if (frame.mustOpen) {
            if (frame.type == OpenDmx) {
                // m_open stays true, so a failed Open DMX opening is not tried again until the
                // next close; sendFrame then drops the frame.
                if (!openOpenDmxDevices())
                    qDebug() << "Connecting to Enttec Open DMX is failed.";
            } else {
                gotParameters = openProDmxDevices(parameters, &retry);
            }
        }
        sendFrame(frame);
        locker.relock();

        // The parameters are kept only from a Pro opening that got its reply.
        if (gotParameters)
            std::memcpy(m_widgetParameters, parameters, sizeof m_widgetParameters);
        // A Pro that did not answer is asked again on the next send.
        if (retry)
            m_open = false;
    }
}

void FTDIBasedDMXDevice::sendFrame(const Frame &frame)
{
    // A frame for a closed port is dropped and not counted in the rate.
    if (!m_port->isOpen())
        return;
    if (frame.type == OpenDmx) {
        sendOpenDmxFrame(frame.channels);
    } else {
        // Pro payload: start code 0 then count channels, so a count of 15 sends a length of 16,
        // and 0 sends the start code alone.
        const int n = qMax(0, frame.count);
        unsigned char payload[ChannelCount + 1];
        payload[0] = 0;
        std::memcpy(payload + 1, frame.channels, size_t(n));
        writeProMessage(SendDmx, payload, n + 1);
    }
    m_sentFrames.count(RateWindow::steadyMs());
}
