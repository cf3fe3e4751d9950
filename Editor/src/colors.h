#pragma once

#include <QColor>
#include <QFont>
#include <QObject>

// The theme as QML sketches see it (context property "OrbelStyle"). The
// properties read the current theme values, so bindings follow every scheme
// change announced by styleChanged().
class COLORS : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QColor Selected READ selected NOTIFY styleChanged)
    Q_PROPERTY(QColor Hovered READ hovered NOTIFY styleChanged)
    Q_PROPERTY(QColor Control READ control NOTIFY styleChanged)
    Q_PROPERTY(QColor Activepoint READ activepoint NOTIFY styleChanged)
    Q_PROPERTY(QColor UIText READ uiText NOTIFY styleChanged)
    Q_PROPERTY(QFont Font READ font NOTIFY styleChanged)

public:
    explicit COLORS(QObject *parent = nullptr);

    QColor selected() const;
    QColor hovered() const;
    QColor control() const;
    QColor activepoint() const;
    QColor uiText() const;
    QFont font() const;

signals:
    void styleChanged();
};

// The one COLORS object, made before main() and kept for the whole run.
extern COLORS *const appColors;
