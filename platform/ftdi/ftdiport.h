#pragma once

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>

// One FTDI USB serial chip as the Enttec interfaces use it: the operations
// of a D2XX-style port, implemented over libftdi1 (LibFtdiPort) and faked
// by tests. Every operation answers true on success.
class FtdiPort
{
public:
    enum Parity { NoParity = 0 };
    virtual ~FtdiPort() = default;

    virtual bool openByIndex(int index) = 0;
    virtual bool openBySerial(const QByteArray &serial) = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;

    virtual bool resetDevice() = 0;
    // Baud rate from the chip's 3 MHz clock and a divisor (12: 250 kbaud).
    virtual bool setDivisor(int divisor) = 0;
    virtual bool setDataCharacteristics(int dataBits, int stopBits, int parity) = 0;
    virtual bool setNoFlowControl() = 0;
    virtual bool clearRts() = 0;
    virtual bool purgeTransmit() = 0;
    virtual bool purgeReceive() = 0;
    virtual bool setTimeouts(int readMs, int writeMs) = 0;
    // The driver's version as 0x00MMmmpp.
    virtual bool driverVersion(quint32 *version) = 0;
    virtual bool setBreakOn() = 0;
    virtual bool setBreakOff() = 0;
    // Bytes written, -1 on failure.
    virtual int write(const unsigned char *data, int length) = 0;
    // Bytes read before the read time-out, -1 on failure.
    virtual int read(unsigned char *data, int length) = 0;
};

// The FTDI chips on the bus.
class FtdiBus
{
public:
    virtual ~FtdiBus() = default;
    // The serial number of each connected chip, in list order; an entry is
    // empty for a chip without one, and the list is empty when asking fails.
    virtual bool listSerials(QList<QByteArray> *serials) = 0;
    // A closed port on this bus.
    virtual std::unique_ptr<FtdiPort> createPort() = 0;
};

std::unique_ptr<FtdiBus> createLibFtdiBus();

// Vendor and product of the FTDI chips the Enttec interfaces are built on.
struct FtdiChipModel
{
    quint16 vendor;
    quint16 product;
};
const QList<FtdiChipModel> &ftdiChipModels();
