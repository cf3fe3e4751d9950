// The auto-mapping screen's widgets, camera, scan controls, Save and Finish.
// The drawing and the mouse are in automapscreenview.cpp.

#include "pixMapDevices/automapscreen.h"

#include "GUI/buttonwidget.h"
#include "GUI/slider.h"
#include "pixMapDevices/framebuffer.h"
#include "pixMapDevices/framesource.h"
#include "primitives/automapsensor.h"
#include "processors/parameter.h"
#include "theme.h"
#include "utils/resourceimages.h"

#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int Gap = 8;
constexpr int ControlHeight = 32;
constexpr int ControlSpacing = 2;
// The camera box's usual widest size; arrangeControls raises it when its first entry needs more.
constexpr int CameraBoxWidth = 200;

// The width a grid of the controls takes with `columns` to a row: each
// column as wide as its widest control.
int controlsGridWidth(const QList<int> &widths, int columns)
{
    // Controls run row by row, so column c holds items c, c+columns, and so on. Example: widths
    // {100, 80, 120, 90} in 2 columns give max(100,120)=120 plus max(80,90)=90 plus one spacing of
    // 2, which is 212.
    int total = (columns - 1) * ControlSpacing;
    for (int column = 0; column < columns; ++column) {
        int widest = 0;
        for (int i = column; i < widths.size(); i += columns)
            widest = qMax(widest, widths.at(i));
        total += widest;
    }
    return total;
}

// The width at which the box shows the text whole beside its arrow, as the
// style draws it.
int comboBoxWidthFor(const QComboBox *box, const QString &text)
{
    // sizeFromContents adds the frame and arrow room to the bare text size, so the result is the
    // whole box width.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.currentText = text;
    const QSize textSize = box->fontMetrics().size(Qt::TextSingleLine, text);
    return box->style()->sizeFromContents(QStyle::CT_ComboBox, &option, textSize, box).width();
}
// Joined with newlines into one label, which stays hidden until the "?" button is checked.
const char *const HelpLines[] = {
    "1) Enable/select your device[s] on the right side.",
    "2) Create all needed fixtures in your devices.",
    "3) Select a camera device and direct your camera at LED array.",
    "4) Move the frame to select pixel's zone.",
    "5) Press the 'Scan' button to start pixel's scanning.",
    "6) Evaluate the quality of detecting the pixel's positions. If needed repeat scaning with other parameters.",
    "7) Push the 'Finish' button",
    "8) If you need, make a fine tuning positions of pixels.",
    "9) Push the 'Save' button. It's all. Sending of pixels will be started on changing of canvas.",
    "",
    "Scanning parameters:",
    "      Threshold - clipping dark background. In the frame should appear only pixels that interest us.",
    "      Test level - brightness of the scan pixel.",
    "      Sensibility - settings of algorithm for pixel blob detection.",
    "      Latency - delay before capture videoframe for scanning.",
    "      Value depends on total latency of webcam/capture and pixel's device.",
};

ButtonWidget *barButton(const QString &text, int width, const QImage &image = QImage())
{
    auto *button = new ButtonWidget(text, nullptr, image);
    // 46 high fills the 62-high top bar exactly, less its two margins of Gap (8 each).
    button->setFixedSize(width, 46);
    button->setSmallFont(true);
    return button;
}

Slider *controlSlider(const QString &caption, float low, float high, float value, bool whole)
{
    auto *slider = new Slider(nullptr, nullptr, caption);
    slider->setMinimum(low);
    slider->setMaximum(high);
    slider->setIntegerMode(whole);
    slider->setValue(value);
    // The starting value also becomes the slider's default.
    slider->setDefaultValue(value);
    slider->updateSingleStep();
    slider->setFixedHeight(ControlHeight);
    return slider;
}

double cross(const QPointF &a, const QPointF &b)
{
    // The z part of the 2D cross product; its sign tells whether b turns counter-clockwise or
    // clockwise from a.
    return a.x() * b.y() - a.y() * b.x();
}

