/*
 * Draws a grid of cells with per-cell disabled, mark and colour state and turns mouse input into
 * signals. A press focuses the cell under the cursor; in toggle mode the press and later moves
 * enable or disable cells, otherwise dragging away from the pressed cell picks a direction and,
 * when it crosses the line direction, wrapPath computes the selection the drag would bind.
 * Painting reads the same state: hover and marks choose each fill, disabled cells get a cross, and
 * the selection is drawn on top unless live view shows cell colours.
 */
#include "GUI/pixelmatrix.h"

#include "theme.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

namespace {

constexpr int MinCellSize = 8;
constexpr int MaxCellSize = 30;
constexpr int SizeReference = 1024;
const QColor Grey(128, 128, 128);

bool isDirection(int code)
{
    return code >= PixelMatrix::Right && code <= PixelMatrix::Up;
}

bool isHorizontal(int direction)
{
    return direction == PixelMatrix::Right || direction == PixelMatrix::Left;
}

QPoint stepOf(int direction)
{
    switch (direction) {
    case PixelMatrix::Right:
        return QPoint(1, 0);
    case PixelMatrix::Down:
        return QPoint(0, 1);
    case PixelMatrix::Left:
        return QPoint(-1, 0);
    default:
        return QPoint(0, -1);
    }
}

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

} // namespace

PixelMatrix::PixelMatrix(int columns, int rows, QWidget *parent)
    : QWidget(parent)
    , m_columns(qMax(1, columns))
    , m_rows(qMax(1, rows))
    , m_cellSize(qBound(MinCellSize, SizeReference / m_columns, MaxCellSize))
{
    // One zero per cell in each vector, in the row-major order x + y * columns that paintCells
    // reads.
    m_disabledCells.fill(0, cellCount());
    m_cellMarks.fill(0, cellCount());
    m_cellColours.fill(0, cellCount());
    setFixedSize(m_columns * m_cellSize + 2 * Margin, m_rows * m_cellSize + 2 * Margin);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
}

bool PixelMatrix::isCell(const QPoint &cell) const
{
    return cell.x() >= 0 && cell.x() < m_columns && cell.y() >= 0 && cell.y() < m_rows;
}

QPoint PixelMatrix::cellCentre(const QPoint &cell) const
{
    return QPoint(Margin + cell.x() * m_cellSize + m_cellSize / 2, Margin + cell.y() * m_cellSize + m_cellSize / 2);
}

QPoint PixelMatrix::cellAt(const QPointF &position) const
{
    // Rounded to the nearest pixel, halves upward; the division truncates
    // toward zero, so the left and top margins count as column and row 0.
    const int px = qFloor(position.x() + 0.5) - Margin;
    const int py = qFloor(position.y() + 0.5) - Margin;
    // A point past the right or bottom edge gives a column or row at or beyond the grid's size,
    // which isCell rejects.
    return QPoint(px / m_cellSize, py / m_cellSize);
}

QVector<QPoint> PixelMatrix::wrapPath(int x, int y, int direction, int lineDirection, int count) const
{
    QVector<QPoint> path;
    QPoint cell(x, y);
    if (!isDirection(direction) || !isDirection(lineDirection) || !isCell(cell) || count <= 0)
        return path;
    // Parallel directions have no next line: the walk ends with the first.
    const bool hasLines = isHorizontal(direction) != isHorizontal(lineDirection);
    // Disabled cells are walked over but neither added nor counted, so the path holds at most
    // count enabled cells.
    while (count > 0) {
        if (m_disabledCells.at(indexOf(cell)) == 0) {
            path.append(cell);
            --count;
        }
        const QPoint next = cell + stepOf(direction);
        if (isCell(next)) {
            cell = next;
            continue;
        }
        if (!hasLines)
            break;
        // Z order returns to the first cell of the line before stepping on. Example on a 4x3 grid
        // from (0,0), direction Right, lines Down, count 6: (0,0), (1,0), (2,0), (3,0), then
        // (0,1), (1,1).
        if (m_zOrder) {
            switch (direction) {
            case Right:
                cell.setX(0);
                break;
            case Down:
                cell.setY(0);
                break;
            case Left:
                cell.setX(m_columns - 1);
                break;
            default:
                cell.setY(m_rows - 1);
                break;
            }
        } else {
            // Otherwise the direction code moves on by two, modulo four, and the walk continues
            // from the edge cell one line further.
            direction = (direction + 2) % 4;
        }
        cell += stepOf(lineDirection);
        // Stepping past the last line ends the walk even with fewer than count cells found.
        if (!isCell(cell))
            break;
    }
    return path;
}

