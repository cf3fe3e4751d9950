#pragma once

#include "canvasselection.h"
#include "primitives/arearenderdescriptor.h"

#include <QCursor>
#include <QFont>
#include <QKeyEvent>
#include <QList>
#include <QPen>
#include <QPixmap>
#include <QSet>
#include <QTimer>
#include <QVector>

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>

class Area;
class BaseRender;
class GLCanvas;
class MapPrimitive;
class Project;
class QOpenGLContext;
class Sensor;
class QOpenGLFramebufferObject;
class QOpenGLTexture;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QPainter;
class WorkContext;

// The editing view and the heartbeat of the editor: one paint of the canvas
// is one frame. Sources swap in their newest frame at beginPaint(), every
// primitive brings its geometry up to date, the slices are drawn, the tools
// draw their layers, and the finished frame goes to the outputs.
//
// The canvas owns the process's share context: every other GL context of
// the editor shares objects with it. The tools attach to the signals below
// with direct connections; the paint ones run with the work context's mutex
// held and the canvas context current.
class Canvas : public QWidget
{
    Q_OBJECT

public:
    Canvas(WorkContext *context, QWidget *parent = nullptr);
    ~Canvas() override;

    QOpenGLContext *glContext() const { return m_context; }
    GLCanvas *glWindow() const { return m_window; }
    BaseRender *renderer() const { return m_renderer.get(); }
    // The framebuffer of the input-side masks at the project's target size,
    // made (in the canvas context) when absent.
    QOpenGLFramebufferObject *blendingFramebuffer();
    Project *project() const { return m_project; }

    // Drops the blending framebuffer; its next use makes it at the
    // project's target size.
    void initFBO();
    // Fits the target frame into the widget with a 22-pixel border; the
    // view keeps that fit through resizes until the user zooms or pans.
    void fitToView();
    // Zooms by 1.3^steps about the mouse or about the widget centre.
    void zoomAt(double steps, bool aroundMouse);
    // The view is the fit of fitToView, not one the user zoomed or panned.
    bool isFitted() const { return m_fitted; }
    // Sets dirty (even while busy) and repaints.
    void requestRepaint();
    void setCursorType(int type);
    // The status bar's line while the mouse is over the canvas (the
    // current tool's hint; empty: the canvas's own text), shown at once
    // when the mouse is there now.
    void setStatusHint(const QString &hint);
    void setBackgroundImage(const QString &file);

    // The view transform.
    QPointF toWidget(const QPointF &canvasPoint) const;
    QPointF toCanvas(const QPointF &widgetPoint) const;

    // The edit model.
    void updateItems(bool inputSide);
    void updateItemGeometry(CanvasItem &item) const;
    void pickPoint();
    QList<SelectedPoint> selectedPoints() const;
    QSet<MapPrimitive *> selectedPrimitives(bool anyPoint) const;
    void selectInRect(const QRectF &r);
    void selectInPolygon(const QPolygonF &p);
    void selectAll();
    void selectAreas(const QList<MapPrimitive *> &primitives);
    // The primitive chosen as the one to work on (in the slice list, by its
    // number key) becomes the selection, whatever a tool's lock says: its
    // own points in slice editing; in mask editing nothing, so that the
    // current slice stands for the selection.
    void selectOnly(MapPrimitive *primitive);
    void clearSelection();
    void selectCurrentArea();
    void selectFocusedGroup();
    void focusCurrentPrimitive();
    // Drops every item and builds them again for the side the project shows:
    // nothing hovered, the focus on the first point of the first item; the
    // selection keeps its indices.
    void rebuildEditItems();
    // Focuses mask vertex key of figure group in the primitive's item;
    // nothing when there is no such vertex. Announces and repaints nothing.
    void focusMaskPoint(MapPrimitive *primitive, int key, int group);
    CanvasItem *currentItem();
    int currentItemIndex() const;
    void startModeAnimation();
    // One frame.
    void paintScene();
    // Renders the slice's input-side mask into the blending framebuffer and
    // stores its texture in the descriptor.
    void prepareInputTexture(Area *slice, AreaRenderDescriptor &descriptor);
    // Renders the slice's output-side mask objects (its own and its
    // group's) into a framebuffer of the window's size through the view
    // and stores its texture in the descriptor; 0 when it has none.
    void prepareOutputMask(Area *slice, AreaRenderDescriptor &descriptor);
    // Draws one primitive in GL for the project's current mode.
    void drawItem(const CanvasItem &item);
    void drawGuides(QPainter *painter);
    void drawPointMarkers(const CanvasItem &item);
    void drawItemOverlay(QPainter *painter, const CanvasItem &item);
    void drawCornerGrip(QPainter *painter, const CanvasItem &item, int point, const QColor &colour);
    // Hands the finished frame to the outputs, after the mutex is released.
    void sendFrameToOutputs();
    // An edit of primitives' points ended: unless points may lie outside the
    // frame, the edited side's corners are clamped into it, each on its
    // own, but for the primitives moved whole (whose moves the frame
    // bounded already); then areasChanged is emitted.
    void notifyAreaChanged(MapPrimitive *primitive);
    void notifyAreasChanged(const QVector<MapPrimitive *> &primitives,
                            const QVector<MapPrimitive *> &movedWhole = QVector<MapPrimitive *>());
    // The edit of these points ended; a primitive all of whose own points
    // are among them was moved whole.
    void notifyItemsChanged(const QVector<PointRef> &points);

