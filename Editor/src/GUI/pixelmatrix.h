#pragma once

#include <QPoint>
#include <QRgb>
#include <QString>
#include <QVector>
#include <QWidget>

// The grid of one sensor's pixels on which LED fixtures are bound: one row
// of cells for a line sensor, columns x rows for a matrix. It turns mouse
// gestures into a hovered cell, a focus cell, a drag that lays an ordered
// path of cells (the selection) by the wrap rules, the switching of cells on
// and off ("On/Off" mode), clicks and double clicks. It knows nothing of
// devices: the mapping view sets its modes and the pixel-mapping form's
// handlers fill its marks, selection and selection length. GUI thread.
//
// Cells are (x, y), x the column from the left, y the row from the top; the
// linear index x + y * columns is also the sensor pixel the cell shows.
class PixelMatrix : public QWidget
{
    Q_OBJECT

public:
    // Direction codes of drags and of line advances.
    enum Direction { Right = 0, Down = 1, Left = 2, Up = 3 };
    // cellMarks bits.
    enum Mark { LaterPixel = 1, FirstPixel = 2 };
    // Above this many cells the grid is drawn as plain squares.
    static constexpr int CircleStyleLimit = 512;
    static constexpr int Margin = 4;

    // columns and rows are raised to at least 1.
    PixelMatrix(int columns, int rows, QWidget *parent = nullptr);

    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    int cellSize() const { return m_cellSize; }
    int cellCount() const { return m_columns * m_rows; }
    bool isCell(const QPoint &cell) const;
    bool isCellIndex(int index) const { return index >= 0 && index < cellCount(); }
    QPoint cellOf(int index) const { return QPoint(index % m_columns, index / m_columns); }
    int indexOf(const QPoint &cell) const { return cell.x() + cell.y() * m_columns; }
    // The widget position at the centre of a cell.
    QPoint cellCentre(const QPoint &cell) const;

    // Up to count enabled cells from (x, y), lines along direction, each
    // next line one further along lineDirection, in U (serpentine) or Z
    // order by zOrder. Disabled cells are walked through without using up
    // the count. A pair of parallel directions gives the first line only;
    // a direction that is no code, or a start outside the grid, gives none.
    QVector<QPoint> wrapPath(int x, int y, int direction, int lineDirection, int count) const;

    int lineDirection() const { return m_lineDirection; }
    void setLineDirection(int direction);
    bool zOrder() const { return m_zOrder; }
    void setZOrder(bool on);
    bool toggleMode() const { return m_toggleMode; }
    void setToggleMode(bool on);
    bool liveView() const { return m_liveView; }
    void setLiveView(bool on);

    bool isDisabled(int index) const;
    // Out-of-grid indices are ignored.
    void setDisabled(int index, bool disabled);

    int mark(int index) const;
    void clearMarks();
    // ORs the bits into the cell's mark; out-of-grid indices are ignored.
    void addMark(int index, int bits);

    // The last sampled colours, one per cell (alpha ignored when drawn).
    void setCellColours(const QVector<QRgb> &colours);
    const QVector<QRgb> &cellColours() const { return m_cellColours; }

    const QVector<QPoint> &selection() const { return m_selection; }
    void setSelection(const QVector<QPoint> &cells);
    int selectionLength() const { return m_selectionLength; }
    void setSelectionLength(int length);

    QPoint focusCell() const { return m_focusCell; }
    QPoint hoverCell() const { return m_hoverCell; }
    bool isDragging() const { return m_dragging; }
    int dragDirection() const { return m_dragDirection; }
    // Whether the drag under way lays a path. Each next line lies one cell
    // further along lineDirection, so lines run across it: a drag along a
    // line binds, a drag with or against lineDirection binds nothing.
    bool dragBinds() const { return m_dragging && m_dragBinds; }
    // The wrap order in words, and what the drag under way does, for the
    // user to read while dragging.
    QString wrapText() const;
    static QString directionName(int direction);

    QString toolTipText() const { return m_toolTipText; }
    // Also the widget's tooltip.
    void setToolTipText(const QString &text);

signals:
    void makeSelection(int dragDirection, int lineDirection);
    void click(int x, int y);
    void doubleclick(int x, int y);
    void hover(int x, int y);
    // The pointer hovers no cell any more (it left the widget or the cells).
    void hoverLeft();
    void focusChanged(int x, int y);
    void changeDisabledPixels();
    // A drag began, turned, or ended: wrapText changed.
    void dragChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr QPoint NoCell = QPoint(-1, -1);

    QPoint cellAt(const QPointF &position) const;
    void toggleCellOnMove(Qt::MouseButtons buttons);
    void dragStep(Qt::MouseButtons buttons);
    void paintCells(class QPainter &painter);
    void paintSelection(class QPainter &painter, bool circles);
    QColor cellFill(int index, const QPoint &cell) const;

    int m_columns;
    int m_rows;
    int m_cellSize;
    bool m_dragging = false;
    int m_dragDirection = Right;
    bool m_dragBinds = false;
    int m_lineDirection = Right;
    bool m_toggleMode = false;
    bool m_zOrder = false;
    bool m_liveView = false;
    QVector<qint32> m_disabledCells;
    QVector<qint32> m_cellMarks;
    QVector<QRgb> m_cellColours;
    QVector<QPoint> m_selection;
    QPoint m_focusCell = QPoint(0, 0);
    QPoint m_hoverCell = NoCell;
    QPoint m_pressCell = QPoint(0, 0);
    int m_selectionLength = 1;
    QString m_toolTipText;
    bool m_toggleTarget = false;
};
