/*
 * Implements the movie-parameter editor: a title button, a preview with a clickable overlay laid
 * over it, a thin progress bar, and Play/Pause and Change/Remove rows. The title button and the
 * overlay both open a timeline popup. The action buttons call the parameter's MovieSource2.
 * setTimecode, setTitle and setPreview are fed from outside. setPreview scales the picture, fixes
 * the widget's height to the picture plus ControlsHeight and hands the source to the popup.
 */
#include "GUI/movieparameterwidget.h"

#include "GUI/clikedlabel.h"
#include "GUI/simpleprogress.h"
#include "GUI/timelinecontrolpopup.h"
#include "player/syncplayer.h"
#include "sources/movieparameter.h"
#include "sources/moviesource.h"
#include "theme.h"
#include "utils/imageconversion.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// The largest preview; setPreview asks for pictures scaled to fit inside it, keeping their aspect
// ratio.
constexpr int PreviewWidth = 216;
constexpr int PreviewHeight = 151;
// The time code, the progress bar and the two button rows under the picture.
constexpr int ControlsHeight = 106;

QWidget *buttonRow(QWidget *parent, const char *name, const char *layoutName, QPushButton *left,
                   QPushButton *right)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QLatin1String(name));
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->setMinimumHeight(32);
    auto *layout = new QHBoxLayout(row);
    layout->setObjectName(QLatin1String(layoutName));
    layout->setSpacing(2);
    layout->setContentsMargins(0, 2, 0, 0);
    // The buttons are created without a parent and are adopted by the row here.
    for (QPushButton *button : {left, right}) {
        button->setParent(row);
        button->setMinimumHeight(32);
        layout->addWidget(button);
    }
    return row;
}