    // Point editing. One step of a mouse drag by d canvas units: snaps the
    // dragged points to other points and guide points, or pans the view when
    // the press was on empty canvas. A snap target within 8 pixels of where
    // the cursor puts the points catches them and holds them until the mouse
    // is 10 pixels from where they were caught; then they are under the
    // cursor again.
    void dragStep(QPointF d, bool currentOnly, bool noSnap);
    // Moves the listed points by offset from where they are now and writes
    // them into their primitives (corners, mask vertices); points of locked
    // primitives stay. Unless points may lie outside the frame, primitives
    // whose own points all move keep their shapes: the offset is cut where
    // the first of their corners meets the frame's edge, and none goes
    // further out than it is. Emits areasChanging; returns the offset
    // taken.
    QPointF applyPointOffset(const QVector<PointRef> &points, const QPointF &offset, bool currentOnly);
    // Moves the selection by offset; later drag displacements count from the
    // mouse position of now.
    void transformSelection(const QPointF &offset, bool currentOnly);
    // Scales the current primitive about its centre by 1 + factor.
    void scaleCurrentArea(double factor);
    // What Page Up (larger) and Page Down (smaller) do to the current
    // primitive; nothing during a live show.
    void scaleCurrentByPage(bool larger);
    // The corners of the side the project shows.
    void setCornersForMode(MapPrimitive *primitive, const QPolygonF &corners);

    // The view: canvas units (the target frame as the unit square, y up) to
    // widget pixels. scaleY is negative.
    double scaleX = 1.0;
    double scaleY = -1.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    bool keepAspect = true;
    QRectF frameRect = QRectF(0, 1, 1, -1);
    // The last mouse and press positions in canvas units.
    QPointF mousePos;
    QPointF pressPos;

    bool firstPaintPending = true;
    bool dirty = true;
    bool busy = false;
    // Set and cleared by the tools.
    bool pointHandlesEnabled = true;
    bool selectionLocked = false;
    // The hovered points are a whole primitive, taken by its label.
    bool labelHovered = false;
    // Kinds of control points that selection operations consider.
    int pointKindMask = ControlPoint::OwnPoint;
    // Input state of a left-button gesture.
    bool dragging = false;
    bool moved = false;
    // Held X and Y keys: drags keep y (lockY) or x (lockX) unchanged.
    bool lockX = false;
    bool lockY = false;
    // The arrow keys held now, and the offset the current nudge has summed.
    enum Arrow { ArrowLeft, ArrowRight, ArrowUp, ArrowDown, ArrowCount };
    bool arrowHeld[ArrowCount] = {};
    // The arrow keys down now, whoever took their presses.
    bool arrowRun[ArrowCount] = {};
    // The release of an arrow that ends a run, held back for a moment: the
    // X server repeats a held key as a release and a press of one instant,
    // and the platform takes some of these pairs for a real release and a
    // new press. A press of the same key at the same instant continues the
    // run; anything else, or the moment passing, lets the release go on.
    std::unique_ptr<QKeyEvent> heldRelease;
    QTimer heldReleaseTimer;
    // How long such a release waits for its press: the X server sends both
    // halves of a repeat together, so the press is there within
    // milliseconds even on a loaded machine.
    static constexpr int RepeatPairMs = 150;
    QPointF nudgeOffset;
    // The drag is held at a snap target since the mouse was at snapAnchor.
    bool snapped = false;
    QPointF snapAnchor;
    // How far the cursor is from where a snap put the dragged points.
    QPointF dragLag;

