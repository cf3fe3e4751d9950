#pragma once

#include "pixMapDevices/pixelmappingelement.h"

#include <QHash>
#include <QMutex>
#include <QRgb>
#include <QSize>
#include <QVector>
#include <QtGui/qopengl.h>

#include <memory>

class AutomapScreen;
class PixelMappingView;
class QOpenGLFramebufferObject;
class Sensor;
class WorkContext;

// What the pixel mapping keeps for one sensor: its bindings to device
// elements, the colours last sampled at its pixels, and the GPU resources
// of its sampling pass. The pixel-mapping form owns the records.
//
// Sampling runs on the GUI thread; the pixel sender reads the colours and
// the bindings on its own thread. The record's mutex guards both, and it is
// the last lock of every order: held only to copy or change them, never
// across a call into a controller, a widget or a signal. The sender copies
// bindings and colours (shared, not deep copies) and sends from the copies.
class PixelMapping
{
public:
    // Sensor pixels per row of the node texture and of the result.
    static constexpr int RowLength = 8192;

    PixelMapping(int sensorId, bool cameraMapped);
    // Frees the GPU resources in the context current on the calling thread,
    // which must share the canvas context's objects.
    ~PixelMapping();

    PixelMapping(const PixelMapping &) = delete;
    PixelMapping &operator=(const PixelMapping &) = delete;

    // The shared sampling program (made once for all records) and this
    // record's node texture, in the context current now. False when no
    // context is current or the program is not usable; the first sample
    // pass then tries again.
    bool initGLresources();

    // The frame's pass for this record: looks the sensor up by id (nothing
    // at all when it is gone), samples it, then hands the colours to the
    // sensor's editor. The context of frame must be current.
    void sampleLocked(WorkContext *context, QOpenGLFramebufferObject *frame);

    // One pass of the pixel sender over this record's bindings.
    void sendBindings();

    // The bindings, copied under the mutex.
    QHash<uint, PixelMappingElement> bindings() const;
    int bindingCount() const;
    bool hasBinding(uint key) const;
    PixelMappingElement binding(uint key) const;
    // Stores the element under its hash key, replacing an equal key.
    void storeBinding(const PixelMappingElement &element);
    void removeBinding(uint key);
    // Removes every binding of the controller; returns how many went.
    int removeBindingsOf(const PixelDeviceController *controller);
    void replaceBindings(const QHash<uint, PixelMappingElement> &bindings);
    // The bindings whose pixels contain the sensor pixel, in table order.
    QList<PixelMappingElement> elementsAt(int sensorPixel) const;

    // The colours of the last pass, copied under the mutex; empty after a
    // pass that could not run.
    QVector<QRgb> colours() const;
    // No colours until the next pass (its sensor went): the sender sends
    // nothing of the record meanwhile.
    void clearColours();
    // While held black the sender hands the bound LEDs black in place of
    // the sampled colours.
    void setHeldBlack(bool on);
    bool isHeldBlack() const;

    // Size of the last pass's result (W x R), empty before the first.
    QSize resultSize() const { return m_resultSize; }
    GLuint nodeTexture() const { return m_nodeTexture; }

    const int sensorId;
    const bool cameraMapped;
    // The sensor's editor, a widget of the form (not owned).
    PixelMappingView *view = nullptr;
    AutomapScreen *automapScreen = nullptr;

private:
    // false when the pass could not run.
    bool sample(Sensor *sensor, QOpenGLFramebufferObject *frame);
    bool canSample(const Sensor *sensor, QOpenGLFramebufferObject *frame, int width, int rows);
    bool ensureNodeTexture();
    void fillNodes(const Sensor *sensor, int width, int rows);
    bool ensureResult(int width, int rows);
    void drawPass(const Sensor *sensor, QOpenGLFramebufferObject *frame, int width, int rows);
    void failPass(const QString &why);
    void handColoursToEditor();

    mutable QMutex m_mutex;
    QHash<uint, PixelMappingElement> m_bindings;
    QVector<QRgb> m_colours;
    bool m_heldBlack = false;
    std::unique_ptr<QOpenGLFramebufferObject> m_result;
    GLuint m_nodeTexture = 0;
    QSize m_resultSize;
    QVector<float> m_nodes;
    QVector<QRgb> m_readBack;
    bool m_failureLogged = false;
};