// One root of a t^2 + b t + c = 0: the one with +sqrt when plus, or the
// linear solution; 0 with the message when both a and b vanish.
double solve(double a, double b, double c, bool plus, const char *degenerate)
{
    // Below 1e-8 the square term counts as absent. The discriminant is clamped at 0 so rounding
    // cannot make sqrt fail. Example: a=1, b=-3, c=2 gives 2 with plus and 1 without.
    if (std::abs(a) >= 1e-8) {
        const double d = std::max(0.0, b * b - 4 * a * c);
        return ((plus ? std::sqrt(d) : -std::sqrt(d)) - b) / (2 * a);
    }
    if (std::abs(b) >= 1e-8)
        return -c / b;
    qDebug() << degenerate;
    return 0;
}

} // namespace

AutomapScreen::AutomapScreen(AutoMapSensor *sensor, QWidget *parent)
    : QWidget(parent)
    , m_sensor(sensor)
    , m_source(FrameSource::create())
{
    QPalette palette = this->palette();
    palette.setBrush(QPalette::All, QPalette::Window, themeHatchBrush);
    setPalette(palette);
    setAutoFillBackground(true);
    setMouseTracking(true);
    buildInterface();

    // The icon order matches m_corners: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left, as
    // resetFrame sets them.
    const char *icons[4] = {":/img/cor_tl.png", ":/img/cor_tr.png", ":/img/cor_dr.png", ":/img/cor_dl.png"};
    for (int k = 0; k < 4; ++k)
        m_cornerIcons[k] = resourceImage(QLatin1String(icons[k]));
    resetFrame();
    // The frame size stays 640x480 until Save reads the real size from a camera picture.
    m_frameWidth = 640;
    m_frameHeight = 480;
    // No camera is running yet, so Scan and Finish stay disabled.
    refreshButtonsStates();
}

AutomapScreen::~AutomapScreen()
{
    // Ends any scan and the camera's delivery before the surface and this widget go.
    stopCamera();
}

void AutomapScreen::buildInterface()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto *collapse = new ButtonWidget(QString(), header, resourceImage(QStringLiteral(":/img/collapse.png")),
                                      resourceImage(QStringLiteral(":/img/expand.png")));
    collapse->setFixedSize(24, 24);
    collapse->setCheckable(true);
    collapse->setStateIndicator(false);
    // Without a sensor the title is just " (auto)".
    auto *title = new QLabel((m_sensor ? m_sensor->name : QString()) + QStringLiteral(" (auto)"), header);
    title->setFixedHeight(24);
    title->setContentsMargins(Gap, 0, 0, 0);
    headerRow->addWidget(collapse);
    headerRow->addWidget(title);
    headerRow->addStretch();
    layout->addWidget(header);

    layout->addWidget(buildTopBar());
    layout->addWidget(buildControls());

    QStringList help;
    for (const char *line : HelpLines)
        help << QString::fromUtf8(line);
    m_help = new QLabel(help.join(QLatin1Char('\n')));
    m_help->setContentsMargins(Gap, Gap, Gap, Gap);
    m_help->hide();
    layout->addWidget(m_help);

    m_pictureArea = new QWidget;
    m_pictureArea->setContentsMargins(Gap, Gap, Gap, Gap);
    m_pictureArea->setMinimumWidth(480);
    m_pictureArea->setMouseTracking(true);
    m_pictureArea->setFocusPolicy(Qt::ClickFocus);
    // The screen draws the picture and takes the mouse over the area.
    m_pictureArea->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The area takes the height left over, so the rows above keep their place.
    layout->addWidget(m_pictureArea, 1, Qt::AlignLeft | Qt::AlignTop);

    // Collapsing hides everything under the header; the header stays so it can be expanded again.
    connect(collapse, &ButtonWidget::toggled, this, [this](bool collapsed) {
        m_topBar->setVisible(!collapsed);
        m_controls->setVisible(!collapsed);
        m_pictureArea->setVisible(!collapsed);
    });
}

