#include "orbelapplication.h"

#include <QMouseEvent>
#include <QTextCodec>

#include <QtCore/private/qthread_p.h>

OrbelApplication *appInstance = nullptr;

OrbelApplication::OrbelApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    m_restart = false;
}

bool OrbelApplication::restartRequested() const
{
    return m_restart;
}

void OrbelApplication::setRestartRequested(bool restart)
{
    m_restart = restart;
}

// Called by postEvent with the posted-event list locked, before the new event
// is queued. A mouse move waiting for the same receiver takes over the new
// move's values (the queued one keeps its place), so the receiver handles one
// move with the newest position instead of working through a backlog.
bool OrbelApplication::compressEvent(QEvent *event, QObject *receiver, QPostEventList *postedEvents)
{
    if (event->type() != QEvent::MouseMove)
        return QApplication::compressEvent(event, receiver, postedEvents);

    // Anyone may post a bare QEvent of this type; only real mouse events merge.
    const auto *incoming = dynamic_cast<QMouseEvent *>(event);
    if (!incoming)
        return false;

    for (const QPostEvent &entry : qAsConst(*postedEvents)) {
        if (entry.receiver != receiver || !entry.event || entry.event->type() != QEvent::MouseMove)
            continue;
        auto *queued = dynamic_cast<QMouseEvent *>(entry.event);
        if (!queued)
            continue;
        *queued = *incoming;
        delete event;
        return true;
    }
    return false;
}
