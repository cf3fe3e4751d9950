#pragma once

#include <QColor>
#include <QQuickPaintedItem>

// A straight line between two points of a QML sketch, drawn with a square
// cap; the item places and sizes itself around the line and its pen.
class Line : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(int x1 READ x1 WRITE setX1 NOTIFY x1Changed)
    Q_PROPERTY(int y1 READ y1 WRITE setY1 NOTIFY y1Changed)
    Q_PROPERTY(int x2 READ x2 WRITE setX2 NOTIFY x2Changed)
    Q_PROPERTY(int y2 READ y2 WRITE setY2 NOTIFY y2Changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(int penWidth READ penWidth WRITE setPenWidth NOTIFY penWidthChanged)

public:
    explicit Line(QQuickItem *parent = nullptr);

    int x1() const { return m_x1; }
    int y1() const { return m_y1; }
    int x2() const { return m_x2; }
    int y2() const { return m_y2; }
    QColor color() const { return m_color; }
    int penWidth() const { return m_penWidth; }

    void setX1(int value);
    void setY1(int value);
    void setX2(int value);
    void setY2(int value);
    void setColor(const QColor &color);
    void setPenWidth(int value);

    void paint(QPainter *painter) override;

signals:
    void x1Changed();
    void y1Changed();
    void x2Changed();
    void y2Changed();
    void colorChanged();
    void penWidthChanged();

private:
    // Stores an end point or the pen width; true when it changed.
    bool store(int &field, int value);
    void placeAroundLine();
    struct Corner
    {
        qint64 x;
        qint64 y;
    };
    Corner origin() const;

    int m_x1 = 0;
    int m_y1 = 0;
    int m_x2 = 0;
    int m_y2 = 0;
    QColor m_color;
    int m_penWidth = 0;
};
