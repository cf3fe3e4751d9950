#pragma once

#include <QStringList>
#include <QtGlobal>

namespace orbeltest {

// Collects the text of the log lines written while it lives (from any
// thread), and passes them on to the handler that was installed before.
// One at a time.
class LogLines
{
public:
    LogLines();
    ~LogLines();
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;

    QStringList lines() const;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);
};

} // namespace orbeltest
