#include "sources/QML/line.h"

#include <QPainter>
#include <QPen>

#include <cstdlib>
#include <limits>

Line::Line(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
}

bool Line::store(int &field, int value)
{
    if (field == value)
        return false;
    field = value;
    placeAroundLine();
    update(QRect());
    return true;
}

void Line::setX1(int value)
{
    if (store(m_x1, value))
        emit x1Changed();
}

void Line::setY1(int value)
{
    if (store(m_y1, value))
        emit y1Changed();
}

void Line::setX2(int value)
{
    if (store(m_x2, value))
        emit x2Changed();
}

void Line::setY2(int value)
{
    if (store(m_y2, value))
        emit y2Changed();
}

void Line::setPenWidth(int value)
{
    if (store(m_penWidth, value))
        emit penWidthChanged();
}

void Line::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    update(QRect());
}

namespace {

// Sketch values may lie anywhere in int: the arithmetic runs in 64 bits and
// the painter gets what fits.
int toInt(qint64 value)
{
    return int(qBound<qint64>(std::numeric_limits<int>::min(), value, std::numeric_limits<int>::max()));
}

} // namespace

// The top-left corner of the item: the lesser end less half the pen.
Line::Corner Line::origin() const
{
    return {qMin(m_x1, m_x2) - qint64(m_penWidth / 2), qMin(m_y1, m_y2) - qint64(m_penWidth / 2)};
}

void Line::placeAroundLine()
{
    const Corner corner = origin();
    setX(double(corner.x));
    setY(double(corner.y));
    // A negative pen width from a sketch must not make a negative item.
    setWidth(double(qMax<qint64>(0, std::abs(qint64(m_x2) - m_x1) + m_penWidth)));
    setHeight(double(qMax<qint64>(0, std::abs(qint64(m_y2) - m_y1) + m_penWidth)));
}

void Line::paint(QPainter *painter)
{
    QPen pen(QBrush(m_color, Qt::SolidPattern), m_penWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter->setPen(pen);
    if (smooth())
        painter->setRenderHint(QPainter::Antialiasing);
    const Corner corner = origin();
    painter->drawLine(toInt(m_x1 - corner.x), toInt(m_y1 - corner.y), toInt(m_x2 - corner.x), toInt(m_y2 - corner.y));
}
