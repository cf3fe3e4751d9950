#pragma once

#include "primitives/meshbufferinfo.h"
#include "primitives/meshdata.h"
#include "primitives/meshgrid.h"
#include "processors/computer.h"

#include <QByteArray>
#include <QDataStream>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPolygonF>
#include <QRectF>
#include <QString>

class MaskBase;
class Parameter;
class RecordWriter;
class VectorFigure;
class WorkContext;

// The base of everything placed on the canvas: slices, groups, sensors and
// their Kinect kinds. Holds identity and draw order, the input contour (the
// region of the source picture) and the output contour (where it lands in the
// output frame), the corner parameters that edit them, the processor chain,
// the masks, group membership, the editing flags and the point grid with its
// vertex buffer.
//
// Contours are normalised, x right and y up, corners listed left top, right
// top, right bottom, left bottom. A group member stores its contours in its
// group's (u, v) space; inputPolygon() and outputPolygon() give them absolute.
class MapPrimitive : public QObject
{
    Q_OBJECT

public:
    enum Category {
        CategorySlice = 1,
        CategorySensor = 2,
        CategoryGroup = 4,
    };

    // The codes under which the project file stores each class; 5 is unused.
    enum ObjectType {
        ObjectArea = 1,
        ObjectMatrixSensor = 2,
        ObjectLineSensor = 3,
        ObjectAutoMapSensor = 4,
        ObjectGroup = 6,
        ObjectKinectGroup = 7,
        ObjectKinectSlice = 8,
    };

    // Bits of the saved flag word.
    enum EditFlag {
        FlagLocked = 0x1,
        FlagRectangleInput = 0x10,
        FlagInputEditable = 0x100,
        FlagOutputEditable = 0x200,
        FlagDeletable = 0x10000,
    };

    // Which sampled edge of the output contour an edges[] row holds.
    enum Edge {
        EdgeLeft = 0,   // P3 to P0
        EdgeRight = 1,  // P2 to P1
        EdgeTop = 2,    // P0 to P1
        EdgeBottom = 3, // P3 to P2
    };

    // corners: 3 for a triangle, 4 for slices, groups and the matrix and
    // auto-map sensors, 2 for the line sensor (which still has four-point
    // contours). The subclass sets category, objectType and name.
    MapPrimitive(WorkContext *context, int corners);
    // A copy with a new id: no masks, no icon, no grid or GL buffer; the
    // chain is cloned but bound only when the subclass calls bindChain().
    MapPrimitive(const MapPrimitive &other);
    // Reads the record save() writes, of the given format version. Records
    // up to FormatVersion::OldSliceLayout hold no primitive part: the
    // primitive takes a fresh id and the slice reader supplies the rest. A
    // damaged record fails the stream (status other than Ok); the caller
    // then deletes the object, which is complete enough to be destroyed.
    MapPrimitive(WorkContext *context, QDataStream &stream, quint32 version);
    ~MapPrimitive() override;

    MapPrimitive &operator=(const MapPrimitive &) = delete;

    // --- the virtual operations, in their fixed order ---
    virtual void setLocked(bool locked);
    virtual bool isVisible() const;
    virtual bool isShownForCurrent() const;
    virtual bool isShown() const;
    virtual QIcon icon() const;
    virtual void setIcon(const QIcon &icon);
    virtual bool iconChanged() const;
    virtual void setIconChanged(bool changed);
    // Call after changing the mesh quality: drops the vertex buffer and
    // invalidates; unless silent, announces the change.
    virtual void meshQualityChanged(bool silent);
    // The parameters view's list; null here.
    virtual QList<Parameter *> *parameters();
    // Rebuilds the grid when dirty; returns whether it was dirty.
    virtual bool updateGeometry();
    virtual void refresh();
    // Called on every primitive once a load, undo or redo has made them all.
    virtual void afterRestore();
    // Writes the primitive's record; subclasses write the shared part with
    // MapPrimitive::save (or saveShared, into a writer of their own) first,
    // then their own.
    virtual void save(QDataStream &stream) = 0;
    // The same record into a writer that the caller keeps across records;
    // kinds that write through the stream alone get it handed to save().
    virtual void writeRecord(RecordWriter &out);
    void saveShared(RecordWriter &out);
    // The record save() writes, as if the primitive belonged to no group:
    // its contours absolute, its group -1. For a copy taken without its group.
    void saveDetached(QDataStream &stream);
    // The render record the renderers copy: null here.
    virtual void *renderState();

