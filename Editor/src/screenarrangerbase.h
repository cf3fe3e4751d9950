#pragma once

#include <QList>
#include <QRect>
#include <QWidget>

#include <functional>

class ScreenWidget;

// A scaled map of the desktop: one ScreenWidget per screen, laid out to
// scale and centred, with dashed frames around the unions of screens that
// matter when choosing where the output goes.
class ScreenArrangerBase : public QWidget
{
    Q_OBJECT

public:
    explicit ScreenArrangerBase(QWidget *parent = nullptr);

    virtual void rebuildScreens() {}
    // Unions, scale and widget positions from the screen widgets; then
    // onArranged.
    void arrange();

    const QList<ScreenWidget *> &screenWidgets() const { return screens; }

    QList<QRect> selection;
    QRect selectedArea;
    QRect selectedAreaView;
    QRect allScreens;
    QRect allScreensView;
    QRect withoutPrimary;
    QRect withoutPrimaryView;
    QRect withoutApp;
    QRect withoutAppView;
    double scale = 1.0;
    QPoint offset;
    std::function<void()> onArranged;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    QList<ScreenWidget *> screens;

private:
    QRect toView(const QRect &desktop) const;
    void drawUnionFrame(QPainter &painter, const QRect &frame, const QRect &labelBox, const QString &text);
};
