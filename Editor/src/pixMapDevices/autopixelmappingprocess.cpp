/*
 * Runs the scan on its own thread, reading pictures and scan settings through the screen's
 * ScanPictureSource and lighting device elements through their controllers. run() takes the first
 * fresh picture to fix the geometry and build a grid of 8 by 8 pixel blocks, holds every
 * controller's output and pauses once. The element pass lights each element in turn, subtracts a
 * thresholded reference picture and grows a footprint of bright blocks. The pixel pass then lights
 * each pixel of each footprinted element and averages the bright pixels inside that footprint into
 * a position. Latency and sensibility are read once at the start, while threshold and test level
 * are read on every use; each wait stops once m_stop is set.
 */
#include "pixMapDevices/autopixelmappingprocess.h"

#include "pixMapDevices/pixeldevicecontroller.h"

#include <QDebug>
#include <QElapsedTimer>

#include <cmath>
#include <cstring>

namespace {

// Blocks are Block pixels square; a remainder at the right or bottom edge is in no block, so a
// width of 645 gives 80 columns and leaves 5 pixel columns unscanned.
constexpr int Block = 8;
// Below this spread of the block means around their average the element
// changed the picture too little to count as seen.
constexpr double VisibleSpread = 4.0;
// How often the wait for a new picture asks for one.
constexpr int PollMs = 2;

} // namespace

AutoPixelMappingProcess::AutoPixelMappingProcess(ScanPictureSource *screen,
                                                 const QList<PixelDeviceController *> &controllers, QObject *parent)
    : QThread(parent)
    , m_screen(screen)
    , m_controllers(controllers)
{
}

// Waits for run() to return after stop(), so the thread no longer touches the members being
// destroyed.
AutoPixelMappingProcess::~AutoPixelMappingProcess()
{
    stop();
    wait();
}

int AutoPixelMappingProcess::tolerance(float sensibility)
{
    // Sensibility 0 gives 5, 0.5 gives 25 and 1 gives 45 grey levels of tolerance.
    return int(40 * sensibility + 5);
}

float AutoPixelMappingProcess::seedLevel(float sensibility)
{
    // Higher sensibility lowers the seed level: 0 gives 0.35, 0.5 gives 0.2 and 1 gives 0.05.
    return float((1 - sensibility) * 0.3 + 0.05);
}

int AutoPixelMappingProcess::grey(const uchar *pixel)
{
    // The weights are 0.21, 0.72 and 0.07 of 255 and add up to 255, so the result stays in 0..255:
    // three bytes of 255 give 255.
    const float sum = 53.55f * pixel[0] + 183.6f * pixel[1] + 17.85f * pixel[2];
    return int(std::lround(sum / 255.0f));
}

QVector<AutoPixelMappingProcess::ScanCell> AutoPixelMappingProcess::buildGrid(int width, int height, int bytesPerLine,
                                                                               int bytesPerPixel)
{
    const int columns = width / Block;
    const int rows = height / Block;
    // Neighbours are grid indices: previous is simply i - 1, so with 80 columns cell 80 links back
    // to cell 79 at the end of the row above; up is negative on the first row and next and down
    // are -1 past the end, and users test for >= 0.
    QVector<ScanCell> cells(columns * rows);
    for (int i = 0; i < cells.size(); ++i) {
        ScanCell &cell = cells[i];
        cell.x = (i % columns) * Block;
        cell.y = (i / columns) * Block;
        cell.offset = cell.x * bytesPerPixel + cell.y * bytesPerLine;
        cell.previous = i - 1;
        cell.next = i + 1 < cells.size() ? i + 1 : -1;
        cell.up = i - columns;
        cell.down = i + columns < cells.size() ? i + columns : -1;
    }
    return cells;
}

void AutoPixelMappingProcess::fail(const QString &why)
{
    // Only the first reason is kept and logged; later failures only set m_stop again.
    if (m_failure.isEmpty()) {
        m_failure = why;
        qWarning() << "Scanning process stops:" << why;
    }
    m_stop = true;
}