    CanvasSelection editSelection{this};
    CanvasSelection animationFrom{this};
    CanvasSelection animationTo{this};
    QTimer animationTimer;
    int animationElapsed = 0;

public slots:
    void targetSizeChanged();
    // Before an undo or redo replaces the primitives: the selection is
    // noted by primitive id, to be taken over by the restored primitives.
    void historyRestoring();
    void historyRestored();
    void areasCountChanged();

private slots:
    void animationTimerTick();
    void inputModeChanged(bool on);
    void editModeChanged(bool on);
    void currentAreaChanged();

signals:
    // Emitted once, at the first paint, outside the paint's lock.
    void initializeOpenGLContext(QOpenGLContext *context);
    void beginPaint();
    // Emitted with the lock released; the tools prepare their drawing.
    void preparePaint();
    void paintDownLayer(QPainter *painter);
    void paintTopLayer(QPainter *painter);
    // After the frame went to the outputs, outside the lock.
    void endPaint();
    // The view transform changed (zoom, pan, fit, resize): whatever was
    // placed in widget pixels must be placed again.
    void viewChanged();
    void focusChanged();
    void selectionChanged();
    void areaSelect(int id);
    // Points of these primitives moved in place; emitted during a drag.
    void areasChanging(QVector<MapPrimitive *> primitives);
    // An edit of these primitives ended.
    void areasChanged(QVector<MapPrimitive *> primitives);

