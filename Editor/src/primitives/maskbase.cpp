/*
 * Holds a mask's placement and panel settings as Parameter objects and turns them into a render
 * record that a drawer reads through renderRecord. Each panel edit, setScale call and project
 * target-size change reruns updateTransform, which recomputes the placement matrix and tone
 * values, so the record follows the settings. Saving writes the flags and saved settings into one
 * StoreBlock frame. Loading reads them back in the same order and keeps the current values of
 * whatever a short or unreadable block lacks. The size, texture, data and change hooks here
 * describe an unsized mask with no texture, for mask types to override.
 */
#include "primitives/maskbase.h"

#include "primitives/maskpainter.h"
#include "processors/parameter.h"
#include "project.h"
#include "utils/loadreport.h"
#include "utils/storeblock.h"
#include "utils/workcontext.h"

#include <QCoreApplication>
#include <QDebug>

#include <cmath>
#include <memory>

namespace {

Parameter *placementParameter(const QString &name, double value)
{
    // Placement values get no panel flag and no callback, so setting one alone leaves the render
    // record as it was.
    return new Parameter(name, Parameter::TYPE_DOUBLE, false, QVariant(value), nullptr);
}

} // namespace

MaskBase::MaskBase(WorkContext *context)
    : anchorX(placementParameter(QStringLiteral("anchorX"), 0.5))
    , anchorY(placementParameter(QStringLiteral("anchorY"), 0.5))
    , moveX(placementParameter(QStringLiteral("moveX"), 0.0))
    , moveY(placementParameter(QStringLiteral("moveY"), 0.0))
    , scaleX(placementParameter(QStringLiteral("scaleX"), 1.0))
    , scaleY(placementParameter(QStringLiteral("scaleY"), 1.0))
    , rotate(placementParameter(QStringLiteral("rotate"), 0.0))
    , invert(panelParameter(QStringLiteral("Invert"), QVariant(false)))
    , saveAspectRatio(panelParameter(QStringLiteral("Save aspect ratio"), QVariant(false)))
    , offset(panelParameter(QStringLiteral("Offset"), QVariant(0.5)))
    , contrast(panelParameter(QStringLiteral("Contrast"), QVariant(0.0)))
    , threshold(panelParameter(QStringLiteral("Threshold"), QVariant(0.0)))
    , m_context(context)
{
    rotate->setMaximum(360.0);
    offset->groupCaption = QStringLiteral("Mask properties");
    offset->groupStart = true;
    MaskPainter::install();
    if (m_context && m_context->project)
        connect(m_context->project, &Project::targetSizeChanged, this, &MaskBase::projectSizeChanged);
    // While the base constructor runs, these calls resolve to MaskBase's own versions, so the
    // first record has size -1 × -1, texture 0 and key 0.
    updateTransform();
}

MaskBase::~MaskBase()
{
    // The mask owns all twelve parameters it created, and each is deleted exactly once here.
    for (Parameter *parameter : {anchorX, anchorY, moveX, moveY, scaleX, scaleY, rotate, invert, saveAspectRatio,
                                 offset, contrast, threshold})
        delete parameter;
}

Parameter *MaskBase::panelParameter(const QString &name, const QVariant &value)
{
    // The type follows the default value: a bool default gives a boolean parameter, and any other
    // default gives a double.
    const int type = value.userType() == QMetaType::Bool ? Parameter::TYPE_BOOL : Parameter::TYPE_DOUBLE;
    // Each edit rebuilds the record before emitting changed, so a listener already reads the new
    // values.
    return new Parameter(name, type, true, value, [this](const QVariant &) {
        updateTransform();
        emit changed();
    });
}

QSize MaskBase::maskSize() const
{
    return QSize(-1, -1);
}

QSizeF MaskBase::sizeF() const
{
    return QSizeF(-1.0, -1.0);
}

quint32 MaskBase::textureId() const
{
    return 0;
}

QList<Parameter *> MaskBase::parameters()
{
    // Only the five panel settings are listed; the placement values change through setScale
    // instead.
    return {offset, contrast, threshold, invert, saveAspectRatio};
}

void MaskBase::draw(BaseRender *, MapPrimitive *, MapPrimitive *)
{
}

QList<Parameter *> MaskBase::savedParameters() const
{
    // The order is the stored layout. readBasePayload reads in this order, and a short block keeps
    // every value from the first missing one on, so new entries belong at the end. The anchors are
    // not stored and stay at 0.5 after loading.
    return {moveX, moveY, scaleX, scaleY, rotate, invert, saveAspectRatio, offset, contrast, threshold};
}

QByteArray MaskBase::basePayload() const
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    // The writer and readBasePayload fix the same stream version, so the bytes read back as they
    // were written.
    out.setVersion(QDataStream::Qt_5_3);
    out << fillTarget << active << inputSide;
    for (Parameter *parameter : savedParameters())
        parameter->save(out);
    return payload;
}

void MaskBase::save(QDataStream &stream)
{
    // The frame around the payload lets a reader pass over the whole record without knowing its
    // fields.
    StoreBlock block(&stream);
    const QByteArray payload = basePayload();
    block.writeRawData(payload.constData(), payload.size());
}