void PixelMatrix::setLineDirection(int direction)
{
    // An invalid direction is ignored, though the repaint and dragChanged still happen.
    if (isDirection(direction))
        m_lineDirection = direction;
    update();
    emit dragChanged();
}

void PixelMatrix::setZOrder(bool on)
{
    m_zOrder = on;
    update();
    emit dragChanged();
}

void PixelMatrix::setToggleMode(bool on)
{
    m_toggleMode = on;
    update();
}

void PixelMatrix::setLiveView(bool on)
{
    m_liveView = on;
    update();
}

bool PixelMatrix::isDisabled(int index) const
{
    return isCellIndex(index) && m_disabledCells.at(index) != 0;
}

void PixelMatrix::setDisabled(int index, bool disabled)
{
    if (!isCellIndex(index))
        return;
    // -1 marks a disabled cell; readers only test for non-zero.
    m_disabledCells[index] = disabled ? -1 : 0;
    update();
}

int PixelMatrix::mark(int index) const
{
    return isCellIndex(index) ? m_cellMarks.at(index) : 0;
}

void PixelMatrix::clearMarks()
{
    m_cellMarks.fill(0);
    update();
}

void PixelMatrix::addMark(int index, int bits)
{
    if (!isCellIndex(index))
        return;
    // Bits accumulate until clearMarks; FirstPixel is one of them, drawn as a ring by paintCells.
    m_cellMarks[index] |= bits;
    update();
}

void PixelMatrix::setCellColours(const QVector<QRgb> &colours)
{
    // Taken as given; paintEvent draws no cells while it is shorter than the cell count.
    m_cellColours = colours;
    update();
}

void PixelMatrix::setSelection(const QVector<QPoint> &cells)
{
    m_selection = cells;
    update();
}

void PixelMatrix::setSelectionLength(int length)
{
    // No repaint: the length takes effect at the next drag step.
    m_selectionLength = length;
}

void PixelMatrix::setToolTipText(const QString &text)
{
    m_toolTipText = text;
    setToolTip(text);
}

void PixelMatrix::mousePressEvent(QMouseEvent *event)
{
    const QPoint cell = cellAt(event->localPos());
    // A press can arrive without a move, so the hover cell is refreshed here; a press outside the
    // grid leaves the press cell at NoCell, and no drag can start from it.
    if (cell != m_hoverCell)
        m_hoverCell = isCell(cell) ? cell : NoCell;
    m_pressCell = m_hoverCell;
    if (m_hoverCell != m_focusCell) {
        m_focusCell = m_hoverCell;
        emit focusChanged(m_focusCell.x(), m_focusCell.y());
    }
    if (m_toggleMode && isCell(m_focusCell)) {
        const int index = indexOf(m_focusCell);
        // Records whether the pressed cell was disabled; this cell and every cell the stroke then
        // crosses get the opposite state, so one stroke only enables or only disables.
        m_toggleTarget = m_disabledCells.at(index) != 0;
        m_disabledCells[index] = m_toggleTarget ? 0 : -1;
        emit changeDisabledPixels();
    }
    update();
}

void PixelMatrix::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint cell = cellAt(event->localPos());
    if (cell != m_hoverCell) {
        if (isCell(cell)) {
            m_hoverCell = cell;
            // No hover signals are sent while dragging, so listeners see the drag as one gesture.
            if (!m_dragging)
                emit hover(cell.x(), cell.y());
            if (m_toggleMode) {
                toggleCellOnMove(event->buttons());
                update();
                return;
            }
        } else if (m_dragging) {
            // The drag measures its direction from here.
            m_hoverCell = cell;
        } else {
            const bool hovered = isCell(m_hoverCell);
            m_hoverCell = NoCell;
            if (hovered)
                emit hoverLeft();
            if (m_toggleMode) {
                update();
                return;
            }
        }
    } else if (m_toggleMode) {
        // In toggle mode a move within the same cell does nothing, and toggle mode never reaches
        // dragStep.
        return;
    }
    if (!m_toggleMode)
        dragStep(event->buttons());
    update();
}

