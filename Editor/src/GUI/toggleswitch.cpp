/*
 * Paints a checkable ButtonWidget as a labelled switch: its text on the left and, on the right, a
 * rounded track whose knob position and ON or OFF word follow isPushed. Checking, hover and the
 * toggled signal come from ButtonWidget. Here the constructor turns off the built-in state
 * indicator, and sizeHint and paintEvent lay out the switch.
 */
#include "GUI/toggleswitch.h"

#include "theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int TrackWidth = 56;
constexpr int TrackHeight = 22;
constexpr int Padding = 8;

} // namespace

ToggleSwitch::ToggleSwitch(const QString &text, QWidget *parent)
    : ButtonWidget(text, parent)
{
    setCheckable(true);
    setStateIndicator(false);
}

QSize ToggleSwitch::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Example: text 100 px wide gives 8 + 100 + 8 + 56 + 8 = 180 wide, and the height is the
    // taller of the track and a text line, plus Padding above and below.
    return QSize(Padding + metrics.horizontalAdvance(text()) + Padding + TrackWidth + Padding,
                 qMax(TrackHeight + 2 * Padding, metrics.height() + 2 * Padding));
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), (isHovered() && isEnabled()) ? themeHovered : themeControl);
    painter.setRenderHint(QPainter::Antialiasing);

    // The track sits Padding from the right edge, centred vertically.
    const QRect track(width() - Padding - TrackWidth, (height() - TrackHeight) / 2, TrackWidth, TrackHeight);
    painter.setFont(font());
    painter.setPen(themeText);
    // The text area stops Padding short of the track.
    painter.drawText(QRect(Padding, 0, track.left() - 2 * Padding, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());

    const bool on = isPushed();
    QPainterPath path;
    // A radius of half the height makes round ends.
    path.addRoundedRect(track, TrackHeight / 2.0, TrackHeight / 2.0);
    painter.setPen(QPen(themeText, 1));
    painter.setBrush(on ? themeSelected : themeDark);
    painter.drawPath(path);

    // The knob sits at the end the switch is at; the word at the other.
    const int knob = TrackHeight - 4;
    // The 18 px knob keeps a 2 px gap to either end: for a track from L to L + 55 it spans L + 2
    // to L + 19 when off and L + 36 to L + 53 when on.
    const QRect knobRect(on ? track.right() - knob - 1 : track.left() + 2, track.top() + 2, knob, knob);
    painter.setPen(Qt::NoPen);
    painter.setBrush(themeText);
    painter.drawEllipse(knobRect);
    QFont small = font();
    small.setPixelSize(TrackHeight / 2);
    small.setBold(true);
    painter.setFont(small);
    painter.setPen(themeText);
    // The word fills the track space the knob leaves: from 4 px inside the left end up to the knob
    // when on, from just past the knob to 3 px before the right end when off.
    const QRect word = on ? QRect(track.left() + 4, track.top(), knobRect.left() - track.left() - 4, TrackHeight)
                          : QRect(knobRect.right() + 1, track.top(), track.right() - knobRect.right() - 3, TrackHeight);
    painter.drawText(word, Qt::AlignCenter, on ? tr("ON") : tr("OFF"));

    // The hatching comes last so it covers text, track and knob alike.
    if (!isEnabled())
        painter.fillRect(rect(), QBrush(Qt::black, Qt::Dense6Pattern));
}