QWidget *AutomapScreen::buildTopBar()
{
    m_topBar = new QWidget;
    m_topBar->setFixedHeight(62);
    m_topBar->setBackgroundRole(QPalette::Mid);
    m_topBar->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(m_topBar);
    row->setContentsMargins(Gap, Gap, Gap, Gap);
    row->setSpacing(2);
    m_scanButton = barButton(tr("Scan"), 60);
    m_finishButton = barButton(tr("Finish"), 60);
    m_saveButton = barButton(tr("Save"), 60);
    auto *zoomInButton = barButton(QStringLiteral("+"), 46, resourceImage(QStringLiteral(":/img/zoomPlus.png")));
    auto *zoomOutButton = barButton(QStringLiteral("-"), 46, resourceImage(QStringLiteral(":/img/zoomMinus.png")));
    auto *zoomResetButton = barButton(QStringLiteral("1:1"), 46, resourceImage(QStringLiteral(":/img/images/zoomNorm.png")));
    auto *liveView = barButton(QString(), 60, resourceImage(QStringLiteral(":/img/images/liveview.png")));
    liveView->setCheckable(true);
    liveView->setStateIndicator(true);
    auto *helpButton = barButton(QStringLiteral("?"), 46);
    helpButton->setCheckable(true);
    helpButton->setStateIndicator(true);
    // Scan, Finish and Save start disabled; refreshButtonsStates enables them as a camera, results
    // or bindings appear.
    for (QWidget *w : {static_cast<QWidget *>(m_scanButton), static_cast<QWidget *>(m_finishButton),
                       static_cast<QWidget *>(m_saveButton)}) {
        w->setEnabled(false);
        row->addWidget(w);
    }
    row->addSpacing(Gap);
    row->addWidget(zoomInButton);
    row->addWidget(zoomOutButton);
    row->addWidget(zoomResetButton);
    row->addSpacing(Gap);
    row->addWidget(liveView);
    row->addWidget(helpButton);
    row->addStretch();

    connect(m_scanButton, &ButtonWidget::clicked, this, &AutomapScreen::startScanningSlot);
    connect(m_saveButton, &ButtonWidget::clicked, this, &AutomapScreen::saveSlot);
    connect(m_finishButton, &ButtonWidget::clicked, this, &AutomapScreen::finishSlot);
    connect(zoomInButton, &ButtonWidget::clicked, this, &AutomapScreen::zoomIn);
    connect(zoomOutButton, &ButtonWidget::clicked, this, &AutomapScreen::zoomOut);
    connect(zoomResetButton, &ButtonWidget::clicked, this, &AutomapScreen::zoomReset);
    // Only a flag is set here; the drawing code reads it.
    connect(liveView, &ButtonWidget::toggled, this, [this](bool on) { m_liveView = on; });
    connect(helpButton, &ButtonWidget::toggled, this, [this](bool on) { m_help->setVisible(on); });
    return m_topBar;
}

QWidget *AutomapScreen::buildControls()
{
    m_controls = new QWidget;
    m_controlsGrid = new QGridLayout(m_controls);
    m_controlsGrid->setContentsMargins(Gap, Gap, Gap, Gap);
    m_controlsGrid->setSpacing(ControlSpacing);
    m_cameraBox = new QComboBox;
    m_cameraBox->setFixedHeight(ControlHeight);
    m_cameraBox->setMaximumWidth(CameraBoxWidth);
    m_cameras = m_source->devices();
    // Entry 0 is a placeholder that names no camera. captureChanged looks the camera up by the
    // entry's text, so choosing the placeholder only stops the camera.
    m_cameraBox->addItem(tr("Capture source..."));
    m_cameraBox->addItems(m_cameras.keys());
    m_cameraBox->setCurrentIndex(0);
    connect(m_cameraBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &AutomapScreen::captureChanged);

    Slider *threshold = controlSlider(tr("Threshold"), 0, 255, 240, true);
    Slider *testLevel = controlSlider(tr("Test level"), 0, 255, 64, true);
    Slider *sensibility = controlSlider(tr("Sensibility"), 0, 1, 0.5f, false);
    Slider *latency = controlSlider(tr("Latency, msec"), 30, 500, 150, true);
    // Threshold is also pushed into the running surface. The other three sliders only store their
    // value in a member.
    connect(threshold, &Slider::value_change, this, [this](Slider *s) {
        m_threshold = int(s->value());
        if (m_surface)
            m_surface->setThreshold(m_threshold);
    });
    connect(testLevel, &Slider::value_change, this, [this](Slider *s) { m_testLevel = int(s->value()); });
    connect(sensibility, &Slider::value_change, this, [this](Slider *s) { m_sensibility = s->value(); });
    connect(latency, &Slider::value_change, this, [this](Slider *s) { m_latency = int(s->value()); });
    // The order here is the order setControls takes its values in.
    m_sliders = {threshold, testLevel, sensibility, latency};
    // An unbounded width puts every control in one row beside the camera box.
    arrangeControls(QWIDGETSIZE_MAX);
    return m_controls;
}