void PixelMatrix::toggleCellOnMove(Qt::MouseButtons buttons)
{
    if (!(buttons & Qt::LeftButton) || !isCell(m_hoverCell))
        return;
    qDebug() << "toggle:" << m_hoverCell;
    m_focusCell = m_hoverCell;
    m_disabledCells[indexOf(m_hoverCell)] = m_toggleTarget ? 0 : -1;
    emit changeDisabledPixels();
}

void PixelMatrix::dragStep(Qt::MouseButtons buttons)
{
    // Nothing happens until the cursor leaves the pressed cell; a drag then starts only with the
    // left button held and a press on a cell, and the grab keeps moves outside the widget arriving
    // until release.
    if (m_hoverCell == m_pressCell)
        return;
    if (!m_dragging) {
        if (!(buttons & Qt::LeftButton) || !isCell(m_pressCell))
            return;
        m_dragging = true;
        grabMouse();
    }
    if (!(buttons & Qt::LeftButton))
        return;
    // A change of column wins over a change of row: pressing (2,2) and moving to (3,5) gives
    // Right.
    if (m_pressCell.x() != m_hoverCell.x())
        m_dragDirection = m_hoverCell.x() > m_pressCell.x() ? Right : Left;
    else
        m_dragDirection = m_hoverCell.y() > m_pressCell.y() ? Down : Up;
    // Only a drag across the line direction binds: with lines going Down, Right or Left binds and
    // Up or Down does not, and a non-binding drag keeps the previous selection.
    m_dragBinds = isHorizontal(m_dragDirection) != isHorizontal(m_lineDirection);
    if (m_dragBinds)
        m_selection = wrapPath(m_pressCell.x(), m_pressCell.y(), m_dragDirection, m_lineDirection, m_selectionLength);
    update();
    emit dragChanged();
    if (m_dragBinds)
        emit makeSelection(m_dragDirection, m_lineDirection);
}

QString PixelMatrix::directionName(int direction)
{
    switch (direction) {
    case Right:
        return QStringLiteral("right");
    case Down:
        return QStringLiteral("down");
    case Left:
        return QStringLiteral("left");
    case Up:
        return QStringLiteral("up");
    default:
        return QString();
    }
}

QString PixelMatrix::wrapText() const
{
    // Example: U order with lines going Down, not dragging, reads "U wrap, next line down: drag
    // left or right from the first pixel".
    const bool acrossHorizontal = isHorizontal(m_lineDirection);
    const QString along = acrossHorizontal ? QStringLiteral("up or down") : QStringLiteral("left or right");
    const QString order = QStringLiteral("%1 wrap, next line %2")
                              .arg(m_zOrder ? QStringLiteral("Z") : QStringLiteral("U"),
                                   m_lineDirection == Down || m_lineDirection == Up
                                       ? directionName(m_lineDirection)
                                       : QStringLiteral("to the ") + directionName(m_lineDirection));
    if (!m_dragging)
        return order + QStringLiteral(": drag ") + along + QStringLiteral(" from the first pixel");
    if (!m_dragBinds)
        return QStringLiteral("A drag %1 binds nothing here: drag %2 (%3)")
            .arg(directionName(m_dragDirection), along, order);
    // The count fills %1 first, then the noun, direction and order fill the rest, so one cell
    // reads "Binding 1 pixel right (...)".
    return QStringLiteral("Binding %1 %2 %3 (%4)")
        .arg(m_selection.size())
        .arg(m_selection.size() == 1 ? QStringLiteral("pixel") : QStringLiteral("pixels"),
             directionName(m_dragDirection), order);
}

void PixelMatrix::mouseReleaseEvent(QMouseEvent *event)
{
    // Ending a drag resets the press cell and releases the grab; a click is reported only for a
    // left-button release without a drag, on a marked cell.
    if (m_dragging) {
        m_dragging = false;
        m_dragBinds = false;
        m_pressCell = NoCell;
        releaseMouse();
        emit dragChanged();
    } else if (isCell(m_hoverCell) && mark(indexOf(m_hoverCell)) != 0 && event->button() == Qt::LeftButton) {
        emit click(m_hoverCell.x(), m_hoverCell.y());
    }
    update();
}

void PixelMatrix::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Double clicks are ignored in toggle mode, where presses edit cells.
    if (m_toggleMode || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint cell = cellAt(event->localPos());
    if (isCell(cell))
        emit doubleclick(cell.x(), cell.y());
}

void PixelMatrix::enterEvent(QEvent *)
{
    update();
}

