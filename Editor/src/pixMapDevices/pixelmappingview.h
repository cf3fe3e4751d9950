#pragma once

#include <QList>
#include <QRgb>
#include <QVector>
#include <QWidget>

class ButtonWidget;
class PixelMatrix;
class PopupButtonWidget;
class QLabel;
class WorkContext;

// The editor of one line or matrix sensor's bindings in the pixel-mapping
// window: a header with the sensor's name, a tool bar (wrap order, "On/Off",
// live view, "Send black", help), a hidden help text and the sensor's pixel
// matrix. The view only builds its widgets and passes its buttons on to the
// matrix; the editing behaviour lives in the form's handlers, connected to
// the view's and the matrix's signals. GUI thread.
class PixelMappingView : public QWidget
{
    Q_OBJECT

public:
    // The sensor with that id must be a line or matrix sensor of the
    // context's project.
    PixelMappingView(WorkContext *context, int sensorId, QWidget *parent = nullptr);

    int sensorId() const { return m_sensorId; }
    PixelMatrix *matrix() const { return m_matrix; }

    // The sensor's own pixel states (its points' off flags) into the matrix.
    void syncDisabledPixels();
    // A sampling pass's colours; shown only while live view is on.
    void setColours(const QVector<QRgb> &colours);

    QLabel *title() const { return m_title; }
    QLabel *helpText() const { return m_helpText; }
    QWidget *toolBar() const { return m_toolBar; }
    ButtonWidget *collapseButton() const { return m_collapseButton; }
    PopupButtonWidget *orderButton() const { return m_orderButton; }
    // The eight wrap-order buttons: U turned by 0, 90, 180, 270 degrees,
    // then Z the same way.
    const QList<ButtonWidget *> &wrapButtons() const { return m_wrapButtons; }
    ButtonWidget *onOffButton() const { return m_onOffButton; }
    ButtonWidget *liveViewButton() const { return m_liveViewButton; }
    ButtonWidget *sendBlackButton() const { return m_sendBlackButton; }
    ButtonWidget *helpButton() const { return m_helpButton; }
    // The wrap order in words, and while dragging what the drag binds.
    QLabel *wrapLabel() const { return m_wrapLabel; }

signals:
    // "Send black" pressed: the bound LEDs go black at once.
    void reset();
    // "Send black" held down (on) or let go (off): while it is down the
    // sensor's bound LEDs stay black, whatever the picture does.
    void holdBlack(bool on);

private:
    QWidget *buildHeader(const QString &caption);
    QWidget *buildToolBar();
    ButtonWidget *toolButton(const QString &text, bool checkable, const QImage &image = QImage());
    QList<QWidget *> buildWrapButtons();
    void collapse(bool collapsed);

    WorkContext *m_context;
    int m_sensorId;
    PixelMatrix *m_matrix = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_helpText = nullptr;
    QWidget *m_toolBar = nullptr;
    ButtonWidget *m_collapseButton = nullptr;
    PopupButtonWidget *m_orderButton = nullptr;
    QList<ButtonWidget *> m_wrapButtons;
    ButtonWidget *m_onOffButton = nullptr;
    ButtonWidget *m_liveViewButton = nullptr;
    ButtonWidget *m_sendBlackButton = nullptr;
    ButtonWidget *m_helpButton = nullptr;
    QLabel *m_wrapLabel = nullptr;
};
