#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QScreen;
class QWindow;

// What a QML sketch may ask about its window; the source's own instance is
// the context property "Orbel". One that a sketch makes itself has no
// window and reports a pixel ratio of 1.
class OrbelSupportClass : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString ContentForOrbel READ contentForOrbel CONSTANT)
    Q_PROPERTY(double pixelRatio READ pixelRatio NOTIFY pixelRatioChanged)

public:
    explicit OrbelSupportClass(QObject *parent = nullptr);
    explicit OrbelSupportClass(QWindow *window, QObject *parent = nullptr);

    // The name that marks the captured item of a sketch.
    static QString contentItemName();

    QString contentForOrbel() const { return contentItemName(); }
    double pixelRatio() const;

public slots:
    void screenChanged(QScreen *screen);

signals:
    void pixelRatioChanged(double ratio);

private:
    QPointer<QWindow> m_window;
};