void PixelMatrix::leaveEvent(QEvent *)
{
    const bool hovered = isCell(m_hoverCell);
    m_hoverCell = NoCell;
    if (hovered && !m_dragging)
        emit hoverLeft();
    update();
}

void PixelMatrix::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    QPen frame(themeSelected, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(frame);
    painter.drawRect(QRect(QPoint(1, 1), QPoint(width() - 2, height() - 2)));
    painter.translate(Margin, Margin);
    const int p = m_cellSize;
    // The highlight reaches one pixel past the cell's square on every side, so it shows as a frame
    // around the fill.
    if (isCell(m_focusCell))
        painter.fillRect(QRect(m_focusCell.x() * p - 1, m_focusCell.y() * p - 1, p + 1, p + 1), themeSelected);
    if (m_cellColours.size() < cellCount())
        return;
    paintCells(painter);
}

QColor PixelMatrix::cellFill(int index, const QPoint &cell) const
{
    const bool bound = m_cellMarks.at(index) != 0;
    // Hover wins over everything, then live view shows the stored colour with its alpha dropped,
    // and only otherwise does a mark choose the fill.
    if (cell == m_hoverCell)
        return bound ? themeActivePoint : themeHovered;
    if (m_liveView) {
        const QRgb c = m_cellColours.at(index);
        return QColor(qRed(c), qGreen(c), qBlue(c));
    }
    return bound ? withAlpha(themeActivePoint, 128) : themeControl;
}

void PixelMatrix::paintCells(QPainter &painter)
{
    const int p = m_cellSize;
    // Grids of at most CircleStyleLimit cells get antialiased circles with a faint outline; larger
    // ones get plain squares.
    const bool circles = cellCount() <= CircleStyleLimit;
    painter.setRenderHint(QPainter::Antialiasing, circles);
    const QPen outline = circles ? QPen(withAlpha(themeControl, 128), 1) : QPen(Qt::NoPen);
    const QPen cross(Grey, circles ? 2 : 1);
    const QPen firstMarker(themeText, 2);
    for (int y = 0; y < m_rows; ++y) {
        for (int x = 0; x < m_columns; ++x) {
            const int index = x + y * m_columns;
            const int left = x * p;
            const int top = y * p;
            // A disabled cell is only a grey cross, with no fill and no first-pixel ring.
            if (m_disabledCells.at(index) != 0) {
                painter.setPen(cross);
                painter.drawLine(left + 2, top + 2, left + p - 3, top + p - 3);
                painter.drawLine(left + p - 3, top + 2, left + 2, top + p - 3);
                continue;
            }
            const QRect square(left, top, p - 1, p - 1);
            const QColor fill = cellFill(index, QPoint(x, y));
            if (circles) {
                painter.setPen(outline);
                painter.setBrush(fill);
                painter.drawEllipse(square);
            } else {
                painter.fillRect(square, fill);
            }
            if (m_cellMarks.at(index) & FirstPixel) {
                painter.setPen(firstMarker);
                painter.setBrush(Qt::NoBrush);
                const QRect marker(left + 1, top + 1, p - 3, p - 3);
                if (circles)
                    painter.drawEllipse(marker);
                else
                    painter.drawRect(marker);
            }
        }
    }
    // In live view the selection is not drawn, so the cell colours stay uncovered.
    if (!m_liveView)
        paintSelection(painter, circles);
}

void PixelMatrix::paintSelection(QPainter &painter, bool circles)
{
    const qreal p = m_cellSize;
    if (dragBinds() && m_selection.size() > 1) {
        // The order the drag binds in: a line through the cells, first to
        // last.
        QPolygonF path;
        for (const QPoint &cell : qAsConst(m_selection))
            path << QPointF(cell.x() * p + (p - 1.0) / 2.0, cell.y() * p + (p - 1.0) / 2.0);
        painter.setPen(QPen(withAlpha(themeSelected, 160), qMax(1.0, p / 8.0), Qt::SolidLine, Qt::RoundCap,
                            Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(path);
    }
    // Dots are half a cell, at least 2 px: 16-px cells give (16 - 1) / 2 = 7.5, 8-px cells 3.5.
    const qreal d = qMax((p - 1.0) / 2.0, 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(themeSelected);
    for (const QPoint &cell : qAsConst(m_selection)) {
        const QRectF dot(cell.x() * p + (p - d) / 2.0, cell.y() * p + (p - d) / 2.0, d, d);
        if (circles)
            painter.drawEllipse(dot);
        else
            painter.fillRect(dot, themeSelected);
    }
}
