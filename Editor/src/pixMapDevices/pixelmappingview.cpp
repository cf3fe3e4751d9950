/*
 * Builds one sensor's mapping editor: a collapsible header with the sensor's name, a tool bar, a
 * wrap-order hint, hidden help text and the pixel matrix sized from the sensor. Most tool buttons
 * set the matrix's modes directly (toggle mode, live view, line direction, Z order), while "Send
 * black" leaves the view only through the holdBlack and reset signals. The view looks its sensor
 * up by id in the context's project whenever it needs it, so a missing project or sensor gives a
 * 1x1 matrix, an empty title and no disabled cells. Colours reach the matrix only while live view
 * is on.
 */
#include "pixMapDevices/pixelmappingview.h"

#include "GUI/buttonwidget.h"
#include "GUI/pixelmatrix.h"
#include "GUI/popupbuttonwidget.h"
#include "primitives/linesensor.h"
#include "primitives/matrixsensor.h"
#include "project.h"
#include "theme.h"
#include "utils/workcontext.h"
#include "utils/resourceimages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTransform>
#include <QVBoxLayout>

namespace {

const char *const HelpText =
    "1) Enable and select your devices on the right side.\n"
    "2) Select preferred auto-wrap type under 'Order wraps' button menu.\n"
    "3) Create and select a target fixture in your device.\n"
    "4) Press left-mouse button on the first pixel and drag in a direction you want.\n"
    "5) Repeat 3-4 or 2-4 points for all fixtures.\n"
    "6) It's all. Sending of pixels will be started on changing of canvas.\n"
    "\n"
    "If your fixtures not exactly A x B matrix then you can enable/disable "
    "some pixels in the matrix - use the special mode by 'On/Off' button.\n"
    "Use a mouse double click for remove a mapping element.";

constexpr int ToolButtonWidth = 96;
constexpr int ButtonHeight = 46;
constexpr int ToolBarHeight = 62;
constexpr int Gap = 8;

// Null when the context or its project is missing, or when the id names a primitive that is not a
// Sensor, since qobject_cast then gives null.
Sensor *sensorOf(WorkContext *context, int id)
{
    Project *project = context ? context->project : nullptr;
    return project ? qobject_cast<Sensor *>(project->primitives.value(id)) : nullptr;
}

// Matrix sensors give columns by rows; a line sensor gives its point count as one row; any other
// sensor one row of its sample points. For example a 4x3 matrix gives QSize(4, 3), a line of 16
// points QSize(16, 1).
QSize matrixSize(const Sensor *sensor)
{
    if (!sensor)
        return QSize(1, 1);
    if (sensor->objectType == MapPrimitive::ObjectMatrixSensor)
        return QSize(sensor->columns(), sensor->rows());
    if (const auto *line = qobject_cast<const LineSensor *>(sensor))
        return QSize(line->pointsCount(), 1);
    return QSize(sensor->samplePoints().size(), 1);
}

// Every sensor that is not a matrix is titled as a line, including those matrixSize counts by
// sample points; a matrix named M of 4x3 gives "M(matrix 4x3)".
QString titleOf(const Sensor *sensor, QSize size)
{
    if (!sensor)
        return QString();
    if (sensor->objectType == MapPrimitive::ObjectMatrixSensor)
        return sensor->name + QStringLiteral("(matrix %1x%2)").arg(size.width()).arg(size.height());
    return sensor->name + QStringLiteral(" (line)");
}

} // namespace