void AutomapScreen::arrangeControls(int width)
{
    // Measured each time: the texts take the font the window gives them.
    QList<int> widths;
    for (Slider *slider : qAsConst(m_sliders)) {
        slider->setMinimumWidth(slider->textsFitWidth());
        widths << slider->minimumWidth();
    }
    // The box shows its first entry whole; a longer device name may be cut
    // past the box's usual width.
    const int boxNeeds = comboBoxWidthFor(m_cameraBox, m_cameraBox->itemText(0));
    m_cameraBox->setMinimumWidth(boxNeeds);
    m_cameraBox->setMaximumWidth(qMax(CameraBoxWidth, boxNeeds));
    const int boxWidth = qBound(boxNeeds, m_cameraBox->sizeHint().width(), m_cameraBox->maximumWidth());

    const int room = width - 2 * Gap;
    int columns = int(m_sliders.size());
    // Beside-the-box is tested with every slider in its own column. Example: room 500, box 200,
    // four sliders of 100 give 200+2+406=608, which does not fit, so the box gets a row of its own
    // above the sliders.
    const bool besideBox = boxWidth + ControlSpacing + controlsGridWidth(widths, columns) <= room;
    // Columns are dropped one at a time until the grid fits the room or a single column is left.
    while (!besideBox && columns > 1 && controlsGridWidth(widths, columns) > room)
        --columns;
    // The box row plus enough slider rows. Example: 4 sliders in 3 columns give 1 + (4+2)/3 = 3
    // rows.
    const int rows = besideBox ? 1 : 1 + (int(m_sliders.size()) + columns - 1) / columns;
    // Set here, the layout's own minimum (the arrangement of the moment)
    // does not hold the screen wide: the controls take more rows instead.
    m_controls->setMinimumWidth(2 * Gap + qMax(controlsGridWidth(widths, 1), boxNeeds));

    // An unchanged arrangement is not rebuilt, so repeated resizes leave the grid alone. An empty
    // grid always gets its first build.
    if (m_controlsGrid->count() > 0 && rows == m_controlRows && columns == m_controlColumns)
        return;
    m_controlRows = rows;
    m_controlColumns = columns;
    m_controlsGrid->removeWidget(m_cameraBox);
    for (Slider *slider : qAsConst(m_sliders))
        m_controlsGrid->removeWidget(slider);
    // Clears the stretch and minimum width of every column an earlier arrangement may have used,
    // sliders plus one.
    for (int column = 0; column <= m_sliders.size(); ++column) {
        m_controlsGrid->setColumnStretch(column, 0);
        m_controlsGrid->setColumnMinimumWidth(column, 0);
    }
    if (besideBox) {
        // Side by side: the box keeps its own width in column 0, and only the slider columns
        // stretch.
        m_controlsGrid->addWidget(m_cameraBox, 0, 0, Qt::AlignLeft);
        for (int i = 0; i < m_sliders.size(); ++i) {
            m_controlsGrid->addWidget(m_sliders.at(i), 0, 1 + i);
            m_controlsGrid->setColumnStretch(1 + i, 1);
        }
        return;
    }
    // The box over the whole width, so that it widens no column of the
    // controls under it.
    m_controlsGrid->addWidget(m_cameraBox, 0, 0, 1, columns, Qt::AlignLeft);
    for (int i = 0; i < m_sliders.size(); ++i) {
        // Row by row, the same grouping controlsGridWidth measures.
        m_controlsGrid->addWidget(m_sliders.at(i), 1 + i / columns, i % columns);
        m_controlsGrid->setColumnStretch(i % columns, 1);
    }
}

