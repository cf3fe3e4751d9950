/*
 * Simulates FTDI chips for tests. FakeFtdiBus keeps the plugged chips in plug order, and each
 * FakeFtdiPort it creates opens one of them by index or serial and forwards every operation to it.
 * Configuration calls are logged on the chip as short text lines, and the first word of each line
 * is checked against the chip's failing list to decide whether the call succeeds. Writes and reads
 * pass the chip's stall, then reach its byte records and read queue. A chip set to answer as a Pro
 * parses what the host writes and queues framed replies for later reads.
 */
#include "fakeftdi.h"

#include <QMutexLocker>

#include <cstring>

namespace orbeltest {

namespace {

// A port holds at most one chip, kept alive through a shared pointer even after it is unplugged;
// from then on its operations fail because present is false. The raw bus pointer is used only to
// look chips up when opening.
class FakeFtdiPort : public FtdiPort
{
public:
    explicit FakeFtdiPort(FakeFtdiBus *bus)
        : m_bus(bus)
    {
    }
    ~FakeFtdiPort() override { close(); }

    bool openByIndex(int index) override { return openChip(m_bus->chipAt(index), QStringLiteral("open index %1").arg(index)); }
    bool openBySerial(const QByteArray &serial) override
    {
        return openChip(m_bus->chipWithSerial(serial), QStringLiteral("open serial %1").arg(QString::fromLatin1(serial)));
    }
    bool isOpen() const override { return bool(m_chip); }
    // Logs "close" only when a chip was open, so closing an unopened port is a silent no-op.
    void close() override
    {
        if (m_chip)
            m_chip->call(QStringLiteral("close"));
        m_chip.reset();
    }
    bool resetDevice() override { return op(QStringLiteral("reset")); }
    bool setDivisor(int divisor) override { return op(QStringLiteral("divisor %1").arg(divisor)); }
    bool setDataCharacteristics(int dataBits, int stopBits, int parity) override
    {
        return op(QStringLiteral("data %1 %2 %3").arg(dataBits).arg(stopBits).arg(parity));
    }
    bool setNoFlowControl() override { return op(QStringLiteral("no flow control")); }
    bool clearRts() override { return op(QStringLiteral("clear rts")); }
    bool purgeTransmit() override { return op(QStringLiteral("purge tx")); }
    bool purgeReceive() override { return op(QStringLiteral("purge rx")); }
    bool setTimeouts(int readMs, int writeMs) override { return op(QStringLiteral("timeouts %1 %2").arg(readMs).arg(writeMs)); }
    // The version is filled in even when the operation then fails.
    bool driverVersion(quint32 *version) override
    {
        *version = 0x00020C1C;
        return op(QStringLiteral("driver version"));
    }
    bool setBreakOn() override { return op(QStringLiteral("break on")); }
    bool setBreakOff() override { return op(QStringLiteral("break off")); }
    // An unplugged or unopened port returns -1 without logging anything or passing the stall.
    int write(const unsigned char *data, int length) override
    {
        if (!m_chip || !m_chip->present.load())
            return -1;
        m_chip->stall.pass();
        return m_chip->write(data, length);
    }
    int read(unsigned char *data, int length) override
    {
        if (!m_chip || !m_chip->present.load())
            return -1;
        m_chip->stall.pass();
        return m_chip->read(data, length);
    }

private:
    // Refuses while another chip is open or when no chip matched, and logs nothing then. Otherwise
    // the attempt is logged before the failing list is checked, so a failed open still shows in
    // calls().
    bool openChip(const FakeFtdiChipPtr &chip, const QString &what)
    {
        if (!chip || m_chip)
            return false;
        chip->call(what);
        if (chip->failing.contains(QStringLiteral("open")))
            return false;
        m_chip = chip;
        return true;
    }
    // The call is logged even on an unplugged chip. Failure is looked up by the first word only:
    // "divisor 12" checks "divisor", both purges check "purge" and the flow-control call checks
    // "no", so one failing entry can cover several operations.
    bool op(const QString &what)
    {
        if (!m_chip)
            return false;
        m_chip->call(what);
        return m_chip->present.load() && !m_chip->failing.contains(what.section(QLatin1Char(' '), 0, 0));
    }

