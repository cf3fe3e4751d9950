#pragma once

#include "pixMapDevices/dmxdevicebase.h"

#include <QMutex>
#include <QVector>

namespace orbeltest {

// A DMX interface that records what the controller hands it, for the
// conversion tests (the wire is judged in the Art-Net tests).
class RecordingDMXDevice : public DMXDeviceBase
{
    Q_OBJECT

public:
    struct Send
    {
        int start;
        QVector<unsigned char> data;
    };

    explicit RecordingDMXDevice(WorkContext *context, int kindCode = 250)
        : DMXDeviceBase(context)
    {
        kind = kindCode;
    }

    QWidget *settingsWidget() override { return nullptr; }
    void sendDMX(int start, const QVector<unsigned char> &data) override
    {
        QMutexLocker locker(&m_lock);
        m_sends.append({start, data});
    }
    QString title() const override { return QStringLiteral("Recorder"); }
    QString description() const override { return QStringLiteral("Recorder"); }

    QVector<Send> sends() const
    {
        QMutexLocker locker(&m_lock);
        return m_sends;
    }
    Send last() const
    {
        QMutexLocker locker(&m_lock);
        return m_sends.isEmpty() ? Send{-1, {}} : m_sends.last();
    }
    void clear()
    {
        QMutexLocker locker(&m_lock);
        m_sends.clear();
    }

private:
    mutable QMutex m_lock;
    QVector<Send> m_sends;
};

} // namespace orbeltest
