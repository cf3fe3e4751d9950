#pragma once

#include "ftdi/ftdiport.h"
#include "portstall.h"

#include <QByteArray>
#include <QMutex>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <memory>

namespace orbeltest {

// One FTDI chip behind the port interface: records every call and what the
// host wrote, and answers reads from a queue. As an Enttec DMX USB Pro it
// answers the widget-parameter and serial-number requests itself.
class FakeFtdiChip
{
public:
    explicit FakeFtdiChip(const QByteArray &serial)
        : serial(serial)
    {
    }

    QStringList calls() const;
    // Every write as it came, one entry per write call.
    QVector<QByteArray> writes() const;
    void clearRecords();
    void queueReply(const QByteArray &bytes);

    void call(const QString &what);
    int write(const unsigned char *data, int length);
    int read(unsigned char *data, int length);

    QByteArray serial;
    // Operation names ("open", "reset", "divisor", ...) that fail.
    QStringList failing;
    bool answersAsPro = false;
    QByteArray widgetParameters = QByteArray("\x2C\x01\x09\x01\x28", 5);
    std::atomic<bool> present{true};
    // Writes and reads pass through it.
    PortStall stall;

private:
    void answer(const QByteArray &message);

    mutable QMutex m_lock;
    QStringList m_calls;
    QVector<QByteArray> m_writes;
    QByteArray m_pendingRequest;
    QByteArray m_readQueue;
};

using FakeFtdiChipPtr = std::shared_ptr<FakeFtdiChip>;

class FakeFtdiBus : public FtdiBus
{
public:
    bool listSerials(QList<QByteArray> *serials) override;
    std::unique_ptr<FtdiPort> createPort() override;

    void plug(const FakeFtdiChipPtr &chip);
    void unplug(const FakeFtdiChipPtr &chip);
    FakeFtdiChipPtr chipAt(int index) const;
    FakeFtdiChipPtr chipWithSerial(const QByteArray &serial) const;

private:
    mutable QMutex m_lock;
    QList<FakeFtdiChipPtr> m_chips;
};

} // namespace orbeltest