    // --- identity ---
    int id() const { return m_id; }
    // A pasted copy takes a new id before it joins the document.
    void setId(int id) { m_id = id; }
    WorkContext *context() const { return m_context; }
    int cornerCount() const { return m_cornerCount; }
    void setCornerCount(int n);

    int meshQuality() const { return m_meshQuality; }
    // Levels outside 0..2 are clamped with a warning: the level indexes the
    // segment table and the shared index buffers.
    void setMeshQuality(int level);

    // --- contours ---
    QPolygonF inputPolygon() const;
    QPolygonF outputPolygon() const;
    // The input contour for true, the processed outline's points for false.
    QPolygonF inputOutline(bool input) const;
    // The contours as stored (group-relative for a member).
    const QPolygonF &storedInputPolygon() const { return m_inputPolygon; }
    const QPolygonF &storedOutputPolygon() const { return m_outputPolygon; }
    // Replace the stored contour; no parameter update, no invalidation.
    void setInputPolygon(const QPolygonF &polygon);
    void setOutputPolygon(const QPolygonF &polygon);

    void setInputCorners(const QPointF &lt, const QPointF &rt, const QPointF &rb, const QPointF &lb);
    void setOutputCorners(const QPointF &lt, const QPointF &rt, const QPointF &rb, const QPointF &lb);
    void setInputCornerValues(const QPolygonF &polygon);
    void setOutputCornerValues(const QPolygonF &polygon);
    void clampCorners(bool input);
    // Negative: the last corner moves to the front; else the first to the end.
    void rotateCorners(int direction);
    // Shows the corner parameters in pixels of a width x height frame.
    void setCornerRanges(int width, int height);
    void createCornerParameters();
    const QList<Parameter *> &inputCornerParameters() const { return m_inputCornerParameters; }
    const QList<Parameter *> &outputCornerParameters() const { return m_outputCornerParameters; }

    // --- coordinate maps ---
    QPointF fromAreaCoords(const QPointF &uv, const QPolygonF &contour) const;
    // Reads clockwise() to choose the roots.
    QPointF intoAreaCoords(const QPointF &point, const QPolygonF &contour) const;
    void updateOrientation(const QPolygonF &contour);
    // Carry a vector figure's path from the primitive's (u, v) space into
    // absolute coordinates and back, through the absolute input contour
    // (input true) or output contour.
    void pointsFromArea(VectorFigure &figure, bool input) const;
    void pointsIntoArea(VectorFigure &figure, bool input) const;
    bool clockwise() const { return m_clockwise; }

    // --- masks ---
    // The masks of one side, all kinds (type 0) or of one mask type.
    QList<MaskBase *> inputMasks(int type = 0) const;
    QList<MaskBase *> outputMasks(int type = 0) const;
    bool hasInputMasks() const;
    bool hasOutputMasks() const;

    // --- record parts ---
    // Reads count mask records (type, then the mask's own record). A count
    // the bytes left cannot hold fails the stream; a kind nobody knows is
    // passed over by its frame.
    void restoreMasks(QDataStream &stream, quint32 version, int count);
    // The image masks of slice records before FormatVersion::PrimitiveMasks:
    // the output-side ones, then the input-side ones.
    void restoreLegacyMasks(QDataStream &stream, quint32 version, int outputCount, int inputCount);
    // Replace a stored contour by count raw points and take count as the
    // corner count; for the oldest slice records.
    void setInputPoints(const QPointF *points, int count);
    void setOutputPoints(const QPointF *points, int count);
    // Maps points from this primitive's (u, v) space to absolute coordinates
    // through its absolute input (true) or output contour, in place.
    void contourFromArea(QVector<QPointF> &points, bool input) const;

    // --- groups ---
    int groupId() const { return m_groupId; }
    void setGroupId(int id) { m_groupId = id; }
    const QList<int> &childIds() const { return m_childIds; }
    void setChildIds(const QList<int> &ids) { m_childIds = ids; }
    MapPrimitive *parentGroup() const;
    QList<MapPrimitive *> childPrimitives() const;

    // --- chain and updates ---
    void bindChain();
    // Marks this primitive and, through a group, its members for a rebuild.
    void invalidate();

    // --- grid and buffers ---
    void buildEdges(const QPolygonF &contour);
    void buildGrid();
    void buildMesh(char *destination, bool flipV, bool extra);
    void updateMeshBuffers(MeshBufferInfo &info, bool flipV, bool extra);
    void updateGLVertexBuffer(const char *data, int size);
    int gridColumns() const { return m_gridColumns; }
    int gridRows() const { return m_gridRows; }