bool AutoPixelMappingProcess::waitFreshPicture(QImage *picture)
{
    QImage probe;
    // The probe records the frame number on hand now, so only a later frame counts as fresh.
    m_lastFrameNumber = m_screen->grabFrame(&probe);
    QElapsedTimer waited;
    waited.start();
    while (!m_stop) {
        const int number = m_screen->grabFrame(picture);
        if (number > m_lastFrameNumber && number >= 0)
            return m_width == 0 || takeGeometry(*picture);
        // The timeout grows with the latency, since each wait follows a pause of that length.
        if (waited.elapsed() > PictureTimeoutMs + m_latency) {
            fail(QStringLiteral("no picture from the camera for %1 ms").arg(waited.elapsed()));
            return false;
        }
        QThread::msleep(PollMs);
    }
    return false;
}

// The first picture fixes the geometry; a later one of another geometry
// (the camera changed its format) ends the scan.
bool AutoPixelMappingProcess::takeGeometry(const QImage &picture)
{
    if (picture.width() == m_width && picture.height() == m_height && picture.bytesPerLine() == m_bytesPerLine
        && picture.format() == m_format)
        return true;
    fail(QStringLiteral("the camera picture changed from %1 x %2 to %3 x %4")
             .arg(m_width)
             .arg(m_height)
             .arg(picture.width())
             .arg(picture.height()));
    return false;
}

void AutoPixelMappingProcess::prepareDifference(const QImage &picture)
{
    const int threshold = m_screen->threshold();
    // Each byte under the threshold becomes 0 and only a rise over the reference counts: with
    // threshold 240, a byte of 250 over a reference of 0 gives 250, a byte of 230 gives 0, and 250
    // over 245 gives 5.
    std::memcpy(m_current.data(), picture.constBits(), size_t(m_current.size()));
    uchar *bytes = reinterpret_cast<uchar *>(m_current.data());
    const uchar *reference = reinterpret_cast<const uchar *>(m_reference.constData());
    for (int i = 0; i < m_current.size(); ++i) {
        const int value = bytes[i] < threshold ? 0 : bytes[i];
        bytes[i] = uchar(value > reference[i] ? value - reference[i] : 0);
    }
}

qint64 AutoPixelMappingProcess::computeStatistics()
{
    const uchar *bytes = reinterpret_cast<const uchar *>(m_current.constData());
    qint64 sum = 0;
    // For every block this finds the integer mean and the maximum grey and the mean of (grey/255)
    // cubed, which favours bright pixels (255 gives 1, 128 about 0.126), and it clears visited for
    // growFootprint.
    for (ScanCell &cell : m_cells) {
        int total = 0;
        int highest = 0;
        double cubes = 0;
        for (int row = 0; row < Block; ++row) {
            const uchar *pixel = bytes + cell.offset + row * m_bytesPerLine;
            for (int column = 0; column < Block; ++column, pixel += m_bytesPerPixel) {
                const int g = grey(pixel);
                total += g;
                highest = std::max(highest, g);
                const double unit = g / 255.0;
                cubes += unit * unit * unit;
            }
        }
        cell.meanGrey = total / (Block * Block);
        cell.maxGrey = highest;
        cell.meanCube = cubes / (Block * Block);
        cell.visited = false;
        sum += cell.meanGrey;
    }
    // Returns the integer mean of the block means, 0 for an empty grid.
    return m_cells.isEmpty() ? 0 : sum / m_cells.size();
}

