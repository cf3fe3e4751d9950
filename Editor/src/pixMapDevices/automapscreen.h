#pragma once

#include "pixMapDevices/autopixelmappingprocess.h"
#include "pixMapDevices/pixelmappingelement.h"
#include "pixMapDevices/pixelscanresult.h"

#include <QHash>
#include <QImage>
#include <QMap>
#include <QMutex>
#include <QPointF>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include <atomic>
#include <memory>

class AutoMapSensor;
class ButtonWidget;
class FrameBuffer;
class FrameSource;
class QComboBox;
class QGridLayout;
class QLabel;
class Slider;

// The panel that maps an auto-mapping sensor by camera: runs a camera,
// shows its thresholded picture with a four-corner selection frame over
// the LED area, starts and stops the scan, and on Save turns the scan's
// positions inside the frame into the sensor's points and their bindings
// to the device elements. Without a camera it shows the bound points over
// a dark placeholder for fine tuning by hand.
class AutomapScreen : public QWidget, public ScanPictureSource
{
    Q_OBJECT

public:
    explicit AutomapScreen(AutoMapSensor *sensor, QWidget *parent = nullptr);
    ~AutomapScreen() override;

    // --- what the scan reads, from its thread ---
    int grabFrame(QImage *picture) override;
    int testLevel() const override { return m_testLevel; }
    int threshold() const override { return m_threshold; }
    float sensibility() const override { return m_sensibility; }
    int latency() const override { return m_latency; }

    // --- the form's side ---
    void scanningComplete(const QList<PixelScanResult> &results);
    void setBindings(const QHash<uint, PixelMappingElement> &bindings);
    QHash<uint, PixelMappingElement> bindings() const { return m_bindings; }
    void highlightElement(const PixelMappingElement &element);
    void setViewToolTip(const QString &text);
    void setPointColours(const QVector<QRgb> &colours);

    // The frame mapping: p (picture coordinates over the frame size, y
    // down) to (s, t) in the frame, s from the bottom-left corner along the
    // bottom edge, t up the left edge.
    QPointF intoAreaCoords(const QPointF &p) const;
    bool isFrameMirrored() const;
    void resetFrame();
    // Sets the four scan controls as a user sets their sliders.
    void setControls(int threshold, int testLevel, float sensibility, int latency);

    // For tests and the screenshots.
    bool isScanning() const { return m_scanning; }
    bool cameraRunning() const { return m_surface != nullptr; }
    const QList<PixelScanResult> &results() const { return m_results; }
    QPointF frameCorner(int k) const { return m_corners[k]; }
    void setFrameCorner(int k, const QPointF &corner) { m_corners[k] = corner; }
    QSize frameSize() const { return QSize(m_frameWidth, m_frameHeight); }
    float zoom() const { return m_zoom; }
    QPoint pan() const { return m_pan; }
    // Widget position of a sensor point, and of a frame corner at the last paint.
    QPoint pointPosition(int index) const;
    QPointF cornerPosition(int k) const { return m_cornerWidget[k]; }
    QComboBox *cameraBox() const { return m_cameraBox; }
    ButtonWidget *scanButton() const { return m_scanButton; }
    ButtonWidget *saveButton() const { return m_saveButton; }
    ButtonWidget *finishButton() const { return m_finishButton; }
    QWidget *pictureArea() const { return m_pictureArea; }
    const QList<Slider *> &controlSliders() const { return m_sliders; }
    FrameBuffer *surface() const { return m_surface; }

signals:
    void startScanning();
    void stopScanning();
    void saveMapping();
    void clickOnSensor(int index);
    void hoverOnSensor(int index);

public slots:
    void captureChanged(int index);
    void startScanningSlot();
    void saveSlot();
    void finishSlot();
    void refreshButtonsStates();
    void zoomIn();
    void zoomOut();
    void zoomReset();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildInterface();
    QWidget *buildTopBar();
    QWidget *buildControls();
    // The camera box and the scan controls in one row when the screen's
    // width lets every control read whole, else the controls in rows of
    // their own under the box, as many to a row as read whole.
    void arrangeControls(int width);
    // What the rows under the first take from the picture's height.
    int extraControlsHeight() const;
    void stopCamera();
    void saveResults();
    void remapPoints();
    QPoint areaOrigin() const;
    QRect pictureRect() const;
    void drawScene(QPainter &painter);
    void drawOutline(QPainter &painter, const QRect &rect);
    void drawResults(QPainter &painter, const QRect &rect);
    void drawBoundPoints(QPainter &painter, const QRect &rect);
    void drawFrame(QPainter &painter, const QRect &rect);
    void zoomAbout(float factor, const QPoint &centre);
    void hover(const QPoint &mouse);

    AutoMapSensor *m_sensor;
    QMap<QString, QByteArray> m_cameras;
    std::unique_ptr<FrameSource> m_source;
    FrameBuffer *m_surface = nullptr;
    QImage m_picture;
    int m_frameWidth = 640;
    int m_frameHeight = 480;
    QPointF m_corners[4];
    QList<PixelScanResult> m_results;
    QHash<uint, PixelMappingElement> m_bindings;
    bool m_scanning = false;
    std::atomic<int> m_testLevel{64};
    std::atomic<int> m_threshold{240};
    std::atomic<float> m_sensibility{0.5f};
    std::atomic<int> m_latency{150};
    bool m_liveView = false;
    QVector<QRgb> m_pointColours;
    int m_highlighted = -1;
    float m_zoom = 1.0f;
    float m_defaultZoom = 1.0f;
    // Whether the running camera's picture has been painted and fitted.
    bool m_pictureFitted = false;
    QPoint m_pan;

    bool m_pressed = false;
    QPoint m_pressPosition;
    QPoint m_panAtPress;
    QPointF m_pointAtPress;
    bool m_cornerHovered[4] = {};
    int m_selectedCorner = -1;
    int m_hoveredPoint = -1;
    bool m_dragView = false;
    QPointF m_cornerWidget[4];

    QImage m_cornerIcons[4];
    QComboBox *m_cameraBox = nullptr;
    ButtonWidget *m_scanButton = nullptr;
    ButtonWidget *m_finishButton = nullptr;
    ButtonWidget *m_saveButton = nullptr;
    QList<Slider *> m_sliders;
    QWidget *m_topBar = nullptr;
    QWidget *m_controls = nullptr;
    QGridLayout *m_controlsGrid = nullptr;
    // The box's row first; the controls beside it when there is one row.
    int m_controlRows = 0;
    int m_controlColumns = 0;
    QLabel *m_help = nullptr;
    QWidget *m_pictureArea = nullptr;
    mutable QMutex m_lock;
};