void MaskBase::load(QDataStream &stream, quint32 version)
{
    const std::unique_ptr<QByteArray> payload(StoreBlock::prepare(&stream, StoreBlock::DefaultId));
    if (stream.status() != QDataStream::Ok) {
        qWarning() << "MaskBase::load - the mask block cannot be read; the mask keeps its values";
        LoadReport::note(QCoreApplication::translate("MaskBase", "A mask could not be read; it keeps its values."));
        return;
    }
    readBasePayload(*payload, version);
}

void MaskBase::readBasePayload(const QByteArray &payload, quint32 version)
{
    // Fields past the ones read belong to later layouts and stay unread.
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_5_3);
    in >> fillTarget >> active >> inputSide;
    for (Parameter *parameter : savedParameters()) {
        // A short block (an older writer's) ends the values it has.
        if (in.status() != QDataStream::Ok) {
            qWarning() << "MaskBase::load - the mask block ends before" << parameter->name()
                       << "; the values from there on are kept";
            LoadReport::note(QCoreApplication::translate("MaskBase", "A mask's settings end early; the settings from "
                                                                     "\"%1\" on keep their values.")
                                 .arg(parameter->name()));
            return;
        }
        parameter->restore(in, version);
    }
}

QTransform MaskBase::transform() const
{
    const QSize target = m_context && m_context->project ? m_context->project->targetSize : Project::DefaultTargetSize;
    return transform(target.width(), target.height());
}

QTransform MaskBase::transform(int targetWidth, int targetHeight) const
{
    // e is the target's height over width, or 1 when a side is not positive; for example,
    // 1920×1080 gives 0.5625.
    const double e = targetWidth > 0 && targetHeight > 0 ? double(targetHeight) / targetWidth : 1.0;
    // A picture without a size (a file that never loaded) has no aspect of
    // its own: it takes the target's, so the placement stays a number.
    const QSize size = maskSize();
    const bool sized = size.width() > 0 && size.height() > 0;
    // A sized mask gives height over width. The base size of -1 × -1 also divides, giving 1, while
    // a zero or mixed-sign size falls back to e.
    const double d = sized || (size.width() < 0 && size.height() < 0) ? double(size.height()) / size.width() : e;

    double x1 = 1.0, x2 = 1.0, x3 = 1.0, g = 1.0;
    // Take a 2000×1000 mask on that target: d is 0.5, below e, so the vertical is stretched by 1/e
    // and the inner height is scaled by d, or by e when filling. A 1000×1000 mask (d 1) instead
    // scales width by e, with inner width 1/d = 1.
    if (d < e || std::isnan(d) || std::isnan(e)) {
        x1 = 1.0 / e;
        x3 = fillTarget ? e : d;
    } else if (d == e || fillTarget) {
        x2 = e;
        g = 1.0 / e;
    } else {
        x2 = e;
        g = 1.0 / d;
    }

    const double ax = anchorX->toDouble();
    const double ay = anchorY->toDouble();
    const double sx = scaleX->toDouble();
    const double sy = saveAspectRatio->toBool() ? sx : scaleY->toDouble();
    // QTransform applies the last call first. A point is shifted by minus the anchor, takes the
    // inner scale, turns, takes the outer scale, and then moves to anchor plus move, so the anchor
    // is the pivot.
    QTransform t;
    t.translate(moveX->toDouble() + ax, moveY->toDouble() + ay);
    t.scale(x2, x1);
    t.rotate(rotate->toDouble());
    t.scale(sx * g, x3 * sy);
    t.translate(-ax, -ay);
    return t;
}

void MaskBase::setScale(double sx, double sy)
{
    scaleX->setValue(sx);
    scaleY->setValue(sy);
    // The placement parameters have no callback, so the record is rebuilt here explicitly.
    updateTransform();
}

void MaskBase::setScale(double s)
{
    setScale(s, s);
}

void MaskBase::updateTransform()
{
    record.size = MaskRenderRecord::BaseSize;
    record.pixelFormat = 1;
    record.texture = textureId();

    const QTransform t = transform();
    // The 3×3 matrix grows to 4×4 with z passing through. QTransform's rows go in order, which is
    // the column-major layout of the matching column-vector matrix.
    const qreal m[16] = {t.m11(), t.m12(), 0, t.m13(), t.m21(), t.m22(), 0, t.m23(),
                         0,       0,       1, 0,       t.dx(),  t.dy(),  0, t.m33()};
    for (int i = 0; i < 16; ++i)
        record.matrix[i] = float(m[i]);

    record.contrast = float(contrast->toDouble());
    record.threshold = float(threshold->toDouble());
    // Offset's default of 0.5 gives a brightness of 0.
    record.bright = float(offset->toDouble() - 0.5);

    record.contentChanged = takeChanged() ? 1 : 0;
    record.contentKey = contentKey();
    const QSize size = maskSize();
    record.width = size.width();
    record.height = size.height();
    record.flags = inputSide ? MaskRenderRecord::FlagInputSide : 0;
}

QByteArray MaskBase::maskData() const
{
    return QByteArray();
}

bool MaskBase::takeChanged()
{
    // The base always reports a change, so every record rebuild marks the content as new.
    return true;
}

uint MaskBase::contentKey() const
{
    return 0;
}

const MaskRenderRecord *MaskBase::renderRecord() const
{
    return &record;
}

void MaskBase::projectSizeChanged()
{
    // The target size sets e in transform, so the matrix must be recomputed.
    updateTransform();
}
