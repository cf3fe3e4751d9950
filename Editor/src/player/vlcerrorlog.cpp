/*
 * Keeps the last few libvlc error messages in a mutex-guarded, bounded queue, and returns the ones
 * logged after a mark. The callback formats each error-level entry and passes it to add, which
 * trims it and advances a running count. mark reads that count, and since maps it onto the kept
 * window.
 */
#include "player/vlcerrorlog.h"

#include <vlc/vlc.h>

#include <cstdio>

void VlcErrorLog::add(QString message)
{
    message = message.simplified();
    if (message.size() > MaxLength)
        message = message.left(MaxLength - 3) + QStringLiteral("...");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back(message);
    if (m_messages.size() > Kept)
        m_messages.pop_front();
    ++m_count;
}

quint64 VlcErrorLog::mark()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

QStringList VlcErrorLog::since(quint64 mark)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList found;
    // The running count of the oldest kept message. With 20 added and 16 kept, first is 4, so a
    // mark of 2 starts at 4 and messages 2 and 3 are lost.
    const quint64 first = m_count - m_messages.size();
    for (quint64 i = qMax(mark, first); i < m_count; ++i) {
        const QString &message = m_messages[size_t(i - first)];
        if (!found.contains(message))
            found << message;
    }
    return found;
}

QString VlcErrorLog::reasonSince(quint64 mark, const QString &otherwise)
{
    const QStringList errors = since(mark);
    if (errors.isEmpty())
        return otherwise;
    QString reason = errors.mid(0, ReasonMessages).join(QStringLiteral("; "));
    if (reason.size() > ReasonLength)
        reason = reason.left(ReasonLength - 3) + QStringLiteral("...");
    return reason;
}

void VlcErrorLog::callback(void *data, int level, const vlc_log_t *, const char *format, va_list arguments)
{
    // Entries below error level, entries with no format and callbacks registered without a log are
    // ignored.
    if (level < LIBVLC_ERROR || !format || !data)
        return;
    char text[MaxLength + 1];
    std::vsnprintf(text, sizeof text, format, arguments);
    static_cast<VlcErrorLog *>(data)->add(QString::fromUtf8(text));
}
