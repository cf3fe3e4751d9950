#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>

namespace orbeltest {

// An independent judge of what went on the wire: tshark capturing on an
// interface (the test's own loopback) and printing the named fields of
// every packet it decodes, one line per packet, as it goes.
class TsharkCapture
{
public:
    // Starts tshark and waits until it captures; false (with the reason in
    // error()) when tshark is missing or does not start.
    bool start(const QString &captureFilter, const QString &displayFilter, const QStringList &fields,
               const QString &interface = QStringLiteral("lo"));
    // Waits (up to timeoutMs) until at least count packets were decoded.
    bool waitForPackets(int count, int timeoutMs = 20000);
    // Every decoded packet so far: one string per field.
    QVector<QStringList> packets();
    void stop();
    QString error() const { return m_error; }

    ~TsharkCapture();

private:
    void readLines();

    QProcess m_process;
    QByteArray m_pending;
    QVector<QStringList> m_packets;
    QString m_error;
};

} // namespace orbeltest
