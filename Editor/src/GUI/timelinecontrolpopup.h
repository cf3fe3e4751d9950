#pragma once

#include <QPointer>
#include <QWidget>

class ButtonWidget;
class MovieSource2;
class Slider;
class TouchTimeLine;

// The transport pop-up of a movie: its time line and a row of buttons that
// set the loop (in and out points), jump to the start, step a second back
// or on, play and pause, and a volume slider when the movie has sound. A
// click outside closes it; the movie stays bound.
class TimeLineControlPopup : public QWidget
{
    Q_OBJECT

public:
    explicit TimeLineControlPopup(QWidget *parent = nullptr);

    // Binds a movie (null: none) in place of the one bound before.
    void setSource(MovieSource2 *source);
    MovieSource2 *source() const { return m_source; }
    // Shows the pop-up under the anchor, centred on it or at its left edge.
    void popup(QWidget *anchor, bool centred);

    TouchTimeLine *timeLine() const { return m_timeLine; }
    Slider *volumeSlider() const { return m_volumeSlider; }
    ButtonWidget *playButton() const { return m_playButton; }
    ButtonWidget *button(const QString &name) const;

    // Where the pop-up goes for an anchor's bottom edge (left end at
    // bottomLeft, width anchorWidth) on a screen area.
    static QPoint placement(QPoint bottomLeft, int anchorWidth, int popupWidth, bool centred,
                            const QRect &screenArea);

public slots:
    void timecodeUpdate();
    void nextClicked();
    void prevClicked();
    void beginClicked();
    void togglePlayClicked();
    void beginLoopClicked();
    void endLoopClicked();

private:
    ButtonWidget *addButton(const char *name, const char *image, void (TimeLineControlPopup::*slot)());
    void selectionChanged();
    void volumeMoved();
    void showPlayState(bool playing);
    bool playerBound() const;

    QPointer<MovieSource2> m_source;
    TouchTimeLine *m_timeLine = nullptr;
    Slider *m_volumeSlider = nullptr;
    ButtonWidget *m_playButton = nullptr;
    QWidget *m_row = nullptr;
};
