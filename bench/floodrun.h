#pragma once

// What the flood benchmarks share: the editor program started in folders of
// its own with its output in a file, its resident memory, and a sender that
// keeps a rate on a thread of its own.
#include "editorenvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace floodbench {

constexpr int StartTimeoutMs = 120000;
const QByteArray StartComplete = "Start complete";

inline int secondsFromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// ORBEL_FLOOD_EDITOR names another build of the editor, so that two builds
// can be set side by side.
inline QString editorProgram()
{
    const QString other = qEnvironmentVariable("ORBEL_FLOOD_EDITOR");
    return other.isEmpty() ? QStringLiteral(ORBEL_EDITOR_PROGRAM) : other;
}

inline double residentMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// The editor started on a project file, its output (what it logs, line for
// line) in a file that is read as it grows.
class EditorRun
{
public:
    EditorRun(const QString &root, const QString &project)
        : m_outputPath(root + QStringLiteral("/editor-output.txt"))
    {
        m_process.setProcessEnvironment(orbeltest::editorEnvironment(root));
        m_process.setStandardOutputFile(m_outputPath);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(editorProgram(), {project, QStringLiteral("--disablerestore")});
    }
    ~EditorRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(StartTimeoutMs);
        }
    }

    bool waitFor(const QByteArray &text, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (output().contains(text))
                return true;
            if (m_process.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(20);
        }
        return false;
    }

    qint64 pid() const { return m_process.processId(); }
    qint64 loggedBytes() const { return QFileInfo(m_outputPath).size(); }

    // ORBEL_FLOOD_OUTPUT names a folder that keeps what each run logged.
    void keepOutput(const QString &name) const
    {
        const QString folder = qEnvironmentVariable("ORBEL_FLOOD_OUTPUT");
        if (!folder.isEmpty())
            QFile::copy(m_outputPath, folder + QLatin1Char('/') + name);
    }

    // Milliseconds from SIGTERM to the end of the process; -1 past the limit
    // (the process is killed then).
    double terminate(int limitMs)
    {
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(limitMs))
            return -1;
        return double(clock.nsecsElapsed()) / 1e6;
    }

private:
    QByteArray output()
    {
        QFile file(m_outputPath);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(m_read))
            return m_tail;
        const QByteArray fresh = file.readAll();
        m_read += fresh.size();
        // What is looked for is one line: the end of what came before is enough.
        m_tail = m_tail.right(4096) + fresh;
        return m_tail;
    }

    QProcess m_process;
    const QString m_outputPath;
    qint64 m_read = 0;
    QByteArray m_tail;
};

// Runs a sender on a thread of its own until stopped. The sender keeps to
// the rate while `running` holds and counts what it sent in `sent`; a rate
// of 0 sends nothing (the baseline).
class Flooder
{
public:
    using Sender = std::function<void(int perSecond, const std::atomic<bool> &running, std::atomic<qint64> &sent)>;

    Flooder(int perSecond, Sender sender)
    {
        if (perSecond > 0)
            m_thread = std::thread([this, perSecond, sender] { sender(perSecond, m_running, m_sent); });
    }
    ~Flooder() { stop(); }
    Flooder(const Flooder &) = delete;
    Flooder &operator=(const Flooder &) = delete;

    void stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    qint64 sent() const { return m_sent; }

private:
    std::atomic<bool> m_running{true};
    std::atomic<qint64> m_sent{0};
    std::thread m_thread;
};

} // namespace floodbench