    // The shared strip index buffers, one per quality level. withGL uploads
    // them (and the vertex arrays later) into GL buffers.
    static void initMeshIndices(bool withGL);
    static void buildStripIndices(int level, int n);
    static const QByteArray &meshIndices(int level);
    static int meshIndexCount(int level);
    static quint32 meshIndexBuffer(int level);
    static bool indicesReady();
    static bool glInUse();

    int order = 0;
    bool geometryInvalid = false;
    bool dirty = true;
    bool rectangleInput = false;
    bool locked = false;
    bool deletable = true;
    bool inputEditable = true;
    bool outputEditable = true;
    QString name;
    // The processed output outline: a ring of 4n grid points from the left
    // top corner, clockwise on the default quad.
    MeshData outline;

    bool gridReady = false;
    QPointF edges[4][MeshGridSize];
    GridPoints grid;
    // The absolute input contour at the last rebuild, for the texture
    // coordinates; the edge blend processor may widen it.
    QPolygonF inputContour;

    // Owned.
    QList<MaskBase *> masks;
    Computer chain;
    int category = 0;
    int objectType = 0;

    // The vertex array of the last mesh update: position and texture
    // coordinates of each grid point, as the vertex buffer holds them. With
    // GL in use the array is let go once it is in the buffer, since the draw
    // reads the buffer; for a reader of the bytes (the agent link) they are
    // made again here, from the grid while it is the one uploaded, or read
    // back from the buffer when a rebuild has replaced the grid since.
    const QByteArray &vertexBytes();
    quint32 vertexBuffer = 0;
    // The bounds of the vertex positions last written to the mesh, in frame
    // units (0..1); a renderer clips passes that are read only under the mesh.
    QRectF meshBounds;
    // The bounds of its texture coordinates (before the source's texture
    // scale), where the input side is read.
    QRectF meshTextureBounds;

signals:
    void qualityChanged();

private:
    enum Side { InputSide, OutputSide };

    QPolygonF &storedPolygon(Side side) { return side == InputSide ? m_inputPolygon : m_outputPolygon; }
    const QPolygonF &storedPolygon(Side side) const
    {
        return side == InputSide ? m_inputPolygon : m_outputPolygon;
    }
    QList<Parameter *> &cornerParameters(Side side)
    {
        return side == InputSide ? m_inputCornerParameters : m_outputCornerParameters;
    }
    QPolygonF absolutePolygon(Side side) const;
    QList<Parameter *> makeCornerParameters(Side side);
    void onCornerChanged(Side side, int index, const QVariant &value);
    void setCorners(Side side, const QPointF &lt, const QPointF &rt, const QPointF &rb, const QPointF &lb);
    void setCornerValues(Side side, const QPolygonF &polygon);
    void deleteCornerParameters();
    void deleteVertexBuffer();
    // Null when a point is not finite: nothing can be clipped then.
    QRectF gridBounds(int n) const;
    void buildMesh(char *destination, int n, const QPolygonF &texture, bool flipV) const;
    QByteArray readVertexBuffer(int size);
    bool readPrimitiveRecord(QDataStream &stream, quint32 version);
    bool readMembersAndMasks(QDataStream &stream, quint32 version);
    void skipMaskRecord(QDataStream &stream, qint32 type);
    void deleteMasks();

    WorkContext *m_context;
    int m_id;
    int m_meshQuality = 1;
    int m_cornerCount;
    QPolygonF m_inputPolygon;
    QPolygonF m_outputPolygon;
    int m_gridColumns = 0;
    int m_gridRows = 0;
    mutable bool m_cycleReported = false;
    bool m_savingDetached = false;
    QIcon m_icon;
    bool m_iconChanged = false;
    QList<Parameter *> m_inputCornerParameters;
    QList<Parameter *> m_outputCornerParameters;
    bool m_clockwise = true;
    QList<int> m_childIds;
    int m_groupId = -1;

    // The last mesh update's array (empty once uploaded with GL) and what it
    // was made from, for vertexBytes().
    QByteArray m_vertexData;
    int m_meshSegments = 0;
    QPolygonF m_meshTexture;
    bool m_meshFlipV = false;
    // The grid is still the one the last mesh update was made from.
    bool m_meshCurrent = false;
};