PixelMappingView::PixelMappingView(WorkContext *context, int sensorId, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_sensorId(sensorId)
{
    const Sensor *sensor = sensorOf(context, sensorId);
    const QSize size = matrixSize(sensor);
    // The grid is sized once here; syncDisabledPixels and setColours only write into the cells it
    // has.
    m_matrix = new PixelMatrix(size.width(), size.height());

    QPalette palette = this->palette();
    palette.setBrush(QPalette::All, QPalette::Window, themeHatchBrush);
    setPalette(palette);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(buildHeader(titleOf(sensor, size)));
    layout->addWidget(buildToolBar());
    // A drag the wrap order cannot lay binds nothing: the user reads why,
    // and what a drag binds, while dragging.
    m_wrapLabel = new QLabel(m_matrix->wrapText());
    m_wrapLabel->setWordWrap(true);
    m_wrapLabel->setContentsMargins(Gap, 0, Gap, 0);
    QFont small = m_wrapLabel->font();
    small.setPointSizeF(small.pointSizeF() - 1);
    m_wrapLabel->setFont(small);
    // Room for two lines from the start: the matrix must not move under a
    // drag when a longer text comes.
    m_wrapLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_wrapLabel->setFixedHeight(2 * QFontMetrics(small).lineSpacing() + 2);
    connect(m_matrix, &PixelMatrix::dragChanged, m_wrapLabel, [this] { m_wrapLabel->setText(m_matrix->wrapText()); });
    layout->addWidget(m_wrapLabel);
    m_helpText = new QLabel(QString::fromLatin1(HelpText));
    m_helpText->setContentsMargins(Gap, Gap, Gap, Gap);
    // Lines wrap at the view's width, which is the window's share, rather
    // than run out of it on the right.
    m_helpText->setWordWrap(true);
    m_helpText->hide();
    layout->addWidget(m_helpText);
    auto *matrixRow = new QHBoxLayout;
    matrixRow->setContentsMargins(Gap, Gap, Gap, Gap);
    matrixRow->setSpacing(0);
    matrixRow->addWidget(m_matrix, 0, Qt::AlignLeft | Qt::AlignTop);
    // The header, tool bar and labels have no stretch, so this row takes all the spare height.
    layout->addLayout(matrixRow, 10000);

    // The cells start with the sensor's current on/off flags.
    syncDisabledPixels();
}

QWidget *PixelMappingView::buildHeader(const QString &caption)
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    m_collapseButton = new ButtonWidget(QString(), header, resourceImage(QStringLiteral(":/img/collapse.png")),
                                        resourceImage(QStringLiteral(":/img/expand.png")));
    m_collapseButton->setFixedSize(24, 24);
    m_collapseButton->setCheckable(true);
    m_collapseButton->setStateIndicator(false);
    connect(m_collapseButton, &ButtonWidget::toggled, this, &PixelMappingView::collapse);
    m_title = new QLabel(caption, header);
    m_title->setFixedHeight(24);
    m_title->setContentsMargins(Gap, 0, 0, 0);
    row->addWidget(m_collapseButton);
    row->addWidget(m_title);
    row->addStretch();
    return header;
}

ButtonWidget *PixelMappingView::toolButton(const QString &text, bool checkable, const QImage &image)
{
    auto *button = new ButtonWidget(text, m_toolBar, image);
    button->setFixedSize(ToolButtonWidth, ButtonHeight);
    button->setSmallFont(true);
    button->setCheckable(checkable);
    button->setStateIndicator(checkable);
    return button;
}

QList<QWidget *> PixelMappingView::buildWrapButtons()
{
    // The eight wrap buttons share one fresh group.
    const int group = ButtonWidget::freeGroup();
    const QImage u = resourceImage(QStringLiteral(":/img/images/OrderURight.png"));
    const QImage z = resourceImage(QStringLiteral(":/img/images/OrderZRight.png"));
    QList<QWidget *> widgets;
    // Two orders times four turns: order 0 is the U image, order 1 the Z image, and each turn
    // rotates it a further 90 degrees and is passed on as the line direction. For example order 1,
    // turn 2 is the Z rotated 180 degrees, which sets line direction 2 with Z order on.
    for (int order = 0; order < 2; ++order) {
        for (int turn = 0; turn < 4; ++turn) {
            const QImage &base = order == 0 ? u : z;
            auto *button = new ButtonWidget(QString(), nullptr, base.transformed(QTransform().rotate(90 * turn)));
            button->setFixedSize(ButtonHeight, ButtonHeight);
            button->setGroup(group);
            button->setStateIndicator(true);
            const bool zOrder = order == 1;
            // The unrotated U starts pushed; this happens before its handler is connected below,
            // so the matrix is not set from this push.
            if (!zOrder && turn == 0)
                button->setPushed(true);
            connect(button, &ButtonWidget::toggled, this, [this, turn, zOrder](bool pushed) {
                // Only a push acts: a button being released leaves the matrix's direction and
                // order as they were.
                if (!pushed)
                    return;
                m_matrix->setLineDirection(turn);
                m_matrix->setZOrder(zOrder);
            });
            m_wrapButtons.append(button);
            widgets.append(button);
        }
    }
    return widgets;
}

