#pragma once

#include "primitives/areablendrecord.h"
#include "primitives/arearenderdescriptor.h"
#include "primitives/mapprimitive.h"
#include "primitives/maskmeshrecord.h"
#include "primitives/vectorfigure.h"

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QPolygonF>
#include <QSize>

#include <array>

class AreaSource;
class Parameter;
class PerspectiveCorrector;
class SelectorParameter;
class WorkContext;

// A slice: a three- or four-corner region of a media source (the input
// contour) placed in the output frame (the output contour), drawn through its
// processor-shaped mesh with its own colour correction. It always shows a
// source: the one bound to it, or the factory's default source.
//
// The slice keeps two fixed records current for the renderers: the render
// descriptor (mesh buffers, source texture, colour values, opacity) and the
// blend record (edge-blend ramp settings). Colour and blend parameters write
// them at once; updateGeometry() refreshes the source fields before each draw.
class Area : public MapPrimitive
{
    Q_OBJECT

public:
    // A new slice of 3 or 4 corners on the default source.
    Area(WorkContext *context, int corners);
    // A copy with its own perspective corrector, on the same source, with the
    // same colour values and records; no mask buffers, no blend zones.
    Area(const Area &other);
    // A slice read from a slice record of the given format version.
    Area(WorkContext *context, QDataStream &stream, quint32 version);
    ~Area() override;

    Area &operator=(const Area &) = delete;

    // --- MapPrimitive ---
    // Also makes every slice, perspective and corner parameter read-only.
    void setLocked(bool locked) override;
    // In input mode: false when the current primitive is a slice on another
    // source, so that only the slices of the shown picture appear.
    bool isShownForCurrent() const override;
    bool isShown() const override;
    void meshQualityChanged(bool silent) override;
    // Rebuilt on each call: the settings, the perspective parameters, the
    // mesh quality and the bound source's own parameters.
    QList<Parameter *> *parameters() override;
    bool updateGeometry() override;
    // Marks the slice dirty and asks the canvas and the icons to redraw.
    void refresh() override;
    // Final: kinds of slice add to the record through writeRecord(), which
    // both this and a save of all records call.
    void save(QDataStream &stream) final;
    void writeRecord(RecordWriter &out) override;
    void *renderState() override;

    // --- source ---
    // Null binds the default source. The slice holds one use of the source.
    void setSource(AreaSource *source);
    // Onto a bound playlist the source is appended; otherwise it is bound.
    void addSource(AreaSource *source);
    AreaSource *source() const { return m_source; }
    // How a load's report names the slice: by its name and id.
    QString reportName() const;
    bool isSourceFlipped() const;

    void setAutoPerspective(bool on);

    // --- render state ---
    void resetRenderState();
    // Writes the effective opacity: value times the global opacity, zero
    // while hidden, and for a playlist its fade and opacity as well.
    void applyOpacity(float value);
    // Takes texture, sizes, agent id and opacity from the bound source,
    // creating its GL resources in the canvas context when they are missing.
    void updateRenderState();

    // Position among the project's slices in draw order; -1 until numbered.
    int sliceIndex = -1;
    // The project's target size in pixels, set along with sliceIndex.
    QSize targetSize = QSize(0, 0);
    // Whether the last updateGeometry() rebuilt the geometry.
    bool geometryUpdated = false;
    // The slice's own corrector inside the chain (the chain owns it); null
    // when a read chain has none.
    PerspectiveCorrector *perspectiveCorrector = nullptr;

    // Vector masks in the slice's (u, v) space, output and input side.
    QList<VectorFigure> outFigures;
    QList<VectorFigure> inFigures;
    // Rebuilds the outlines below from the figures, in absolute coordinates.
    void updateMaskContours();
    // Uploads one side's mask vertices into *bufferId, creating the buffer
    // while it is 0.
    void updateMaskGLVertexBuffer(const char *data, int size, quint32 *bufferId);

    // Outlines of the vector mask figures, output and input side.
    QList<MeshData> outContours;
    QList<MeshData> inContours;
    // Edge-blend zones, filled by the edge blend processor during the chain
    // update; indexed by AreaBlendRecord::Zone.
    QPolygonF blendZones[4];
    // Tessellated mask meshes and their GL array buffers (0 = none).
    QByteArray outMaskVertices;
    QByteArray inMaskVertices;
    quint32 outMaskBuffer = 0;
    quint32 inMaskBuffer = 0;

    AreaRenderDescriptor renderDescriptor;
    MaskMeshRecord maskMeshRecord;
    AreaBlendRecord blendRecord;

    // Settings.
    Parameter *hideSlice = nullptr;
    SelectorParameter *meshQualityParameter = nullptr;
    Parameter *rectangleInputParameter = nullptr;

    // Colour and blend values, in their saved order but for the last two.
    // Two are named "Gamma": address them by member.
    Parameter *opacity = nullptr;
    Parameter *gamma = nullptr;
    Parameter *redGamma = nullptr;
    Parameter *greenGamma = nullptr;
    Parameter *blueGamma = nullptr;
    Parameter *saturation = nullptr;
    Parameter *contrast = nullptr;
    Parameter *bright = nullptr;
    Parameter *whiteLevel = nullptr;
    Parameter *blackLevel = nullptr;
    Parameter *blendGamma = nullptr;
    Parameter *blendCurvature = nullptr;
    Parameter *blendCenterOffset = nullptr;

    // The 13 colour and blend parameters in creation order.
    QList<Parameter *> colorParameters() const;
    using ColorParameterArray = std::array<Parameter *, 13>;
    // The same without a list to allocate, for the save of every slice.
    ColorParameterArray colorParameterArray() const
    {
        return {opacity,    gamma,      redGamma,   greenGamma, blueGamma,      saturation,       contrast,
                bright,     whiteLevel, blackLevel, blendGamma, blendCurvature, blendCenterOffset};
    }

    // What one colour or blend parameter (named by its member) offers, in
    // the units its editor shows: its range and its neutral value, the one
    // a new slice starts with. False for a member that is none of them.
    struct ColorRange
    {
        double minimum = 0.0;
        double maximum = 1.0;
        double neutral = 0.0;
    };
    static bool colorRange(Parameter *Area::*member, ColorRange *range);

public slots:
    // The bound source withdrew: fall back on the default source.
    void removeSource();
    void invalidateSlot();

private:
    struct ColorSpec;
    // The colour and blend parameters as they are made, in creation order;
    // *count receives their number.
    static const ColorSpec *colorSpecs(int *count);

    void initMembers();
    void initAreaOld();
    void createSettingsParameters();
    void initColorsParameter();
    void createPerspectiveCorrector();
    void findPerspectiveCorrector();
    void bindDefaultSource();
    void updateBuffers();
    void deleteMaskBuffers();
    void restoreRecord(QDataStream &stream, quint32 version);
    void restoreCurrentLayout(QDataStream &stream, quint32 version);
    void readCurrentLayout(QDataStream &stream, quint32 version);
    void restoreOldLayout(QDataStream &stream, quint32 version);
    bool restoreFigures(QDataStream &stream, quint32 version, qint32 outCount, qint32 inCount);
    void bindSourceById(quint32 id);
    // Logs, and notes in the load's report, a stored source that is not there.
    void tellMissingSource(quint32 id);
    quint32 savedSourceId();
    QList<Parameter *> ownParameters() const;

    AreaSource *m_source = nullptr;
    QList<Parameter *> m_parameters;
};
