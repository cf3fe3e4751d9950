/*
 * Keeps a local copy of one Art-Net universe's channels and its binding (sending address, subnet,
 * universe, destination) under m_lock, and hands every send to ArtNETNodesManager, which owns the
 * nodes and their ports. A send takes a port through the manager the first time it runs for a
 * binding. Changing the adapter, subnet or universe goes through rebind: a black frame is sent
 * from the old binding and its port is given up, then resetOutput clears the channels and prepares
 * the new address. The panel's controls feed the slots, and load replaces the binding with the one
 * read from a project, reporting any value it had to change.
 */
#include "pixMapDevices/DMXDevices/artnetdmxdevice.h"

#include "artnet/artnetnode.h"
#include "pixMapDevices/DMXDevices/artnetnodesmanager.h"
#include "utils/loadedvalues.h"
#include "utils/loadreport.h"

#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QVBoxLayout>

#include <cstring>

namespace {

// A choice of 0 to 15, the range of both subnet and universe, so the index a slot receives is the
// value itself.
QComboBox *numberBox(int current)
{
    auto *box = new QComboBox;
    for (int i = 0; i < 16; ++i)
        box->addItem(QString::number(i));
    box->setFixedHeight(24);
    box->setCurrentIndex(current);
    return box;
}

bool isIPv4(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv4Protocol;
}

} // namespace

ArtNetDMXDevice::ArtNetDMXDevice(WorkContext *context)
    : DMXDeviceBase(context)
    , m_address(QHostAddress::LocalHost)
{
    kind = ArtNetKind;
    ArtNETNodesManager::instance();
    resetOutput();
}

// Gives the port up without sending a black frame, reading the binding under the lock like every
// other access to it.
ArtNetDMXDevice::~ArtNetDMXDevice()
{
    QMutexLocker locker(&m_lock);
    ArtNETNodesManager::instance()->releaseSlot(m_address.toString(), m_subnet, m_universe);
}

void ArtNetDMXDevice::release()
{
    delete this;
}

// Runs after every change of binding, outside m_lock because the lock is not recursive. The
// channels start from zero and nothing is sent. prepareAddress must have run for an address before
// sendData accepts it. titleChanged goes out only after the lock is dropped.
void ArtNetDMXDevice::resetOutput()
{
    {
        QMutexLocker locker(&m_lock);
        std::memset(m_channels, 0, sizeof m_channels);
        m_length = 0;
        ArtNETNodesManager::instance()->prepareAddress(m_address.toString());
    }
    emit titleChanged();
}

void ArtNetDMXDevice::leaveOutput(const QHostAddress &destination)
{
    // Nothing was sent since the last reset or last frame, so only the port goes; releaseSlot does
    // nothing when the universe has no port.
    if (m_length == 0) {
        ArtNETNodesManager::instance()->releaseSlot(m_address.toString(), m_subnet, m_universe);
        return;
    }
    // The LEDs there keep their last frame for good unless told otherwise.
    const unsigned char black[ChannelCount] = {};
    // Rounded up to even as in sendDMX, e.g. 7 sent channels give a black frame of 8, and sendLast
    // then gives the port up. m_length is left as it stands: rebind clears it afterwards, while a
    // destination change keeps it.
    const int length = qMin(int(ChannelCount), m_length + (m_length & 1));
    ArtNETNodesManager::instance()->sendLast(m_address.toString(), m_subnet, m_universe, black, length, destination);
}

// The old binding's black frame goes to the old destination before the fields change. resetOutput
// has to follow outside the block because it takes m_lock itself.
void ArtNetDMXDevice::rebind(const QHostAddress &address, int subnet, int universe)
{
    {
        QMutexLocker locker(&m_lock);
        leaveOutput(m_destination);
        m_address = address;
        m_subnet = subnet;
        m_universe = universe;
    }
    resetOutput();
}

