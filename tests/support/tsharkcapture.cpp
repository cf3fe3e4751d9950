/*
 * Runs tshark as a child process and collects its per-packet field lines. start builds the command
 * line, connects standard output to readLines and blocks until the error channel reports that
 * capture has started. readLines then splits each complete line at '|' into m_packets, keeping a
 * partial line in m_pending. waitForPackets and packets both pull pending output before they
 * answer. stop terminates tshark and then kills it, and the destructor calls stop.
 */
#include "tsharkcapture.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

namespace orbeltest {

bool TsharkCapture::start(const QString &captureFilter, const QString &displayFilter, const QStringList &fields,
                          const QString &interface)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("tshark is not installed (scripts/install-deps.sh installs it)");
        return false;
    }
    // -l flushes each line as it is written and -n turns off name resolution. -T fields with the
    // separator prints one '|'-separated line per packet, holding the -e fields in the order
    // given.
    QStringList arguments{QStringLiteral("-i"), interface, QStringLiteral("-l"), QStringLiteral("-n"),
                          QStringLiteral("-f"), captureFilter, QStringLiteral("-T"), QStringLiteral("fields"),
                          QStringLiteral("-E"), QStringLiteral("separator=|")};
    if (!displayFilter.isEmpty())
        arguments << QStringLiteral("-Y") << displayFilter;
    for (const QString &field : fields)
        arguments << QStringLiteral("-e") << field;
    // This signal fires only while an event loop runs. waitForPackets and packets therefore call
    // readLines themselves, so blocking waits see the output too.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(20000)) {
        m_error = QStringLiteral("tshark did not start: ") + m_process.errorString();
        return false;
    }
    // tshark says so on its error channel once dumpcap captures ("Capturing
    // on" comes earlier, before the interface is open).
    QByteArray said;
    QDeadlineTimer deadline(60000);
    // waitForReadyRead waits on the current read channel, so it is set to the error channel here
    // and set back to standard output before returning.
    m_process.setReadChannel(QProcess::StandardError);
    while (!said.contains("Capture started")) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running) {
            m_error = QStringLiteral("tshark did not capture: ") + QString::fromLocal8Bit(said);
            return false;
        }
        // Each wait lasts at most one second, so a process exit or the deadline is noticed.
        // Accumulating into said keeps the marker findable when it arrives split over two reads.
        m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
        said += m_process.readAllStandardError();
    }
    m_process.setReadChannel(QProcess::StandardOutput);
    return true;
}

void TsharkCapture::readLines()
{
    m_pending += m_process.readAllStandardOutput();
    int end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(end));
        // The newline is removed too. A line not yet ended waits in m_pending: for "a|1\nb|", the
        // packet ["a", "1"] is appended and "b|" stays.
        m_pending.remove(0, end + 1);
        // An empty field gives an empty string, so each entry keeps one string per field.
        m_packets.append(line.split(QLatin1Char('|')));
    }
}

bool TsharkCapture::waitForPackets(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_packets.size() < count) {
        // Returns false early when tshark exits before enough packets arrive.
        if (deadline.hasExpired() || m_process.state() != QProcess::Running)
            return false;
        m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
        readLines();
    }
    return true;
}

QVector<QStringList> TsharkCapture::packets()
{
    readLines();
    return m_packets;
}

void TsharkCapture::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // terminate gives tshark the chance to end by itself; it is killed only after 20 s.
    if (!m_process.waitForFinished(20000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

TsharkCapture::~TsharkCapture()
{
    stop();
}

} // namespace orbeltest