    FakeFtdiBus *m_bus;
    FakeFtdiChipPtr m_chip;
};

} // namespace

QStringList FakeFtdiChip::calls() const
{
    QMutexLocker locker(&m_lock);
    return m_calls;
}

QVector<QByteArray> FakeFtdiChip::writes() const
{
    QMutexLocker locker(&m_lock);
    return m_writes;
}

void FakeFtdiChip::clearRecords()
{
    QMutexLocker locker(&m_lock);
    m_calls.clear();
    m_writes.clear();
}

// Bytes append to what is already queued, so several replies come out in the order given.
void FakeFtdiChip::queueReply(const QByteArray &bytes)
{
    QMutexLocker locker(&m_lock);
    m_readQueue += bytes;
}

void FakeFtdiChip::call(const QString &what)
{
    QMutexLocker locker(&m_lock);
    m_calls.append(what);
}

// Each write is kept whole in writes() and logged as "write N"; the full length is always reported
// as written.
int FakeFtdiChip::write(const unsigned char *data, int length)
{
    QMutexLocker locker(&m_lock);
    const QByteArray bytes(reinterpret_cast<const char *>(data), length);
    m_writes.append(bytes);
    m_calls.append(QStringLiteral("write %1").arg(length));
    if (!answersAsPro)
        return length;
    // The Pro answers a request once its end byte arrived.
    m_pendingRequest += bytes;
    // Bytes collect across writes, so a request sent as 3 bytes then 2 bytes ending in 0xE7 is
    // answered when the fifth byte arrives. Fewer than five bytes, or another last byte, waits for
    // more.
    if (m_pendingRequest.size() >= 5 && quint8(m_pendingRequest.back()) == 0xE7) {
        answer(m_pendingRequest);
        m_pendingRequest.clear();
    }
    return length;
}

// Runs inside write with m_lock already held. Only labels 3 and 10 are answered: label 3 with
// widgetParameters, label 10 with a fixed four-byte payload. Other labels queue nothing, though
// the caller still clears the pending request.
void FakeFtdiChip::answer(const QByteArray &message)
{
    const int label = quint8(message.at(1));
    QByteArray payload;
    if (label == 3)
        payload = widgetParameters;
    else if (label == 10)
        payload = QByteArray("\x78\x56\x34\x12", 4);
    else
        return;
    // The reply is 0x7E, the label, the payload length low byte then high byte, the payload, then
    // 0xE7. Label 10 thus queues nine bytes: 0x7E 0x0A 0x04 0x00, the four payload bytes, 0xE7.
    m_readQueue += char(0x7E);
    m_readQueue += char(label);
    m_readQueue += char(payload.size() & 0xFF);
    m_readQueue += char(payload.size() >> 8);
    m_readQueue += payload;
    m_readQueue += char(0xE7);
}

// Returns fewer bytes than asked when the queue is short and 0 when it is empty. The logged "read
// N" carries the requested length, not the count returned.
int FakeFtdiChip::read(unsigned char *data, int length)
{
    QMutexLocker locker(&m_lock);
    const int n = qMin(length, m_readQueue.size());
    std::memcpy(data, m_readQueue.constData(), size_t(n));
    m_readQueue.remove(0, n);
    m_calls.append(QStringLiteral("read %1").arg(length));
    return n;
}

// Serials come in plug order, the same order chipAt indexes; it never fails.
bool FakeFtdiBus::listSerials(QList<QByteArray> *serials)
{
    QMutexLocker locker(&m_lock);
    serials->clear();
    for (const FakeFtdiChipPtr &chip : m_chips)
        serials->append(chip->serial);
    return true;
}

std::unique_ptr<FtdiPort> FakeFtdiBus::createPort()
{
    return std::make_unique<FakeFtdiPort>(this);
}

// Presence is set before the chip is listed; plugging the same chip twice lists it twice.
void FakeFtdiBus::plug(const FakeFtdiChipPtr &chip)
{
    QMutexLocker locker(&m_lock);
    chip->present = true;
    m_chips.append(chip);
}

// Removes every listing of the chip, so later chips move down an index; ports that have it open
// keep it but see it as absent.
void FakeFtdiBus::unplug(const FakeFtdiChipPtr &chip)
{
    QMutexLocker locker(&m_lock);
    chip->present = false;
    m_chips.removeAll(chip);
}

FakeFtdiChipPtr FakeFtdiBus::chipAt(int index) const
{
    QMutexLocker locker(&m_lock);
    return index >= 0 && index < m_chips.size() ? m_chips.at(index) : nullptr;
}

FakeFtdiChipPtr FakeFtdiBus::chipWithSerial(const QByteArray &serial) const
{
    QMutexLocker locker(&m_lock);
    for (const FakeFtdiChipPtr &chip : m_chips) {
        if (chip->serial == serial)
            return chip;
    }
    return nullptr;
}

} // namespace orbeltest