int AutomapScreen::extraControlsHeight() const
{
    // Rows past the first, each one control plus spacing high. Example: 3 rows give 2 × 34 = 68.
    return qMax(0, m_controlRows - 1) * (ControlHeight + ControlSpacing);
}

void AutomapScreen::setControls(int threshold, int testLevel, float sensibility, int latency)
{
    // There is one value per slider, in m_sliders' order.
    const float values[4] = {float(threshold), float(testLevel), sensibility, float(latency)};
    for (int i = 0; i < m_sliders.size(); ++i) {
        m_sliders[i]->setValue(values[i]);
        // Emitting value_change runs the same handlers as a user's drag, so the members and the
        // surface's threshold follow the new values.
        emit m_sliders[i]->value_change(m_sliders[i]);
    }
}

// --- the camera ---

void AutomapScreen::stopCamera()
{
    // The scan is told to stop first, even when no camera runs.
    emit stopScanning();
    m_scanning = false;
    // grabFrame takes the same lock, so it never reads a surface while it is being deleted.
    QMutexLocker lock(&m_lock);
    if (!m_surface)
        return;
    // The source joins its delivery before the surface goes, so that no
    // frame is being presented into a deleted surface.
    m_source->stop();
    delete m_surface;
    m_surface = nullptr;
    lock.unlock();
    refreshButtonsStates();
}