    // Input offered to the editing tools before the canvas handles it. A
    // receiver that takes the event sets *handled; the canvas then leaves it.
    // Positions and drag displacements are in canvas units; the buttons carry
    // the keyboard modifiers as well.
    void mouseMoveEventTopLayer(QPointF position, Qt::MouseButtons buttons, bool *handled);
    void mouseDragEventTopLayer(QPointF displacement, Qt::MouseButtons buttons, bool *handled);
    void mousePressEventTopLayer(QPointF position, Qt::MouseButtons buttons, bool *handled);
    void mouseDblPressEventTopLayer(QPointF position, Qt::MouseButtons buttons, bool *handled);
    void mouseReleaseEventTopLayer(QPointF position, Qt::MouseButtons buttons, bool *handled);
    void mouseWheelEventTopLayer(int delta, Qt::MouseButtons buttons, bool *handled);
    void keyPressEventTopLayer(QKeyEvent *event, bool *handled);
    void keyReleaseEventTopLayer(QKeyEvent *event, bool *handled);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setupGLWindow();
    // The view moved: the items' widget geometry follows, a repaint is due
    // and viewChanged goes out.
    void afterViewChange();
    void initializeGL();
    void makeCurrent();
    void paintFrame(QPainter &painter);
    void paintShowMode(QPainter &painter);
    void drawSourceContent(QPainter &painter);
    void outline(const QPolygonF &polygon, bool current);
    void initEditState();
    void attachProject();
    // Own-point handles and mask vertices of the editable items; ends the
    // native painting.
    void drawHandles(QPainter &painter, int current, const std::function<bool(const CanvasItem &)> &drawn);
    void setFocusPoint(int item, int point);
    // The kinds of points the edit mode works on: own points in slice
    // editing, mask vertices in mask editing.
    int modePointKinds() const;
    bool isPointOfMode(const PointRef &ref) const;
    // The focus on the current primitive's first point of the mode; none in
    // mask editing when it has no mask.
    void focusFirstPointOfMode();
    // The selection and focus noted by historyRestoring, on the items
    // rebuilt: the points of primitives that are still there, or else
    // (nothing of it left) the whole current primitive, as choosing it in
    // the list does.
    void reselectAfterRestore();
    QPointF eventPosition(const QPointF &local) const;
    // Pixels of the more magnified axis per canvas unit.
    double pixelScale() const;
    // The Manhattan length of a canvas offset in widget pixels.
    double pixelLength(const QPointF &d) const;
    bool nearCursor(const QPointF &canvasPoint) const;
    // One item's part of the hit test in edit mode 0; true stops the search.
    bool pickOwnPoints(int index);
    void pickMaskVertices();
    // Items that selection operations walk: all, or the current one alone
    // under solo edit.
    QVector<int> selectableItems() const;
    void appendPointsOfMode(int item, bool ownOnly, const std::function<bool(const QPointF &)> &inside);
    void drawSensorPoints(Sensor *sensor);
    // The selection an undo or redo is to take over, by primitive id and
    // point index; pending until the restored items are built.
    QVector<QPair<int, int>> m_selectionToRestore;
    // The focused point the same way; id -1 for none.
    QPair<int, int> m_focusToRestore{-1, 0};
    bool m_reselectPending = false;
    void drawAnimatedSlice(const CanvasItem &item, Area *slice, bool current);
    void drawMaskOutlines(Area *slice, bool current, bool inputMode);
    // The side's mask objects of the slice and its group, each multiplying
    // what is under it with the blend function the caller set.
    void drawMaskObjects(Area *slice, bool inputMode);
    bool hasMaskObjects(Area *slice, bool inputMode) const;
    // Input.
    void setHistoryHold(bool hold);
    // The primitive whose label a click or drag chose, its points selected
    // now, becomes the current one: the slice list, the parameters and the
    // commands of the current slice then agree with the selection the
    // canvas shows, and an undo or redo keeps both.
    void takeLabelledAsCurrent();
    void focusMaskOutlineAt();
    bool selectByDoubleClick(const QPointF &widgetPosition);
    // A key of the canvas's own key table; false for other keys.
    bool handleKey(QKeyEvent *event);
    void nudge(bool newNudge, bool shift, bool currentOnly);
    void followArrowRun(const QKeyEvent *event, bool press);
    // The canvas's own handling of a key going down or up, past the
    // holding back of run-ending releases.
    void pressKey(QKeyEvent *event);
    void releaseKey(QKeyEvent *event);
    // The held release goes on as the real release it is.
    void letHeldReleaseGo();
    bool anyArrowHeld() const;
    void endNudge();
    void stepFocusPoint(int step);
    void hoverAtMouse(Qt::KeyboardModifiers modifiers);
    // Point editing.
    void writeOwnPoints(CanvasItem &item, const QVector<int> &points);
    bool writeMaskVertices(CanvasItem &item, const QVector<int> &points);
    // The moved points of a drag: the selection, then the hovered points
    // that are not selected.
    QVector<PointRef> draggedPoints() const;
    // The points named hold every own point of the item.
    static bool isWholeMove(const CanvasItem &item, const QVector<int> &points);
    // The part of offset the items, moved whole, can take with the frame as
    // their bound: each axis stops where a first corner meets the edge, and
    // a corner outside already goes no further out.
    QPointF offsetWithinFrame(const QVector<int> &wholeItems, const QPointF &offset) const;

    WorkContext *m_work;
    Project *m_project;
    GLCanvas *m_window = nullptr;
    QWidget *m_container = nullptr;
    QOpenGLContext *m_context = nullptr;
    QOpenGLContext *m_previousShareContext = nullptr;
    std::unique_ptr<BaseRender> m_renderer;
    std::unique_ptr<QOpenGLFramebufferObject> m_blendingFBO;
    std::unique_ptr<QOpenGLFramebufferObject> m_outputMaskFBO;
    QOpenGLTexture *m_backgroundTexture = nullptr;
    QCursor m_cursors[3];
    QPixmap m_cornerImages[4];
    QPen m_guidePen;
    QFont m_labelFont;
    bool m_fitted = true;
    bool m_mouseInside = false;
};

// The work context's canvas; null before the main window made it.
Canvas *canvasOf(const WorkContext *context);

// Native GL drawing inside a painter: the GL matrices follow the painter's
// device and transform, so GL drawing in the painter's units lands where
// the painter would draw.
void beginNativePaint(QPainter *painter);
void endNativePaint(QPainter *painter);
