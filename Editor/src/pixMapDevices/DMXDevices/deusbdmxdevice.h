#pragma once

#include "pixMapDevices/dmxdevicebase.h"

#include <QByteArray>
#include <QMutex>

// A Digital Enlightenment USB DMX interface. The vendor library transmits
// the object's output array on its own schedule once the link is open:
// writing a channel into the array is all a send does.
class DEUSBDMXDevice : public DMXDeviceBase
{
    Q_OBJECT

public:
    static constexpr int SerialLength = 16;
    static constexpr int MaxInterfaces = 32;

    DEUSBDMXDevice(WorkContext *context, int listPosition);
    ~DEUSBDMXDevice() override;

    QWidget *settingsWidget() override;
    void sendDMX(int start, const QVector<unsigned char> &data) override;
    qint64 key() const override;
    QString title() const override;
    QString description() const override;
    void save(QDataStream &stream) override;
    void load(QDataStream &stream, int version) override;

    QString serial() const { return m_serial; }
    int listPosition() const { return m_listPosition; }
    QByteArray output() const;

    static bool loadLibrary();
    static int connectedCount();
    // The index-th distinct serial in text order, with its position in the
    // library's list; empty when there is none.
    static QString serialAt(int index, int *listPosition);

private:
    // The library's serial list: the 16-character entries before the
    // terminator entry.
    static QList<QByteArray> readSerialList();

    QString m_serial;
    unsigned char m_output[ChannelCount] = {};
    unsigned char m_input[ChannelCount] = {};
    int m_listPosition = 0;
    char m_serialList[SerialLength * MaxInterfaces] = {};
    // The serial handed to the library (its list entry, kept in place).
    char m_linkSerial[SerialLength + 1] = {};
    bool m_linked = false;
    mutable QMutex m_lock;
};
