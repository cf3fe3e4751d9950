#pragma once

#include "primitives/maskrenderrecord.h"

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QObject>
#include <QSize>
#include <QSizeF>
#include <QTransform>

class BaseRender;
class MapPrimitive;
class Parameter;
class WorkContext;

// A bitmap mask of a slice or a group: a picture whose per-pixel value
// becomes an alpha factor. The base holds what every kind shares: the
// placement of the picture over the project's target (anchor, move, scale,
// rotation, aspect), the curve from pixel value to alpha, the inversion
// switch, the side it acts on, its saved block and the render record the
// renderers draw from. Subclasses supply the picture (texture, pixel bytes,
// size) and apply "Invert" to it.
//
// The render record is kept ready between changes: every panel parameter,
// every change of the target size and every call of updateTransform()
// rebuilds it. The placement parameters have no reaction of their own, so
// whoever changes them calls updateTransform().
class MaskBase : public QObject
{
    Q_OBJECT

public:
    enum MaskType {
        ImageMaskType = 1,
        KinectMaskType = 2,
    };

    explicit MaskBase(WorkContext *context);
    ~MaskBase() override;

    MaskBase(const MaskBase &) = delete;
    MaskBase &operator=(const MaskBase &) = delete;

    // --- the virtual operations, in their fixed order ---
    // The picture's size; invalid (-1 x -1) here.
    virtual QSize maskSize() const;
    // Nothing calls it; -1 x -1 here.
    virtual QSizeF sizeF() const;
    virtual quint32 textureId() const;
    // The panel's parameters: "Offset", "Contrast", "Threshold", "Invert",
    // "Save aspect ratio".
    virtual QList<Parameter *> parameters();
    // Into the bound mask framebuffer, whose alpha the mask multiplies;
    // owner holds the mask, target is the slice being drawn. Nothing here.
    virtual void draw(BaseRender *renderer, MapPrimitive *owner, MapPrimitive *target);
    // The base block; a subclass writes its own data after it.
    virtual void save(QDataStream &stream);
    // Reads the base block of a file of the given format version.
    virtual void load(QDataStream &stream, quint32 version);
    virtual void updateTransform();
    // The pixel bytes the agent output sends along with the record.
    virtual QByteArray maskData() const;
    // Whether the content changed since the last call; always here.
    virtual bool takeChanged();
    virtual uint contentKey() const;
    // The record, `size` bytes long; a subclass with more fields returns a
    // longer record that starts with these 108 bytes.
    virtual const MaskRenderRecord *renderRecord() const;

    // The placement of the unit square in normalised output coordinates
    // for a target of that many pixels.
    QTransform transform(int targetWidth, int targetHeight) const;
    // The same for the project's target size.
    QTransform transform() const;
    // Sets "scaleX" and "scaleY" and rebuilds the record.
    void setScale(double sx, double sy);
    void setScale(double s);

    WorkContext *context() const { return m_context; }

    // Whether the mask has content to draw; kept by the Kinect kind.
    bool active = true;
    // The mask acts on the slice's input side (its source picture).
    bool inputSide = false;
    int maskType = 0;
    // The picture is stretched over the whole target, ignoring its aspect.
    bool fillTarget = false;
    MaskRenderRecord record;

    // Placement, in unit-square units, factors and degrees; not shown.
    Parameter *const anchorX;
    Parameter *const anchorY;
    Parameter *const moveX;
    Parameter *const moveY;
    Parameter *const scaleX;
    Parameter *const scaleY;
    Parameter *const rotate;
    // Shown in the panel; each change rebuilds the record and says changed().
    Parameter *const invert;
    Parameter *const saveAspectRatio;
    Parameter *const offset;
    Parameter *const contrast;
    Parameter *const threshold;

signals:
    void changed();

public slots:
    void projectSizeChanged();

protected:
    // The block's values in their saved order after the three flags.
    QList<Parameter *> savedParameters() const;
    // The base block's payload for the present values.
    QByteArray basePayload() const;
    // Reads the three flags and the ten values from a base block payload.
    void readBasePayload(const QByteArray &payload, quint32 version);

private:
    Parameter *panelParameter(const QString &name, const QVariant &value);

    WorkContext *m_context;
};
