#pragma once

#include "osc/osclistener.h"
#include "pixMapDevices/pixelmappingelement.h"

#include <QDataStream>
#include <QList>
#include <QObject>
#include <QRgb>
#include <QString>
#include <QVector>

class QWidget;
class WorkContext;

// A family of LED output devices as the pixel mapping sees it: the elements
// it offers, how sampled colours reach them, how one is made visible on the
// hardware, and its panel in the devices column. The devices panel owns
// the controllers.
//
// sendPixels and isReady run on the pixel sender's thread, everything else
// on the GUI thread (a camera scan also calls elements, fillElement,
// fillPixel, holdOutput, releaseOutput and setCorrectionEnabled from its
// own thread): implementations guard their device tables and pixel buffers
// with a lock of their own.
class PixelDeviceController : public QObject, public OSCListener
{
    Q_OBJECT

public:
    // Type codes, also the codes of the pixel-mapping block.
    enum Type { NoType = -1, PixelPusherType = 1, DMXType = 2 };

    explicit PixelDeviceController(WorkContext *context);
    ~PixelDeviceController() override;

    int type() const { return m_type; }
    WorkContext *workContext() const { return m_context; }

    // Writes the element's LEDs from a sensor's sampled colours: LED i takes
    // PixelMappingElement::ledColour(colours, i); LEDs beyond the element's
    // pixel list are not written. Nothing while output is held.
    virtual void sendPixels(const QVector<QRgb> &colours, const PixelMappingElement &element) = 0;
    // The controller's panel for the devices column.
    virtual QWidget *initUI() = 0;
    // Lights the whole element (sensorPixel -1) or only the LED that
    // sensorPixel feeds; every other LED keeps the picture, in every frame
    // that goes out meanwhile. It lasts 2000 ms, restarted by every new
    // highlight, or until endHighlight. Highlights add up until then.
    virtual void highlight(const PixelMappingElement &element, int sensorPixel) = 0;
    // The pointer left what it hovered: the LEDs a highlight lit show the
    // picture again at once (black where no binding writes them). Nothing
    // when no highlight lasts.
    virtual void endHighlight();
    // Every LED of the element to opaque black.
    virtual void blackElement(const PixelMappingElement &element) = 0;
    // No binding writes the element's LEDs from firstLed to the end of its
    // pixel list any more (a binding, a sensor or an element went): they
    // go black on the wire at once, as a removed device's do, and every
    // other LED keeps the picture. GUI thread, once no pass that may still
    // write the binding is under way. By default the whole element is
    // blacked when firstLed is 0.
    virtual void darkenUnbound(const PixelMappingElement &element, int firstLed);
    virtual void setCorrectionEnabled(bool enabled);
    virtual void fillElement(const PixelMappingElement &element, QRgb colour);
    // The LED at position (0 .. pixelCount - 1) to the colour, the others
    // black; a position outside the element lights nothing.
    virtual void fillPixel(const PixelMappingElement &element, int position, QRgb colour);
    virtual QString elementText(const PixelMappingElement &element);
    virtual QWidget *elementWidget(const PixelMappingElement &element);
    // Makes the element the panel's current one; the controller then emits
    // choicedDevice.
    virtual void selectElement(const PixelMappingElement &element);
    virtual bool hasElementDevice(const PixelMappingElement &element);
    // Every element the controller offers, with controller set and no pixels.
    virtual QList<PixelMappingElement> elements();
    virtual void holdOutput();
    virtual void releaseOutput();
    // The controller's own settings inside the pixel-mapping block. load
    // reads outside data: it bounds every count it takes.
    virtual void save(QDataStream &stream);
    virtual void load(QDataStream &stream, qint32 version);
    virtual void hideUI();
    // Around the sampling of one rendered frame, on the GUI thread.
    virtual void beginFrame();
    virtual void endFrame();
    // Whether sendPixels for the element may run now.
    virtual bool isReady(const PixelMappingElement &element);
    // Around one pass of the pixel sender over every record, on its thread:
    // the sendPixels between them belong to one picture, which goes out
    // whole at endPass (a universe never leaves with some of its fixtures
    // still unwritten).
    virtual void beginPass();
    virtual void endPass();
    // The output stops (switched off, or the project changes): every LED
    // the controller lit gets one black frame, and then nothing goes out
    // until the next send. GUI thread, with no pass under way.
    virtual void stopOutput();
    // A project comes in: nothing is sent until the rebuild after the load
    // reads its devices. By default the LEDs get their black frame now, as
    // at stopOutput; a controller that finds its interfaces again keeps
    // their last frame instead: what the new project no longer drives is
    // darkened once it is read (by the controller's own load, or through
    // darkenUnbound). GUI thread.
    virtual void suspendOutputForLoad();
    // Frames a second that really went out to the busiest device in the
    // last second ("FPS output"). GUI thread.
    virtual double outputRate() const;

    // removingElement for every element of elements(), in that order.
    void announceAllElementsRemoved();

signals:
    void choicedDevice(PixelMappingElement element);
    void removingElement(PixelMappingElement element);

protected:
    // Set by each implementation in its constructor.
    qint32 m_type = NoType;

private:
    WorkContext *m_context;
};
