/*
 * Draws a scaled-down map of the screens and places one ScreenWidget over each. arrange() unions
 * the enabled screens' rectangles into four areas: all of them, all but the primary, those with no
 * warning before use, and the selected ones. It fits the bounding box of every screen into the
 * widget with one scale and offset, and maps the unions into view coordinates. It then sizes and
 * moves the child widgets and calls onArranged. paintEvent only reads the view rectangles that
 * arrange() leaves. A resize triggers arrange() and then a repaint.
 */
#include "screenarrangerbase.h"

#include "GUI/screenwidget.h"
#include "theme.h"

#include <QPainter>

#include <cmath>

namespace {

// Nearest integer, halves away from zero.
int nearest(double value)
{
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    return int(std::lround(value));
}

QPen dashedPen(const QColor &colour)
{
    return QPen(colour, 2, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
}

// A box from inclusive corner coordinates.
QRect inclusive(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

ScreenArrangerBase::ScreenArrangerBase(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(false);
}

QRect ScreenArrangerBase::toView(const QRect &r) const
{
    // A null area stays null, so paintEvent's isValid check skips it.
    if (r.isNull())
        return QRect();
    // With scale 0.1 and offset (50, 20), the rectangle (1920, 0, 1920x1080) becomes (242, 20,
    // 192x108).
    return QRect(nearest(scale * r.left()) + offset.x(), nearest(scale * r.top()) + offset.y(),
                 nearest(scale * r.width()), nearest(scale * r.height()));
}

void ScreenArrangerBase::arrange()
{
    // The unions are rebuilt from scratch, so screens that are no longer enabled or selected drop
    // out.
    allScreens = withoutPrimary = withoutApp = selectedArea = QRect();
    QRect shown;
    for (const ScreenWidget *screen : qAsConst(screens)) {
        const QRect g = screen->screenRect();
        // shown covers disabled screens too, so every child widget fits in the view.
        shown |= g;
        // A screen the output cannot reach counts in no union.
        if (!screen->isEnabled())
            continue;
        allScreens |= g;
        if (!screen->isPrimary())
            withoutPrimary |= g;
        if (!screen->warnBeforeUse())
            withoutApp |= g;
        if (screen->isSelected())
            selectedArea |= g;
    }

    const int W = shown.width();
    const int H = shown.height();
    // Without screens (an offscreen platform) there is nothing to scale.
    if (W > 0 && H > 0) {
        const int cx = shown.left() + W / 2;
        const int cy = shown.top() + H / 2;
        // For a 600x400 widget and 3840x1080 of screens, the height bound is 400 / 1944 = 0.206
        // and the width bound is 600 / 4992 = 0.120, so the scale is 0.120. When there are no
        // screens, scale and offset keep their old values.
        scale = std::min(height() / (1.8 * H), width() / (1.3 * W));
        // The offset puts the centre of shown at the widget's centre: cx * scale + offset.x equals
        // width / 2.
        offset = QPoint(int(width() * 0.5 - cx * scale), int(height() * 0.5 - cy * scale));
    }

    selectedAreaView = toView(selectedArea);
    allScreensView = toView(allScreens);
    withoutPrimaryView = toView(withoutPrimary);
    withoutAppView = toView(withoutApp);

    for (ScreenWidget *screen : qAsConst(screens)) {
        const QRect g = screen->screenRect();
        // Each screen widget is inset 2 pixels on every side (4 off each size, moved by 2), which
        // leaves a gap between neighbours. A widget is never smaller than 1 pixel.
        screen->resize(std::max(1, nearest(scale * g.width()) - 4), std::max(1, nearest(scale * g.height()) - 4));
        screen->move(nearest(scale * g.left()) + offset.x() + 2, nearest(scale * g.top()) + offset.y() + 2);
        screen->update();
    }
    if (onArranged)
        onArranged();
}

void ScreenArrangerBase::resizeEvent(QResizeEvent *)
{
    arrange();
    update();
}

void ScreenArrangerBase::drawUnionFrame(QPainter &painter, const QRect &frame, const QRect &labelBox,
                                        const QString &text)
{
    QColor translucent = themeActivePoint;
    translucent.setAlpha(128);
    painter.setPen(dashedPen(translucent));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
    painter.fillRect(labelBox, themeActivePoint);
    painter.setPen(themeText);
    painter.drawText(labelBox, Qt::AlignCenter, text);
}

void ScreenArrangerBase::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), themeBackground);
    painter.fillRect(rect(), themeHatchBrush);
    // Union frames appear only when there is more than one screen.
    if (screens.size() > 1) {
        QFont font = themeFont;
        font.setPixelSize(12);
        painter.setFont(font);
        const auto size = [](const QRect &r) { return QStringLiteral("%1x%2").arg(r.width()).arg(r.height()); };

        const QRect &all = allScreensView;
        // The outermost frame is 32 pixels outside the union. Its label sits below it, 180 by 22
        // pixels by the inclusive corners.
        drawUnionFrame(painter, all.adjusted(-32, -32, 32, 32),
                       inclusive(all.left() - 33, all.bottom() + 12, all.left() + 146, all.bottom() + 33),
                       QStringLiteral("all screens: ") + size(allScreens));
        // This frame is skipped when it would fall exactly on the exclude-primary frame.
        if (withoutPrimaryView != withoutAppView) {
            const QRect &app = withoutAppView;
            drawUnionFrame(painter, app.adjusted(-8, -8, 8, 8),
                           inclusive(app.left() - 9, app.top() - 29, app.left() + 170, app.top() - 8),
                           QStringLiteral("exclude app.: ") + size(withoutApp));
        }
        const QRect &primary = withoutPrimaryView;
        drawUnionFrame(painter, primary.adjusted(-4, -4, 4, 4),
                       inclusive(primary.right() - 174, primary.top() - 25, primary.right() + 5, primary.top() - 4),
                       QStringLiteral("exclude primary: ") + size(withoutPrimary));
    }
    // With nothing selected, the union stays null, its view is invalid, and no outline is drawn.
    if (selectedAreaView.isValid()) {
        painter.setPen(dashedPen(themeSelected));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(selectedAreaView);
    }
}
