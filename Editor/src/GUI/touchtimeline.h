#pragma once

#include <QFont>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QWidget>

class SyncPlayer;

// The time line of a movie: a zoomable window of the movie's time with a
// ruler of time codes, the played part and the loop selection (in and out
// points), and under it an overview bar of the whole movie in which the
// window is moved and resized. Dragging lays or changes the selection, a
// double click seeks, the wheel steps a paused movie (track) or zooms
// (overview). A click in the track seeks there. Times are microseconds, as
// the player gives them.
class TouchTimeLine : public QWidget
{
    Q_OBJECT

public:
    explicit TouchTimeLine(QWidget *parent = nullptr);

    // The player stays bound until another one (or none) is; it is held
    // through a guarded pointer, so a player deleted meanwhile counts as none.
    void setPlayer(SyncPlayer *player);
    SyncPlayer *player() const { return m_player; }
    void setSelectionStart(qint64 time);
    void setSelectionEnd(qint64 time);
    qint64 selectionStart() const { return m_selectionStart; }
    qint64 selectionEnd() const { return m_selectionEnd; }
    bool hasSelection() const { return m_hasSelection; }
    qint64 rangeStart() const { return m_rangeStart; }
    qint64 rangeEnd() const { return m_rangeEnd; }
    QRectF positionRect() const { return m_positionRect; }

    void updatePosition();
    void resetInteraction();

    // Conversions between times and pixels (-1 without a player).
    qint64 trackX(qint64 time) const;
    qint64 trackTime(qint64 x) const;
    qint64 overviewX(qint64 time) const;
    qint64 overviewTime(qint64 x) const;

    // Label formats: whole minutes, whole seconds, seconds with one or two
    // decimals.
    enum LabelFormat { HoursMinutes, Seconds, Tenths, Hundredths };
    struct RulerSpacing
    {
        qint64 minor;
        qint64 major;
        LabelFormat format;
    };
    // Tick spacing for a window of span microseconds; the labels name every
    // tick's time as it is (a tick every 2.5 s reads 00:00:02.5).
    static RulerSpacing rulerSpacing(qint64 span);
    static QString timeCode(qint64 time, LabelFormat format);

    // The ticks of the ruler over the window from start to end drawn in
    // width pixels: the visible ones, each with its label's rectangle held
    // inside the widget.
    struct Tick
    {
        qint64 time;
        bool major;
        qint64 x;
        QString label;
        QRect labelRect;
    };
    static QList<Tick> rulerTicks(qint64 start, qint64 end, int width);
    // The ruler's fonts: major and minor labels.
    static QFont labelFont(bool major);

    // The narrowest window the wheel zooms to.
    static constexpr qint64 MinZoomSpan = 100000;

signals:
    void selectionChanged();
    void positionChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    qint64 duration() const;
    qint64 width64() const { return qint64(width()); }
    void hover(int x, int y);
    void dragSelection(int x);
    void dragWindow(int x);
    void paintSelection(QPainter &painter);
    void paintRuler(QPainter &painter);
    void paintOverview(QPainter &painter);

    QPointer<SyncPlayer> m_player;
    QRectF m_trackRect;
    QRectF m_positionRect;
    bool m_pressedInOverview = false;
    bool m_pressedInTrack = false;
    bool m_startMarkerActive = false;
    bool m_endMarkerActive = false;
    QPointF m_pressPos;
    // The current press has changed the selection (a drag, not a click).
    bool m_dragged = false;
    bool m_hasSelection = false;
    qint64 m_selectionStart = 0;
    qint64 m_selectionEnd = 0;
    bool m_leftGripActive = false;
    bool m_windowActive = false;
    qint64 m_rangeStart = 0;
    qint64 m_rangeStartAtPress = 0;
    bool m_rightGripActive = false;
    qint64 m_rangeEnd = 0;
    qint64 m_rangeEndAtPress = 0;
};
