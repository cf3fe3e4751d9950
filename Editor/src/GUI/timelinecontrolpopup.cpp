/*
 * Gives a movie source a pop-up transport: a TouchTimeLine above a row of image buttons and a
 * volume slider. setSource binds the source, hands its player and in/out points to the time line,
 * and connects timecodeChange so the play head follows the movie. popup does nothing until a
 * source is bound; it places the window under an anchor and reloads the selection, volume and play
 * icon from the source. The button slots act only when playerBound holds. The loop buttons and
 * time line drags write in and out points back to the MovieParameter, and the slider writes the
 * volume.
 */
#include "GUI/timelinecontrolpopup.h"

#include "GUI/buttonwidget.h"
#include "GUI/slider.h"
#include "GUI/touchtimeline.h"
#include "player/syncplayer.h"
#include "sources/movieparameter.h"
#include "sources/moviesource.h"
#include "utils/resourceimages.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Player times are in microseconds, so next and previous step by one whole second.
constexpr qint64 Second = 1000000;
const QString PlayImage = QStringLiteral(":/img/images/play.png");
const QString PauseImage = QStringLiteral(":/img/images/pause.png");

} // namespace

TimeLineControlPopup::TimeLineControlPopup(QWidget *parent)
    : QWidget(parent, Qt::Popup)
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    layout->setContentsMargins(0, 0, 0, 0);
    m_timeLine = new TouchTimeLine(this);
    layout->addWidget(m_timeLine);

    m_row = new QWidget(this);
    auto *row = new QHBoxLayout(m_row);
    row->setSpacing(2);
    row->setContentsMargins(0, 0, 0, 0);
    // Stretches at both ends of the row keep the buttons and slider centred.
    row->addStretch(10);
    // Buttons appear left to right in call order, and each one's object name is what button(name)
    // looks up.
    addButton("beginLoop", ":/img/images/beginLoop.png", &TimeLineControlPopup::beginLoopClicked);
    addButton("endLoop", ":/img/images/endLoop.png", &TimeLineControlPopup::endLoopClicked);
    addButton("toBegin", ":/img/images/tobegin.png", &TimeLineControlPopup::beginClicked);
    addButton("previous", ":/img/images/prevframe.png", &TimeLineControlPopup::prevClicked);
    // Only the play button is kept, because showPlayState swaps its image.
    m_playButton = addButton("playPause", ":/img/images/play.png", &TimeLineControlPopup::togglePlayClicked);
    addButton("next", ":/img/images/nextframe.png", &TimeLineControlPopup::nextClicked);
    // Hidden until setSource finds a player with audio.
    m_volumeSlider = new Slider(m_row, nullptr, QStringLiteral("Volume"));
    m_volumeSlider->setFixedSize(184, 22);
    m_volumeSlider->setMinimum(0);
    m_volumeSlider->setMaximum(100);
    m_volumeSlider->updateSingleStep();
    m_volumeSlider->hide();
    row->addWidget(m_volumeSlider, 0, Qt::AlignBottom);
    row->addStretch(10);
    layout->addWidget(m_row);

    resize(600, 60);
    setContentsMargins(0, 8, 8, 8);

    // Time line drags reach the MovieParameter through selectionChanged.
    connect(m_timeLine, &TouchTimeLine::selectionChanged, this, &TimeLineControlPopup::selectionChanged);
    connect(m_volumeSlider, &Slider::value_change, this, &TimeLineControlPopup::volumeMoved);
}

ButtonWidget *TimeLineControlPopup::addButton(const char *name, const char *image,
                                              void (TimeLineControlPopup::*slot)())
{
    // Parented to m_row and added through a static_cast to its layout, so m_row and its
    // QHBoxLayout must exist before any addButton call.
    auto *button = new ButtonWidget(QString(), m_row, resourceImage(QString::fromLatin1(image)), QImage());
    button->setObjectName(QLatin1String(name));
    button->setMinimumWidth(46);
    static_cast<QHBoxLayout *>(m_row->layout())->addWidget(button);
    connect(button, &ButtonWidget::clicked, this, slot);
    return button;
}

ButtonWidget *TimeLineControlPopup::button(const QString &name) const
{
    // findChild searches m_row's children recursively by object name and gives null when no button
    // has that name.
    return m_row->findChild<ButtonWidget *>(name);
}

bool TimeLineControlPopup::playerBound() const
{
    // Both the source (a QPointer, null once deleted) and its player must exist before any player
    // call.
    return m_source && m_source->player();
}

