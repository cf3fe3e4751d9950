#pragma once

#include <QIconEngine>
#include <QPointer>
#include <QStyle>

class MyProxyStyle;

// A style icon asked for by Qt's widgets as they are made but drawn only in
// rare cases (the menu bar's extension button shows only when the menus do
// not fit). Qt's style reads its built-in pictures with every image-format
// plug-in loaded; this engine asks the style for the real icon when the
// icon is first drawn or measured, not when it is made.
class DeferredStyleIconEngine : public QIconEngine
{
public:
    DeferredStyleIconEngine(MyProxyStyle *style, QStyle::StandardPixmap kind, Qt::LayoutDirection direction);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override;
    QIconEngine *clone() const override;
    QString key() const override;
    void virtual_hook(int id, void *data) override;

private:
    const QIcon &icon() const;

    QPointer<MyProxyStyle> m_style;
    QStyle::StandardPixmap m_kind;
    Qt::LayoutDirection m_direction;
    mutable QIcon m_icon;
    mutable bool m_made = false;
};
