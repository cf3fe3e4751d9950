#pragma once

#include <QList>
#include <QWindow>

class MapPrimitive;
class WorkContext;

// A small preview of the project, repainted after every canvas paint:
// letterboxed to the project's aspect ratio, either the current picture of
// the first slice's source or the slices drawn as areas. It borrows the
// canvas context instead of having one of its own; the caller embeds it
// with QWidget::createWindowContainer.
class PreviewRender : public QWindow
{
    Q_OBJECT

public:
    PreviewRender(bool sourceMode, const QList<MapPrimitive *> &slices, WorkContext *context,
                  QWidget *parent = nullptr);
    ~PreviewRender() override;

    // The letterboxed rectangle (window pixels, y up).
    QRectF fitRect() const { return QRectF(m_x, m_y, m_fitWidth, m_fitHeight); }
    // The owner replaces the slices when they change.
    void setSlices(const QList<MapPrimitive *> &slices) { m_slices = slices; }
    const QList<MapPrimitive *> &slices() const { return m_slices; }

public slots:
    void initBuffers();
    void paintGL();
    void update();

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    // Shown, uncovered or resized, it draws at once: between two canvas
    // frames (a paused movie, a still image) nothing else would.
    void exposeEvent(QExposeEvent *event) override;

private:
    bool m_sourceMode;
    QList<MapPrimitive *> m_slices;
    WorkContext *m_context;
    float m_x = 0;
    float m_y = 0;
    float m_fitWidth = 0;
    float m_fitHeight = 0;
};