void TimeLineControlPopup::setSource(MovieSource2 *source)
{
    // A movie bound before is let go: its time codes no longer move this
    // time line, and without a new movie the pop-up shows none.
    if (m_source && m_source != source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    // With no source the time line drops its player, which clears its play head rectangle, and the
    // pop-up hides.
    if (!source) {
        m_timeLine->setPlayer(nullptr);
        hide();
        return;
    }
    SyncPlayer *player = source->player();
    m_timeLine->setPlayer(player);
    // TouchTimeLine swaps the two ends if the in point lies after the out point.
    m_timeLine->setSelectionStart(source->movieParameter()->inPoint());
    m_timeLine->setSelectionEnd(source->movieParameter()->outPoint());
    const bool sound = player && player->hasAudio();
    m_volumeSlider->setVisible(sound);
    if (sound)
        m_volumeSlider->setValue(source->movieParameter()->volume());
    m_timeLine->updatePosition();
    // Qt::UniqueConnection stops a second connection when setSource is called again with the
    // already-bound source, which was not disconnected above.
    connect(source, &MovieSource2::timecodeChange, this, &TimeLineControlPopup::timecodeUpdate,
            Qt::UniqueConnection);
}

QPoint TimeLineControlPopup::placement(QPoint bottomLeft, int anchorWidth, int popupWidth, bool centred,
                                       const QRect &screenArea)
{
    if (!centred)
        return bottomLeft;
    // The anchor's rounded centre. For left x 100 and width 200: (200 + 199) / 2 = 199.5, which
    // rounds to 200, so a 600-wide pop-up starts at x -100.
    const QPoint centre(qRound((2.0 * bottomLeft.x() + anchorWidth - 1) / 2.0), bottomLeft.y());
    int x = centre.x() - popupWidth / 2;
    // The right edge is tested first, so a pop-up wider than the area lines up with its right
    // side. In the example above, on an area from 0 to 1919, -100 is clamped to 0.
    if (centre.x() + popupWidth / 2 > screenArea.right())
        x = screenArea.right() - popupWidth;
    else if (centre.x() - popupWidth / 2 < screenArea.left())
        x = screenArea.left();
    return QPoint(x, centre.y());
}

void TimeLineControlPopup::popup(QWidget *anchor, bool centred)
{
    if (!m_source || !anchor)
        return;
    show();
    // Height - 1 and width - 1 are the anchor's last pixel row and column, mapped to global
    // coordinates.
    const QPoint bottomLeft = anchor->mapToGlobal(QPoint(0, anchor->height() - 1));
    const QPoint bottomRight = anchor->mapToGlobal(QPoint(anchor->width() - 1, anchor->height() - 1));
    QRect area;
    // Uses the screen under the anchor's bottom midpoint, then the primary screen. With neither,
    // area stays an empty QRect.
    if (QScreen *screen = QGuiApplication::screenAt((bottomLeft + bottomRight) / 2))
        area = screen->availableGeometry();
    else if (QGuiApplication::primaryScreen())
        area = QGuiApplication::primaryScreen()->availableGeometry();
    // right - left + 1 turns the two pixel positions back into the anchor's width.
    move(placement(bottomLeft, bottomRight.x() - bottomLeft.x() + 1, width(), centred, area));

    // The in and out points are read again on each showing, so the pop-up shows the parameter's
    // current values rather than those from setSource.
    MovieParameter *parameter = m_source->movieParameter();
    m_timeLine->setSelectionStart(parameter->inPoint());
    m_timeLine->setSelectionEnd(parameter->outPoint());
    SyncPlayer *player = m_source->player();
    // Without audio the slider is set to 0.
    m_volumeSlider->setValue(player && player->hasAudio() ? parameter->volume() : 0.0f);
    showPlayState(player && player->isPlaying());
    // Clears press and grip flags so no drag state carries over from an earlier showing.
    m_timeLine->resetInteraction();
}

void TimeLineControlPopup::showPlayState(bool playing)
{
    m_playButton->setImage(resourceImage(playing ? PauseImage : PlayImage));
}

void TimeLineControlPopup::timecodeUpdate()
{
    if (isVisible())
        m_timeLine->updatePosition();
}

void TimeLineControlPopup::nextClicked()
{
    if (playerBound())
        m_source->player()->seek(m_source->player()->time() + Second);
}

void TimeLineControlPopup::prevClicked()
{
    if (playerBound())
        m_source->player()->seek(m_source->player()->time() - Second);
}

void TimeLineControlPopup::beginClicked()
{
    if (playerBound())
        m_source->player()->seekToStart();
}

void TimeLineControlPopup::togglePlayClicked()
{
    if (!playerBound())
        return;
    // The icon is set from the state read before the toggle, so it shows the new state without
    // asking the player again.
    const bool playing = m_source->player()->isPlaying();
    if (playing)
        m_source->pause();
    else
        m_source->unpause();
    showPlayState(!playing);
}

void TimeLineControlPopup::beginLoopClicked()
{
    if (!playerBound())
        return;
    // Goes through the time line first, which may swap the ends, and writes back the time line's
    // start.
    m_timeLine->setSelectionStart(m_source->player()->time());
    m_source->movieParameter()->setInPoint(m_timeLine->selectionStart());
}

void TimeLineControlPopup::endLoopClicked()
{
    if (!playerBound())
        return;
    m_timeLine->setSelectionEnd(m_source->player()->time());
    m_source->movieParameter()->setOutPoint(m_timeLine->selectionEnd());
}

void TimeLineControlPopup::selectionChanged()
{
    if (!m_source)
        return;
    // Both points are written, since a drag can move either end or swap them.
    m_source->movieParameter()->setInPoint(m_timeLine->selectionStart());
    m_source->movieParameter()->setOutPoint(m_timeLine->selectionEnd());
}

void TimeLineControlPopup::volumeMoved()
{
    if (!m_source)
        return;
    // The parameter gets the slider's value plus its dragOffset, and volumeChanged is emitted on
    // the parameter explicitly.
    m_source->movieParameter()->setVolume(m_volumeSlider->value() + m_volumeSlider->dragOffset());
    emit m_source->movieParameter()->volumeChanged();
}