// The region growth, with a stack of its own instead of recursion: a
// footprint may hold thousands of blocks.
QVector<AutoPixelMappingProcess::ScanCell> AutoPixelMappingProcess::growFootprint(int maxMean)
{
    struct Step
    {
        int cell;
        double level;
        int stage; // -1: entering the cell; 0..2: the next neighbour; 3: on to the next cell
    };
    QVector<ScanCell> footprint;
    const auto qualifies = [&](const ScanCell &cell, double level) {
        // A block qualifies when its brightest pixel lies within the tolerance of maxMean and its
        // cube mean exceeds the level of this step.
        return maxMean - cell.maxGrey < m_tolerance && cell.meanCube > level;
    };
    const auto keep = [&](const ScanCell &cell) {
        // Cells are matched by position from the end, so a block reached again from another start
        // is kept once.
        for (int i = footprint.size() - 1; i >= 0; --i) {
            if (footprint[i].x == cell.x && footprint[i].y == cell.y)
                return;
        }
        footprint.append(cell);
    };
    QVector<Step> stack;
    // Each block is tried as a start at the seed level, even one already kept, which is why keep()
    // checks for duplicates.
    for (int start = 0; start < m_cells.size(); ++start) {
        stack.append(Step{start, double(m_seedLevel), -1});
        while (!stack.isEmpty()) {
            Step &step = stack.last();
            ScanCell &cell = m_cells[step.cell];
            if (step.stage == -1) {
                if (!qualifies(cell, step.level)) {
                    // A failing block stays unvisited, so another path may still take it.
                    cell.visited = false;
                    stack.removeLast();
                    continue;
                }
                cell.visited = true;
                keep(cell);
                step.stage = 0;
            }
            if (step.stage < 3) {
                const int neighbours[3] = {cell.down, cell.up, cell.previous};
                const int neighbour = neighbours[step.stage++];
                // Each step to the block below, above or before quarters the level: a seed of 0.2
                // gives 0.05, then 0.0125.
                const double level = step.level * 0.25;
                if (neighbour >= 0 && !m_cells[neighbour].visited)
                    stack.append(Step{neighbour, level, -1});
                continue;
            }
            // After the three neighbours the same step walks on to the next block in row order,
            // its level also quartered, until that block is missing or visited.
            const int next = cell.next;
            if (next < 0 || m_cells[next].visited) {
                stack.removeLast();
                continue;
            }
            step.cell = next;
            step.level *= 0.25;
            step.stage = -1;
        }
    }
    return footprint;
}

QRgb AutoPixelMappingProcess::scanColour() const
{
    // The test level is clamped to 0..255 and lit as an opaque grey.
    const int level = qBound(0, m_screen->testLevel(), 255);
    return qRgba(level, level, level, 255);
}

void AutoPixelMappingProcess::pause() const
{
    // A negative latency is taken as no pause.
    QThread::msleep(ulong(std::max(0, m_latency)));
}

QList<AutoPixelMappingProcess::ElementFootprint> AutoPixelMappingProcess::elementPass()
{
    QList<ElementFootprint> footprints;
    QImage picture;
    if (!waitFreshPicture(&picture))
        return footprints;
    const int threshold = m_screen->threshold();
    // The reference is the picture taken before this pass lights any element, with the same
    // per-byte threshold as prepareDifference applies.
    std::memcpy(m_reference.data(), picture.constBits(), size_t(m_reference.size()));
    for (char &byte : m_reference) {
        if (uchar(byte) < threshold)
            byte = 0;
    }
    for (PixelDeviceController *controller : m_controllers) {
        if (m_stop)
            break;
        const QList<PixelMappingElement> elements = controller->elements();
        // Correction is off while this controller's elements are lit and is turned back on after
        // its loop, even when a stop or a missed picture ends it.
        controller->setCorrectionEnabled(false);
        const QRgb colour = scanColour();
        for (const PixelMappingElement &element : elements) {
            if (m_stop)
                break;
            controller->fillElement(element, colour);
            pause();
            const bool fresh = waitFreshPicture(&picture);
            // The element is turned off right after the wait, whether or not a fresh picture came.
            controller->fillElement(element, 0);
            if (!fresh)
                break;
            prepareDifference(picture);
            const qint64 average = computeStatistics();
            int highest = 0;
            double spread = 0;
            for (const ScanCell &cell : qAsConst(m_cells)) {
                highest = std::max(highest, cell.meanGrey);
                spread += double(cell.meanGrey - average) * double(cell.meanGrey - average);
            }
            // Spread is the standard deviation of the block means about their average; below
            // VisibleSpread the element is taken as unseen and gets no footprint.
            spread = m_cells.isEmpty() ? 0 : std::sqrt(spread / m_cells.size());
            if (spread < VisibleSpread)
                continue;
            // The footprint grows around blocks whose maximum is near the brightest block mean.
            const QVector<ScanCell> cells = growFootprint(highest);
            if (!cells.isEmpty())
                footprints.append(ElementFootprint{element, cells});
        }
        controller->setCorrectionEnabled(true);
    }
    return footprints;
}