// Builds a fresh panel on each call. The controls are kept in QPointers, so they read as null once
// the panel is destroyed, and the slots that check them then leave the widgets alone.
QWidget *ArtNetDMXDevice::settingsWidget()
{
    auto *panel = new QWidget;
    panel->setBackgroundRole(QPalette::Window);
    panel->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    layout->addWidget(new QLabel(tr("Network adapter:"), panel));
    m_adapterBox = new QComboBox(panel);
    m_adapterBox->setMinimumWidth(160);
    m_adapterBox->setFixedHeight(24);
    layout->addWidget(m_adapterBox);
    connect(m_adapterBox.data(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ArtNetDMXDevice::choiceAdapter);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(tr("Subnet:"), panel), 0, 0);
    grid->addWidget(new QLabel(tr("Universe:"), panel), 0, 1);
    m_subnetBox = numberBox(subnet());
    m_universeBox = numberBox(universe());
    grid->addWidget(m_subnetBox, 1, 0);
    grid->addWidget(m_universeBox, 1, 1);
    layout->addLayout(grid);
    connect(m_subnetBox.data(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ArtNetDMXDevice::subnetChanged);
    connect(m_universeBox.data(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ArtNetDMXDevice::universeChanged);

    layout->addWidget(new QLabel(tr("Send to (empty: broadcast):"), panel));
    m_destinationEdit = new QLineEdit(panel);
    m_destinationEdit->setFixedHeight(24);
    m_destinationEdit->setPlaceholderText(tr("broadcast"));
    layout->addWidget(m_destinationEdit);
    connect(m_destinationEdit.data(), &QLineEdit::editingFinished, this,
            [this] { destinationChanged(m_destinationEdit->text()); });
    showDestination();

    // Filling the adapter box last also applies its selection, which may rebind the device.
    fetchNetworkInterfaces();
    return panel;
}

void ArtNetDMXDevice::fetchNetworkInterfaces()
{
    if (!m_adapterBox)
        return;
    // Signals are blocked while the box is refilled, so clearing it and adding items do not rebind
    // at every step. The selection is applied once, by the explicit choiceAdapter call below.
    const QSignalBlocker blocker(m_adapterBox);
    m_adapterBox->clear();
    const QList<ArtNetAdapter> adapters = ArtNetNode::adapters();
    const QHostAddress current = address();
    int selected = 0;
    bool present = false;
    // Network adapters first, loopback after them: a machine with loopback
    // alone still has one to send from (to programs on the machine itself).
    for (const bool loopback : {false, true}) {
        for (const ArtNetAdapter &adapter : adapters) {
            if (adapter.loopback != loopback || !isIPv4(adapter.address))
                continue;
            // The item data is the address as a 32-bit number, which choiceAdapter reads back.
            m_adapterBox->addItem(QStringLiteral("%1 (%2)").arg(adapter.address.toString(), adapter.name),
                                  adapter.address.toIPv4Address());
            // A new device's loopback address is a placeholder: it takes
            // the first adapter; loopback stays only when chosen or loaded.
            if (adapter.address == current && (!loopback || m_addressChosen))
                selected = m_adapterBox->count() - 1;
            present = present || adapter.address == current;
        }
    }
    if (m_adapterBox->count() == 0)
        m_adapterBox->addItem(tr("Adapters not found"));
    m_adapterBox->setCurrentIndex(selected);
    choiceAdapter(m_adapterBox->currentIndex());
    if (!present && m_addressChosen && current != QHostAddress(QHostAddress::AnyIPv4) && address() != current)
        tellAdapterLost(current);
}

// A project opened on a machine without the adapter it was saved with
// (a show moved to another computer): the universe leaves from another
// adapter now, or from none, and the project no longer matches its file.
void ArtNetDMXDevice::tellAdapterLost(const QHostAddress &lost)
{
    const QHostAddress now = address();
    const QString from = now == QHostAddress(QHostAddress::AnyIPv4) ? tr("no adapter") : now.toString();
    const QString text = tr("Art-Net subnet %1 universe %2: the network adapter %3 saved with the project is not on this "
                            "machine; the universe is sent from %4.")
                             .arg(subnet())
                             .arg(universe())
                             .arg(lost.toString(), from);
    qWarning().noquote() << text;
    LoadReport::note(text);
}

// Marks the address as chosen even when it is unchanged, so a later refill keeps a loopback
// selection. The index is -1 for an empty box.
void ArtNetDMXDevice::choiceAdapter(int index)
{
    if (index < 0 || !m_adapterBox)
        return;
    const QHostAddress chosen(m_adapterBox->itemData(index, Qt::UserRole).toUInt());
    m_addressChosen = true;
    if (chosen == address())
        return;
    rebind(chosen, subnet(), universe());
}

// An equal value changes nothing. A new one is stored, for save to write, and the channels start
// over through resetOutput.
void ArtNetDMXDevice::portChanged(int port)
{
    {
        QMutexLocker locker(&m_lock);
        if (port == m_port)
            return;
        m_port = port;
    }
    resetOutput();
}

void ArtNetDMXDevice::subnetChanged(int subnet)
{
    // Box indexes are the values. The -1 of a cleared box is ignored, and so is the current value,
    // so when load sets the box to the value it just stored, no rebind follows.
    if (subnet < 0 || subnet > 15 || subnet == this->subnet())
        return;
    rebind(address(), subnet, universe());
}

void ArtNetDMXDevice::universeChanged(int universe)
{
    // Same checks as subnetChanged, for the universe box.
    if (universe < 0 || universe > 15 || universe == this->universe())
        return;
    rebind(address(), subnet(), universe);
}

void ArtNetDMXDevice::destinationChanged(const QString &text)
{
    const QString trimmed = text.trimmed();
    QHostAddress parsed;
    // Empty text leaves parsed null, which means the broadcast. Text that does not parse, or that
    // parses as an IPv6 address, is refused and the field is restored.
    if (!trimmed.isEmpty() && (!parsed.setAddress(trimmed) || !isIPv4(parsed))) {
        showDestination();
        return;
    }
    {
        QMutexLocker locker(&m_lock);
        if (parsed != m_destination) {
            // The next send takes a port again, to the new destination, with
            // the channels as they stand.
            leaveOutput(m_destination);
            m_destination = parsed;
        }
    }
    showDestination();
}

void ArtNetDMXDevice::showDestination()
{
    if (!m_destinationEdit)
        return;
    const QHostAddress to = destination();
    m_destinationEdit->setText(to.isNull() ? QString() : to.toString());
}

void ArtNetDMXDevice::sendDMX(int start, const QVector<unsigned char> &data)
{
    QMutexLocker locker(&m_lock);
    // A result of 0 means data wrote nothing. Such a write neither sends nor takes a port.
    const int written = copyChannels(m_channels, start, data);
    if (written == 0)
        return;
    // The universe as far as any fixture wrote it: fixtures of different
    // extents sending in turn leave the data the same, so an unchanged
    // picture is not sent as a change on every write.
    m_length = qMax(m_length, written);
    // Receivers expect an even count: the next channel goes along as it stands.
    const int length = qMin(int(ChannelCount), m_length + (m_length & 1));
    // Sent under m_lock, so a rebind on another thread cannot change the binding between the copy
    // of the channels and the send. The manager takes a port on the first send for this binding.
    ArtNETNodesManager::instance()->sendData(m_address.toString(), m_subnet, m_universe, m_channels, length,
                                             m_destination);
}

void ArtNetDMXDevice::sendLastDMX(int start, const QVector<unsigned char> &data)
{
    QMutexLocker locker(&m_lock);
    const int written = copyChannels(m_channels, start, data);
    // Nothing goes out when this binding has not sent since its last reset, since sendLast would
    // otherwise take a port only to give it up. m_length drops to 0 afterwards, so a later
    // leaveOutput or last frame sends nothing until sendDMX runs again.
    if (written == 0 || m_length == 0)
        return;
    m_length = qMax(m_length, written);
    const int length = qMin(int(ChannelCount), m_length + (m_length & 1));
    ArtNETNodesManager::instance()->sendLast(m_address.toString(), m_subnet, m_universe, m_channels, length,
                                             m_destination);
    m_length = 0;
}

qint64 ArtNetDMXDevice::key() const
{
    QMutexLocker locker(&m_lock);
    // The subnet sits in the low bits and the universe is shifted by 24, e.g. subnet 3 and
    // universe 5 give 5 << 24 | 3 = 83886083. The address is not part of the key.
    return (qint64(m_universe & 15) << 24) | qint64(m_subnet & 15);
}

double ArtNetDMXDevice::sentFrameRate() const
{
    QMutexLocker locker(&m_lock);
    return ArtNETNodesManager::instance()->packetRate(m_address.toString(), m_subnet, m_universe);
}

QString ArtNetDMXDevice::title() const
{
    return QStringLiteral("ArtNet subnet:%1, universe:%2").arg(subnet()).arg(universe());
}

QString ArtNetDMXDevice::description() const
{
    return QStringLiteral("Artnet subnet:%1 universe:%2").arg(subnet()).arg(universe());
}

void ArtNetDMXDevice::save(QDataStream &stream)
{
    // The base fields come first, then address, destination, and port, subnet and universe as
    // 32-bit integers, the order load reads them in.
    DMXDeviceBase::save(stream);
    QMutexLocker locker(&m_lock);
    stream << m_address << m_destination << qint32(m_port) << qint32(m_subnet) << qint32(m_universe);
}

void ArtNetDMXDevice::load(QDataStream &stream, int version)
{
    DMXDeviceBase::load(stream, version);
    QHostAddress address, destination;
    qint32 port = 0, subnet = 0, universe = 0;
    stream >> address >> destination >> port >> subnet >> universe;
    // A short or broken stream leaves the device bound as it was, with no report.
    if (stream.status() != QDataStream::Ok)
        return;
    const LoadedValues told(tr("an Art-Net output"));
    if (!isIPv4(address)) {
        LoadReport::tell(tr("The network adapter of an Art-Net output in the file, %1, is no IPv4 address; it is "
                            "127.0.0.1 now.")
                             .arg(address.isNull() ? tr("none") : address.toString()));
        address = QHostAddress(QHostAddress::LocalHost);
    }
    // No destination is the broadcast.
    if (!destination.isNull() && !isIPv4(destination)) {
        LoadReport::tell(tr("The destination of an Art-Net output in the file, %1, is no IPv4 address; the output is "
                            "broadcast now.")
                             .arg(destination.toString()));
        destination = QHostAddress();
    }
    // Subnet and universe go through LoadedValues with the range 0 to 15, the range of the panel's
    // boxes and of the manager's universe tables.
    subnet = told.held(tr("subnet"), subnet, 0, 15);
    universe = told.held(tr("universe"), universe, 0, 15);
    // Set so that fetchNetworkInterfaces keeps a loaded loopback address and reports a loaded
    // adapter this machine lacks.
    m_addressChosen = true;
    {
        QMutexLocker locker(&m_lock);
        // The old port is given up without a black frame, then the loaded binding replaces the old
        // one; the port number is taken as read.
        ArtNETNodesManager::instance()->releaseSlot(m_address.toString(), m_subnet, m_universe);
        m_address = address;
        m_destination = destination;
        m_port = port;
        m_subnet = subnet;
        m_universe = universe;
    }
    // Setting the boxes fires subnetChanged and universeChanged, which find the value already
    // stored and return.
    if (m_subnetBox)
        m_subnetBox->setCurrentIndex(this->subnet());
    if (m_universeBox)
        m_universeBox->setCurrentIndex(this->universe());
    showDestination();
    // Clears the channels and prepares the loaded address for the next send.
    resetOutput();
}

QHostAddress ArtNetDMXDevice::address() const
{
    QMutexLocker locker(&m_lock);
    return m_address;
}

QHostAddress ArtNetDMXDevice::destination() const
{
    QMutexLocker locker(&m_lock);
    return m_destination;
}

int ArtNetDMXDevice::subnet() const
{
    QMutexLocker locker(&m_lock);
    return m_subnet;
}

int ArtNetDMXDevice::universe() const
{
    QMutexLocker locker(&m_lock);
    return m_universe;
}

int ArtNetDMXDevice::port() const
{
    QMutexLocker locker(&m_lock);
    return m_port;
}

QByteArray ArtNetDMXDevice::channels() const
{
    QMutexLocker locker(&m_lock);
    // Every channel, including those beyond m_length that do not go on the wire.
    return QByteArray(reinterpret_cast<const char *>(m_channels), ChannelCount);
}
