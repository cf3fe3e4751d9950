/*
 * Implements a QIconEngine that holds only a style, a standard-pixmap kind and a layout direction,
 * and builds the real icon the first time icon() is called. Every drawing and measuring call goes
 * through icon(). clone carries over a built icon, and the null hook answers without building one.
 */
#include "deferredstyleiconengine.h"

#include "myproxystyle.h"

#include <QApplication>
#include <QStyleOption>

DeferredStyleIconEngine::DeferredStyleIconEngine(MyProxyStyle *style, QStyle::StandardPixmap kind,
                                                 Qt::LayoutDirection direction)
    : m_style(style), m_kind(kind), m_direction(direction)
{
}

const QIcon &DeferredStyleIconEngine::icon() const
{
    if (!m_made) {
        // The flag is set before the lookup, so the lookup runs at most once, even if it returns
        // an empty icon.
        m_made = true;
        QStyleOption option;
        option.direction = m_direction;
        // The qualified QProxyStyle:: call bypasses any standardIcon override in MyProxyStyle. If
        // the style has been destroyed, the QPointer is null and the application style answers
        // instead.
        if (m_style)
            m_icon = m_style->QProxyStyle::standardIcon(m_kind, &option, nullptr);
        else
            m_icon = QApplication::style()->standardIcon(m_kind, &option, nullptr);
    }
    return m_icon;
}

void DeferredStyleIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
}

QPixmap DeferredStyleIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return icon().pixmap(size, mode, state);
}

QSize DeferredStyleIconEngine::actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return icon().actualSize(size, mode, state);
}

QList<QSize> DeferredStyleIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state) const
{
    return icon().availableSizes(mode, state);
}

QIconEngine *DeferredStyleIconEngine::clone() const
{
    // A clone made before first use builds its own icon later; a clone made afterwards gets the
    // icon already built.
    auto *copy = new DeferredStyleIconEngine(m_style, m_kind, m_direction);
    copy->m_icon = m_icon;
    copy->m_made = m_made;
    return copy;
}

QString DeferredStyleIconEngine::key() const
{
    return QStringLiteral("DeferredStyleIconEngine");
}

void DeferredStyleIconEngine::virtual_hook(int id, void *data)
{
    // Widgets ask whether an icon is empty while they lay themselves out;
    // the icons deferred here are never empty, and answering must not read
    // them.
    if (id == QIconEngine::IsNullHook) {
        *static_cast<bool *>(data) = false;
        return;
    }
    QIconEngine::virtual_hook(id, data);
}
