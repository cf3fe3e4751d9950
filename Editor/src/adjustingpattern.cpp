#include "adjustingpattern.h"

#include "utils/glshader.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

const char *const adjustingPatternFontFamily = "DejaVu Sans";
const char *const adjustingPatternFontFile = ":/res/DejaVuSans-Bold.ttf";

namespace {

const int cellSize = 36;

// Fills cells and draws their labels in the painter's bottom-up system; the
// cell at (x, y) covers x .. x + 35 and y .. y + 35.
class CellPainter
{
public:
    CellPainter(QPainter &painter, int cx, int cy, bool phase)
        : m_painter(painter), m_cx(cx), m_cy(cy), m_phase(phase)
    {
    }

    // Cells are white where the parity of their row (0 at the centre row)
    // equals the parity of their column (the phase at the centre column).
    bool isWhite(int x, int y) const
    {
        const int column = std::abs(x - m_cx) / cellSize;
        const int row = std::abs(y - m_cy) / cellSize;
        const int columnParity = (column + (m_phase ? 1 : 0)) % 2;
        return row % 2 == columnParity;
    }

    void fill(int x, int y)
    {
        if (isWhite(x, y))
            m_painter.fillRect(QRect(x, y, cellSize, cellSize), Qt::white);
    }

    void label(int x, int y, const QString &text)
    {
        m_painter.setPen(isWhite(x, y) ? Qt::black : Qt::white);
        m_painter.drawText(QRect(x, y, cellSize, cellSize), Qt::AlignCenter, text);
    }

private:
    QPainter &m_painter;
    int m_cx;
    int m_cy;
    bool m_phase;
};

void fillCells(CellPainter &cells, int cx, int cy)
{
    for (int dy = 0; dy < cy + cellSize; dy += cellSize) {
        for (int dx = 0; dx < cx + cellSize; dx += cellSize) {
            cells.fill(cx + dx, cy + dy);
            if (dx != 0)
                cells.fill(cx - dx, cy + dy);
            if (dy != 0)
                cells.fill(cx + dx, cy - dy);
            if (dx != 0 && dy != 0)
                cells.fill(cx - dx, cy - dy);
        }
    }
}

QString numberText(int n)
{
    return QString::number(n);
}

QString letter(int index)
{
    const QString &label = adjustingPatternLabel();
    return QString(label.at(index % label.size()));
}

// Portrait: the centre column carries the numbers and the column left of it
// the letters, mirrored above and below the centre.
void labelPortrait(CellPainter &cells, int cx, int cy)
{
    int rowCounter = 0;
    int letterIndex = 0;
    for (int dy = 0; dy < cy + cellSize; dy += cellSize) {
        if (dy != 0) {
            const int c = rowCounter;
            cells.label(cx, cy - dy, numberText(c > 0 ? c - 1 : 0));
            cells.label(cx, cy + dy, numberText(c));
            if (letterIndex > 0)
                cells.label(cx - cellSize, cy - dy, letter(letterIndex - 1));
            cells.label(cx - cellSize, cy + dy, letter(letterIndex));
            ++letterIndex;
        }
        rowCounter = (rowCounter + 1) % 10;
    }
}

// Landscape and square: the centre row carries the numbers and the row below
// it the letters, mirrored left and right of the centre.
void labelLandscape(CellPainter &cells, int cx, int cy)
{
    int c = 0;
    int letterIndex = 0;
    for (int dx = 0; dx < cx + cellSize; dx += cellSize) {
        if (dx != 0) {
            cells.label(cx - dx, cy, numberText(c > 0 ? c - 1 : 0));
            cells.label(cx + dx, cy, numberText(c));
            if (letterIndex > 0)
                cells.label(cx - dx, cy - cellSize, letter(letterIndex - 1));
            cells.label(cx + dx, cy - cellSize, letter(letterIndex));
            ++letterIndex;
        }
        c = (c + 1) % 10;
    }
}

// A black 72-pixel square with two quarter discs of a 60-pixel circle: the
// upper right and lower left quarters with the phase set, the other two
// without (quarters of the bottom-up system).
void drawMarker(QPainter &painter, int x, int y, const QColor &color, bool phase)
{
    painter.fillRect(QRect(x, y, 2 * cellSize, 2 * cellSize), Qt::black);
    const QRectF circle(x + 6, y + 6, 60, 60);
    const qreal mx = x + cellSize;
    const qreal my = y + cellSize;
    const QRectF upperRight(mx, my, 30, 30);
    const QRectF upperLeft(mx - 30, my, 30, 30);
    const QRectF lowerLeft(mx - 30, my - 30, 30, 30);
    const QRectF lowerRight(mx, my - 30, 30, 30);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const QRectF quarters[2] = { phase ? upperRight : upperLeft, phase ? lowerLeft : lowerRight };
    for (const QRectF &quarter : quarters) {
        painter.save();
        painter.setClipRect(quarter);
        painter.drawEllipse(circle);
        painter.restore();
    }
}

} // namespace

const QFont &adjustingPatternFont()
{
    static const QFont font = [] {
        QFont f(QString::fromLatin1(adjustingPatternFontFamily));
        f.setBold(true);
        f.setPixelSize(30);
        return f;
    }();
    return font;
}

const QString &adjustingPatternLabel()
{
    static const QString label = QStringLiteral("ORBEL2").repeated(15);
    return label;
}

void makeAdjustingPattern(QImage &image, bool phase)
{
    if (image.isNull())
        return;
    const int w = image.width();
    const int h = image.height();
    const int cx = w / 2;
    const int cy = h / 2;

    QPainter painter(&image);
    painter.translate(0, h);
    painter.scale(1, -1);

    painter.fillRect(QRect(0, 0, w, h), Qt::black);
    painter.setFont(adjustingPatternFont());

    CellPainter cells(painter, cx, cy, phase);
    fillCells(cells, cx, cy);
    const bool portrait = w < h;
    if (portrait)
        labelPortrait(cells, cx, cy);
    else
        labelLandscape(cells, cx, cy);

    drawMarker(painter, cx - cellSize, cy - cellSize, Qt::white, phase);
    if (portrait) {
        drawMarker(painter, cx - cellSize, h / 8 - cellSize, QColor(255, 255, 0), phase);
        drawMarker(painter, cx - cellSize, h - h / 8 - cellSize, QColor(0, 255, 255), phase);
    } else {
        drawMarker(painter, w / 8 - cellSize, cy - cellSize, QColor(255, 255, 0), phase);
        drawMarker(painter, w - w / 8 - cellSize, cy - cellSize, QColor(0, 255, 255), phase);
    }

    // The border is symmetric, so it is drawn in image pixels, where the
    // rectangle's lines fall on the outermost rows and columns.
    painter.resetTransform();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(phase ? QColor(255, 127, 0) : QColor(0, 128, 255), 1, Qt::SolidLine, Qt::SquareCap,
                        Qt::BevelJoin));
    painter.drawRect(QRect(0, 0, w - 1, h - 1));
}

GLuint makeAdjustingPatternTexture(int width, int height, bool phase)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    QImage image(width, height, QImage::Format_ARGB32);
    makeAdjustingPattern(image, phase);
    // Byte order red, green, blue, alpha, so the colours arrive as painted.
    return createRGBATexture(image);
}