QPushButton *namedButton(const char *name, const char *text)
{
    auto *button = new QPushButton(QString::fromLatin1(text));
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

MovieParameterWidget::MovieParameterWidget(QWidget *parent, MovieParameter *parameter)
    : QWidget(parent)
    , m_parameter(parameter)
{
    buildForm();

    // The overlay is a child placed over the preview by hand, outside the layout, so placeOverlay
    // must move and size it whenever the preview changes.
    m_overlay = new ClikedLabel(QStringLiteral("timecode"), this);
    m_overlay->setAutoFillBackground(true);
    m_overlay->setBackgroundRole(QPalette::AlternateBase);
    m_overlay->setAlignment(Qt::AlignCenter);
    m_overlay->setWordWrap(true);
    QFont font = themeFont;
    font.setWeight(25);
    font.setPixelSize(12);
    m_overlay->setFont(font);
    m_overlay->move(m_labelPreview->pos());
    m_overlay->resize(PreviewWidth, m_labelPreview->height());

    connect(m_labelText, &QPushButton::clicked, this, &MovieParameterWidget::openPopUp);
    connect(m_overlay, &ClikedLabel::clicked, this, &MovieParameterWidget::openPopUp);

    // The popup has no parent, so the destructor deletes it.
    m_popup = new TimeLineControlPopup(nullptr);

    m_progress = new SimpleProgress(this);
    m_progress->setFixedHeight(4);
    // Index 1 puts the bar between the title button and the preview.
    m_layout->insertWidget(1, m_progress);

    connect(m_change, &QPushButton::clicked, this, &MovieParameterWidget::changeClicked);
    connect(m_remove, &QPushButton::clicked, this, &MovieParameterWidget::deleteClicked);
    connect(m_play, &QPushButton::clicked, this, &MovieParameterWidget::playClicked);
    connect(m_pause, &QPushButton::clicked, this, &MovieParameterWidget::pauseClicked);
    connect(parameter, &Parameter::valueChange, this, &MovieParameterWidget::movieChanged);
}

MovieParameterWidget::~MovieParameterWidget()
{
    for (QPushButton *button : {m_labelText, m_play, m_pause, m_change, m_remove})
        disconnect(button, nullptr, this, nullptr);
    // Deleting the overlay removes it from this widget's children before QWidget deletes the rest.
    delete m_overlay;
    delete m_popup;
}

void MovieParameterWidget::buildForm()
{
    setObjectName(QStringLiteral("MovieParameterWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(214, 209);
    setMinimumSize(0, 50);
    // 16777215 is QWIDGETSIZE_MAX, so width is unlimited.
    setMaximumSize(16777215, 400);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    m_layout = new QVBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("verticalLayout"));
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);

    // setTimecode replaces this text with the time code.
    m_labelText = namedButton("labelText", "PushButton");
    m_labelText->setParent(this);
    m_labelText->setMinimumHeight(23);
    m_labelText->setFocusPolicy(Qt::NoFocus);
    m_layout->addWidget(m_labelText);

    // This text shows until setPreview sets a picture.
    m_labelPreview = new QLabel(QStringLiteral("Loading..."), this);
    m_labelPreview->setObjectName(QStringLiteral("labelPreview"));
    m_labelPreview->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_labelPreview->setMinimumHeight(100);
    m_labelPreview->setMaximumHeight(PreviewHeight);
    QFont small = m_labelPreview->font();
    small.setPointSize(8);
    m_labelPreview->setFont(small);
    m_labelPreview->setAlignment(Qt::AlignCenter);
    m_layout->addWidget(m_labelPreview);

    m_play = namedButton("pushButtonPlay", "Play");
    m_pause = namedButton("pushButtonPause", "Pause");
    m_layout->addWidget(buttonRow(this, "widget", "horizontalLayout", m_play, m_pause));
    m_change = namedButton("pushButtonChange", "Change");
    m_remove = namedButton("pushButtonRemove", "Remove");
    m_layout->addWidget(buttonRow(this, "widget_2", "horizontalLayout_2", m_change, m_remove));
    m_layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void MovieParameterWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlay();
}

void MovieParameterWidget::placeOverlay()
{
    m_overlay->move(m_labelPreview->pos());
    // The overlay spans the whole widget width, not PreviewWidth as it did at construction.
    m_overlay->resize(width(), m_labelPreview->height());
}

void MovieParameterWidget::setTimecode(const QString &text)
{
    m_labelText->setText(text);
    MovieSource2 *source = m_parameter ? m_parameter->source() : nullptr;
    const qint64 length = source ? source->length() : 0;
    // A percentage: 30000 elapsed of 120000 gives 25.0. With no source or zero length it is 0, so
    // there is no division by zero.
    m_progress->progress = length > 0 ? double(source->elapsed()) * 100.0 / double(length) : 0.0;
    m_progress->update();
}

void MovieParameterWidget::setTitle(const QString &text)
{
    m_overlay->setText(text);
}

void MovieParameterWidget::setPreview(const QPixmap &picture)
{
    // A null picture is ignored, so the last preview stays.
    if (picture.isNull() || !m_parameter)
        return;
    const QPixmap scaled =
        ImageConversion::smoothScaled(picture, QSize(PreviewWidth, PreviewHeight), Qt::KeepAspectRatio);
    m_labelPreview->setPixmap(scaled);
    m_labelPreview->setMinimumHeight(scaled.height());
    m_labelPreview->setAlignment(Qt::AlignCenter);
    // The label's own height follows its minimum only at the next layout.
    m_labelPreview->resize(m_labelPreview->width(), qMax(scaled.height(), m_labelPreview->height()));
    // Example: a 121-pixel preview gives 121 + 106 = 227; setting the minimum and maximum to that
    // value fixes the widget's height.
    const int height = qMax(m_labelPreview->minimumHeight(), m_labelPreview->height()) + ControlsHeight;
    setMinimumHeight(height);
    setMaximumHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // activate applies the new sizes now, so placeOverlay reads the preview's updated position and
    // height.
    if (layout())
        layout()->activate();

    m_overlay->setContentsMargins(8, 0, 8, 0);
    placeOverlay();
    m_overlay->show();
    MovieSource2 *source = m_parameter->source();
    // The overlay caption becomes the movie's file name, with the source's info on a second line.
    m_overlay->setText(QFileInfo(source->path()).fileName() + QLatin1Char('\n') + source->info());
    m_popup->setSource(source);
    update();
}

void MovieParameterWidget::openPopUp()
{
    m_popup->popup(m_labelText, false);
}

void MovieParameterWidget::movieChanged()
{
}

void MovieParameterWidget::changeClicked()
{
    // Only the parameter pointer is checked; its source must exist.
    if (m_parameter)
        m_parameter->source()->changeMovie();
}

void MovieParameterWidget::deleteClicked()
{
    if (m_parameter)
        m_parameter->source()->removeFromSelection();
}

void MovieParameterWidget::playClicked()
{
    if (!m_parameter)
        return;
    MovieSource2 *source = m_parameter->source();
    // Starts when there is no player yet or it is not playing, so Play during playback does
    // nothing.
    if (!source->player() || !source->player()->isPlaying())
        source->start();
}

void MovieParameterWidget::pauseClicked()
{
    if (!m_parameter)
        return;
    MovieSource2 *source = m_parameter->source();
    // Pauses only a playing player; otherwise the click has no effect.
    if (source->player() && source->player()->isPlaying())
        source->pause();
}