QPoint AutoPixelMappingProcess::pixelPosition(const ElementFootprint &footprint) const
{
    const uchar *bytes = reinterpret_cast<const uchar *>(m_current.constData());
    qint64 sumX = 0;
    qint64 sumY = 0;
    qint64 count = 0;
    for (const ScanCell &cell : footprint.cells) {
        for (int row = 0; row < Block; ++row) {
            const uchar *pixel = bytes + cell.offset + row * m_bytesPerLine;
            for (int column = 0; column < Block; ++column, pixel += m_bytesPerPixel) {
                // A pixel counts when it is within the tolerance of its block's maximum; the
                // position is the integer mean of counted pixels, so x values 10 and 13 give 11.
                if (cell.maxGrey - grey(pixel) < m_tolerance) {
                    sumX += cell.x + column;
                    sumY += cell.y + row;
                    ++count;
                }
            }
        }
    }
    if (count == 0)
        return QPoint(-1, -1);
    return QPoint(int(sumX / count), int(sumY / count));
}

void AutoPixelMappingProcess::pixelPass(const QList<ElementFootprint> &footprints)
{
    m_results.clear();
    QImage picture;
    for (const ElementFootprint &footprint : footprints) {
        if (m_stop)
            break;
        PixelDeviceController *controller = footprint.element.controller;
        // Each pixel starts at (-1, -1), so pixels never reached keep that mark.
        QVector<QPoint> positions(std::max(0, footprint.element.pixelCount), QPoint(-1, -1));
        if (controller)
            controller->setCorrectionEnabled(false);
        const QRgb colour = scanColour();
        for (int i = 0; i < positions.size() && !m_stop; ++i) {
            if (controller)
                controller->fillPixel(footprint.element, i, colour);
            pause();
            const bool fresh = waitFreshPicture(&picture);
            if (controller)
                controller->fillPixel(footprint.element, i, 0);
            if (!fresh)
                break;
            prepareDifference(picture);
            positions[i] = pixelPosition(footprint);
        }
        if (controller)
            controller->setCorrectionEnabled(true);
        // A stop discards the element being scanned; elements finished before it stay in the
        // results.
        if (!m_stop)
            m_results.append(PixelScanResult{footprint.element, positions});
    }
}

void AutoPixelMappingProcess::run()
{
    qDebug() << "Scanning process is started";
    m_results.clear();
    m_latency = m_screen->latency();
    QImage first;
    if (waitFreshPicture(&first) && !first.isNull()) {
        m_width = first.width();
        m_height = first.height();
        m_bytesPerLine = first.bytesPerLine();
        m_format = first.format();
        // Bytes per pixel come from the line length: 640 pixels in 2560 bytes give 4; fewer than 3
        // ends the scan.
        m_bytesPerPixel = m_width > 0 ? m_bytesPerLine / m_width : 0;
        const float s = m_screen->sensibility();
        m_tolerance = tolerance(s);
        m_seedLevel = seedLevel(s);
        if (m_bytesPerPixel < 3) {
            fail(QStringLiteral("the camera picture has %1 bytes per pixel").arg(m_bytesPerPixel));
        } else {
            m_cells = buildGrid(m_width, m_height, m_bytesPerLine, m_bytesPerPixel);
            m_current = QByteArray(m_bytesPerLine * m_height, '\0');
            m_reference = m_current;
        }
    }
    // Output is held and released on every controller and complete() is emitted even when the
    // first picture failed.
    for (PixelDeviceController *controller : m_controllers)
        controller->holdOutput();
    if (!m_stop) {
        pause();
        const QList<ElementFootprint> footprints = elementPass();
        if (!m_stop)
            pixelPass(footprints);
    }
    for (PixelDeviceController *controller : m_controllers)
        controller->releaseOutput();
    emit complete();
    qDebug() << "Scanning process is finished";
}
