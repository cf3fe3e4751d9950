/*
 * Gives QML a fixed content marker name and the window's device pixel ratio, and turns the
 * window's screen changes into pixelRatioChanged with the new screen's ratio.
 */
#include "sources/QML/orbelsupportclass.h"

#include <QScreen>
#include <QWindow>

OrbelSupportClass::OrbelSupportClass(QObject *parent)
    : QObject(parent)
{
}

OrbelSupportClass::OrbelSupportClass(QWindow *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
    if (window)
        connect(window, &QWindow::screenChanged, this, &OrbelSupportClass::screenChanged);
}

QString OrbelSupportClass::contentItemName()
{
    return QStringLiteral("CONTENT_FOR_ORBEL");
}

double OrbelSupportClass::pixelRatio() const
{
    // The QPointer goes null when the window is destroyed, and the ratio falls back to 1.
    return m_window ? m_window->devicePixelRatio() : 1.0;
}

void OrbelSupportClass::screenChanged(QScreen *screen)
{
    if (screen)
        emit pixelRatioChanged(screen->devicePixelRatio());
}