QWidget *PixelMappingView::buildToolBar()
{
    m_toolBar = new QWidget;
    m_toolBar->setFixedHeight(ToolBarHeight);
    m_toolBar->setBackgroundRole(QPalette::Mid);
    m_toolBar->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(m_toolBar);
    row->setContentsMargins(Gap, Gap, Gap, Gap);
    row->setSpacing(2);

    // The popup takes the wrap buttons built above, which are created without a parent.
    m_orderButton = new PopupButtonWidget(QStringLiteral("Order\nwraps"), buildWrapButtons(), false, m_toolBar);
    m_orderButton->setFixedSize(ToolButtonWidth, ButtonHeight);
    m_orderButton->setSmallFont(true);

    m_onOffButton = toolButton(QStringLiteral("On/Off"), true);
    connect(m_onOffButton, &ButtonWidget::toggled, m_matrix, &PixelMatrix::setToggleMode);

    m_liveViewButton = toolButton(QString(), true, resourceImage(QStringLiteral(":/img/images/liveview.png")));
    connect(m_liveViewButton, &ButtonWidget::toggled, m_matrix, &PixelMatrix::setLiveView);

    // A switch: black stays until the button is pressed again, as a
    // highlight holds its colour, rather than one packet the running
    // picture overwrites at once.
    m_sendBlackButton = toolButton(QStringLiteral("Send\nblack"), true);
    // Pressing emits holdBlack(true) and then reset; releasing emits only holdBlack(false).
    connect(m_sendBlackButton, &ButtonWidget::toggled, this, [this](bool pressed) {
        emit holdBlack(pressed);
        if (pressed)
            emit reset();
    });

    m_helpButton = new ButtonWidget(QStringLiteral("?"), m_toolBar);
    m_helpButton->setFixedSize(ButtonHeight, ButtonHeight);
    m_helpButton->setCheckable(true);
    m_helpButton->setStateIndicator(true);
    connect(m_helpButton, &ButtonWidget::toggled, this, [this](bool pushed) { m_helpText->setVisible(pushed); });

    row->addWidget(m_orderButton);
    row->addSpacing(Gap);
    row->addWidget(m_onOffButton);
    row->addSpacing(Gap);
    row->addWidget(m_liveViewButton);
    row->addSpacing(Gap);
    row->addWidget(m_sendBlackButton);
    row->addSpacing(Gap);
    row->addWidget(m_helpButton);
    row->addStretch();
    return m_toolBar;
}

// The header stays visible, so its button can always expand the view again.
void PixelMappingView::collapse(bool collapsed)
{
    m_toolBar->setVisible(!collapsed);
    m_wrapLabel->setVisible(!collapsed);
    m_matrix->setVisible(!collapsed);
    // The help text comes back only when its own button is still pushed.
    m_helpText->setVisible(!collapsed && m_helpButton->isPushed());
}

// Each sample point's flag becomes the disabled state of the cell at the same index, up to the
// shorter of the two lists; cells past the points keep their state.
void PixelMappingView::syncDisabledPixels()
{
    if (const Sensor *sensor = sensorOf(m_context, m_sensorId)) {
        const QVector<SensorPoint> &points = sensor->samplePoints();
        for (int i = 0; i < points.size() && i < m_matrix->cellCount(); ++i)
            m_matrix->setDisabled(i, points.at(i).flag);
    }
    // Repaints even when the sensor is gone.
    m_matrix->update();
}

void PixelMappingView::setColours(const QVector<QRgb> &colours)
{
    // With live view off, incoming colours are dropped, not stored for later.
    if (!m_matrix->liveView())
        return;
    // Cells without a colour (a pass that did not run) show black rather
    // than vanish.
    QVector<QRgb> cells = colours;
    // A short vector is padded with zero values up to the cell count; a longer one is passed on as
    // it is. For example 12 cells and 8 colours get four zero entries.
    if (cells.size() < m_matrix->cellCount())
        cells.resize(m_matrix->cellCount());
    m_matrix->setCellColours(cells);
}