void AutomapScreen::captureChanged(int)
{
    // Stops any earlier camera first, so at most one surface exists at a time.
    stopCamera();
    const auto found = m_cameras.constFind(m_cameraBox->currentText());
    if (found == m_cameras.constEnd())
        return;
    m_pan = areaOrigin();
    m_pictureFitted = false;
    {
        QMutexLocker lock(&m_lock);
        m_surface = new FrameBuffer(m_threshold, this);
        // The connection is queued, so the repaint runs in this widget's thread whichever thread
        // announces the frame.
        connect(m_surface, &FrameBuffer::haveNewFrame, this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
        if (!m_source->start(found.value(), m_surface)) {
            qWarning() << "The camera" << found.key() << "cannot be started";
            // On a failed start the surface is dropped, and the camera-dependent buttons stay
            // disabled.
            m_source->stop();
            delete m_surface;
            m_surface = nullptr;
        }
    }
    m_pan = areaOrigin();
    m_zoom = m_defaultZoom;
    refreshButtonsStates();
}

int AutomapScreen::grabFrame(QImage *picture)
{
    QMutexLocker lock(&m_lock);
    // Returns -1 when no camera runs; otherwise whatever the surface's copy returns.
    return m_surface ? m_surface->copyPicture(picture) : -1;
}

// --- scanning ---

void AutomapScreen::startScanningSlot()
{
    // A running scan is only asked to stop. It has ended once scanningComplete runs.
    if (m_scanning) {
        emit stopScanning();
        m_scanning = false;
        if (m_surface)
            m_surface->setHalfRate(true);
        // The button stays "Stop", and disabled, until the scan has ended.
        m_scanButton->setEnabled(false);
        return;
    }
    // The text is still "Stop" after a stop was asked but before the scan ended: clicks in that
    // gap do nothing.
    if (m_scanButton->text() == tr("Stop"))
        return; // the stopped scan has not ended yet
    m_results.clear();
    m_highlighted = -1;
    m_scanning = true;
    // The surface delivers at full rate only while a scan runs.
    if (m_surface)
        m_surface->setHalfRate(false);
    refreshButtonsStates();
    m_scanButton->setText(tr("Stop"));
    emit startScanning();
}

void AutomapScreen::scanningComplete(const QList<PixelScanResult> &results)
{
    m_results = results;
    // The text goes back to "Scan" before the buttons are refreshed, so refreshButtonsStates no
    // longer sees a stopping scan.
    m_scanButton->setText(tr("Scan"));
    m_scanning = false;
    if (m_surface)
        m_surface->setHalfRate(true);
    // Queued, so the buttons change once control is back in the event loop.
    QMetaObject::invokeMethod(this, &AutomapScreen::refreshButtonsStates, Qt::QueuedConnection);
    update();
}

// --- Save, Finish, bindings ---

void AutomapScreen::saveSlot()
{
    if (!m_sensor)
        return;
    // New scan results replace the sensor's points. Without results, the existing points are moved
    // through the current frame instead.
    if (!m_results.isEmpty() && m_surface) {
        // Positions are in pixels of the camera's picture, whether or not
        // the view has painted it yet.
        QImage picture;
        if (m_surface->copyPicture(&picture) >= 0 && !picture.isNull()) {
            m_frameWidth = picture.width();
            m_frameHeight = picture.height();
        }
        saveResults();
    }
    else
        remapPoints();
    refreshButtonsStates();
    m_sensor->invalidate();
    update();
    emit saveMapping();
}

void AutomapScreen::saveResults()
{
    m_sensor->clearPoints();
    m_bindings.clear();
    int n = 0;
    for (const PixelScanResult &result : qAsConst(m_results)) {
        PixelMappingElement element = result.element;
        // The key is the hash of the element as the scan returned it, taken before its pixel list
        // is rebuilt. highlightElement hashes elements the same way.
        const uint key = qHash(element);
        element.pixels.clear();
        for (int i = 0; i < result.positions.size(); ++i) {
            const QPoint position = result.positions.at(i);
            // (-1, -1) marks a pixel the scan did not find; it gets no point.
            if (position == QPoint(-1, -1))
                continue;
            // With the reset frame this gives (x, 1-y). Example: (160, 48) in a 640x480 picture
            // becomes (0.25, 0.1) and then (0.25, 0.9).
            const QPointF uv = intoAreaCoords(
                QPointF(double(position.x()) / m_frameWidth, double(position.y()) / m_frameHeight));
            // Points outside the frame are dropped, so an element may bind fewer pixels than it
            // scanned.
            if (uv.x() < 0 || uv.x() > 1 || uv.y() < 0 || uv.y() > 1)
                continue;
            m_sensor->addPoint(SensorPoint{uv, false, qint32(key), i});
            // Pixel numbers run across all elements, in the order the points were added to the
            // sensor.
            element.pixels.append(n++);
        }
        // An element with no point left inside the frame gets no binding.
        if (!element.pixels.isEmpty())
            m_bindings.insert(key, element);
    }
}

void AutomapScreen::remapPoints()
{
    std::vector<SensorPoint> moved;
    for (const SensorPoint &point : m_sensor->points()) {
        SensorPoint next = point;
        // The y flip cancels the one intoAreaCoords makes, so with the reset frame each point
        // stays where it was.
        next.position = intoAreaCoords(QPointF(point.position.x(), 1 - point.position.y()));
        moved.push_back(next);
    }
    m_sensor->clearPoints();
    m_sensor->addPoints(moved);
    // The frame is reset afterwards, so a second Save does not move the points again.
    resetFrame();
}

void AutomapScreen::finishSlot()
{
    stopCamera();
    {
        // Blocked so captureChanged does not run; the camera is already stopped.
        const QSignalBlocker block(m_cameraBox);
        m_cameraBox->setCurrentIndex(0);
    }
    resetFrame();
    m_pan = areaOrigin();
    // The frame size takes in the default zoom, which then becomes 1. Example: default zoom 0.5
    // turns 640x480 into 320x240.
    m_frameWidth = int(std::lround(m_defaultZoom * m_frameWidth));
    m_frameHeight = int(std::lround(m_defaultZoom * m_frameHeight));
    m_defaultZoom = m_zoom = 1;
    update();
    refreshButtonsStates();
}

void AutomapScreen::setBindings(const QHash<uint, PixelMappingElement> &bindings)
{
    m_bindings = bindings;
    refreshButtonsStates();
    resetFrame();
    m_pan = QPoint(16, 150);
    m_zoom = m_defaultZoom;
    update();
}

void AutomapScreen::highlightElement(const PixelMappingElement &element)
{
    // The same hash saveResults uses as the binding's key, narrowed to int.
    m_highlighted = int(qHash(element));
    update();
}

void AutomapScreen::setViewToolTip(const QString &text)
{
    // The area passes mouse events through, so hovering over it reaches the screen, which carries
    // the same text.
    m_pictureArea->setToolTip(text);
    setToolTip(text);
}

void AutomapScreen::setPointColours(const QVector<QRgb> &colours)
{
    m_pointColours = colours;
    update();
}

void AutomapScreen::refreshButtonsStates()
{
    const bool camera = m_surface != nullptr;
    // Stopping: a stop was asked but scanningComplete has not yet run.
    const bool stopping = !m_scanning && m_scanButton->text() == tr("Stop");
    m_scanButton->setEnabled(camera && !stopping);
    m_saveButton->setEnabled(!m_scanning && (!m_results.isEmpty() || !m_bindings.isEmpty()));
    m_finishButton->setEnabled(!m_scanning && !m_bindings.isEmpty() && camera);
    m_cameraBox->setEnabled(!m_scanning);
    for (Slider *slider : qAsConst(m_sliders))
        slider->setEnabled(!m_scanning);
    // The area is 512 high with a camera, 272 with bindings but no camera, and 24 otherwise.
    m_pictureArea->setMinimumHeight(camera ? 512 : !m_bindings.isEmpty() ? 272 : 24);
    updateGeometry();
}

// --- the frame mapping ---

void AutomapScreen::resetFrame()
{
    m_corners[0] = QPointF(0, 0);
    m_corners[1] = QPointF(1, 0);
    m_corners[2] = QPointF(1, 1);
    m_corners[3] = QPointF(0, 1);
}

bool AutomapScreen::isFrameMirrored() const
{
    // The leftmost corner; on ties the first of P0, P3, P1, P2.
    const int order[4] = {0, 3, 1, 2};
    int k = order[0];
    for (int i : order) {
        if (m_corners[i].x() < m_corners[k].x())
            k = i;
    }
    const QPointF &p = m_corners[k];
    // Example: corners (1,0), (0,0), (0,1), (1,1), the reset frame flipped sideways. P1 is
    // leftmost, cross((0,1), (1,0)) = -1, so the frame is mirrored. The reset frame itself gives
    // +1.
    return cross(m_corners[(k + 1) % 4] - p, m_corners[(k + 3) % 4] - p) < 0;
}

// Inverts the map from the frame's four corners: solves one quadratic for t and one for s, picking
// each root by the mirroring. With the reset frame, c is zero and both equations are linear, so
// (x, y) maps to (x, 1-y).
QPointF AutomapScreen::intoAreaCoords(const QPointF &p) const
{
    const QPointF a = m_corners[0] - m_corners[3];
    const QPointF b = m_corners[2] - m_corners[3];
    const QPointF c = m_corners[1] - m_corners[0] - m_corners[2] + m_corners[3];
    const QPointF q = p - m_corners[3];
    const bool mirrored = isFrameMirrored();
    const double t = solve(cross(a, c), cross(a, b) - cross(q, c), -cross(q, b), !mirrored,
                           "Area::fromArea: Warning ty! A==0 and B==0");
    const double s = solve(cross(b, c), cross(b, a) - cross(q, c), -cross(q, a), mirrored,
                           "Area::fromArea: Warning tx! A==0 and B==0");
    return QPointF(s, t);
}

QPoint AutomapScreen::areaOrigin() const
{
    // A point 16 right and 8 down inside the picture area, given in this widget's coordinates.
    return m_pictureArea->mapTo(this, QPoint(16, 8));
}
