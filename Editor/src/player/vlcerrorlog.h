#pragma once

#include <QString>
#include <QStringList>

#include <cstdarg>
#include <deque>
#include <mutex>

struct vlc_log_t;

// The error messages of one libvlc instance, kept for the reasons its
// player gives: the last few, each cut to a length. A player owns its
// instance, so what one media reports never turns up in another's reason.
// Any libvlc thread writes; the lock is taken alone and for no longer than
// a copy.
class VlcErrorLog
{
public:
    static constexpr int Kept = 16;
    static constexpr int MaxLength = 300;
    // A reason is told in a message box: at most this many messages ...
    static constexpr int ReasonMessages = 3;
    // ... and this many characters.
    static constexpr int ReasonLength = 240;

    void add(QString message);
    // A mark of the messages so far.
    quint64 mark();
    // The messages after mark, each once, in order.
    QStringList since(quint64 mark);
    // The messages after mark as one short reason: the first few, each
    // once, joined with "; " and bounded; otherwise when there are none.
    QString reasonSince(quint64 mark, const QString &otherwise);

    // The callback to give libvlc_log_set with the log as its data.
    static void callback(void *data, int level, const vlc_log_t *context, const char *format, va_list arguments);

private:
    std::mutex m_mutex;
    std::deque<QString> m_messages;
    quint64 m_count = 0;
};
