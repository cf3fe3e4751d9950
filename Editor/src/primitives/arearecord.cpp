// The slice part of a slice's record: the current layout (44-byte header,
// figures, colour values) and the layout of files up to
// FormatVersion::OldSliceLayout (168-byte header with the contours in it).

#include "primitives/area.h"

#include "primitives/formatversion.h"
#include "processors/parameter.h"
#include "processors/selectorparameter.h"
#include "sources/areasource.h"
#include "sources/sourcerecord.h"
#include "sources/sourcesfactory.h"
#include "utils/fixedrecord.h"
#include "utils/loadreport.h"
#include "utils/recordio.h"
#include "utils/recordwriter.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QSignalBlocker>

namespace {

// areaDataHeader2, the current slice header.
constexpr int HeaderSize = 44;
// Byte offsets inside the 44-byte current header. The writer stores the header size itself at
// offset 0, and each field takes 4 bytes.
constexpr int HeaderSliceIndex = 4;
constexpr int HeaderQuality = 8;
constexpr int HeaderFlags = 12;
constexpr int HeaderOutFigures = 16;
constexpr int HeaderInFigures = 20;
constexpr int HeaderMasks = 24;
constexpr int HeaderInMasks = 28;
constexpr int HeaderSource = 32;
constexpr int HeaderWidth = 36;
constexpr int HeaderHeight = 40;

// areaDataHeader, the slice header up to FormatVersion::OldSliceLayout.
constexpr int OldHeaderSize = 168;
// Byte offsets inside the 168-byte old header. Each corner is two 8-byte doubles, so four corners
// fill 64 bytes. The input corners span 16 to 80 and the output corners 80 to 144, and the counts
// start at 144.
constexpr int OldHeaderQuality = 8;
constexpr int OldHeaderFlags = 12;
constexpr int OldHeaderInput = 16;
constexpr int OldHeaderOutput = 80;
constexpr int OldHeaderOutFigures = 144;
constexpr int OldHeaderInFigures = 148;
constexpr int OldHeaderOutMasks = 152;
constexpr int OldHeaderInMasks = 156;
constexpr int OldHeaderSource = 160;

// FlagHidden is the one bit that both layouts share, and it is the only flag the current layout
// writes. The other three bits are read only from old headers.
constexpr qint32 FlagHidden = 4;
constexpr qint32 OldFlagLocked = 1;
constexpr qint32 OldFlagTriangle = 8;
constexpr qint32 OldFlagRectangleInput = 16;

// The colour values the old layout holds: "Opacity" to "Black level".
constexpr int OldColorValues = 10;

// A figure holds at least its point count and two values (type and null
// flag each).
constexpr qint64 MinFigureBytes = 4 + 5 + 5;

// The quality indexes tables of MeshQualityLevels entries. A negative or too-large value from a
// file is never passed to setMeshQuality.
bool validQuality(qint32 quality)
{
    return quality >= 0 && quality < MeshQualityLevels;
}

// The level indexes the segment table and the shared index buffers.
bool acceptQuality(QDataStream &stream, qint32 quality)
{
    // Unlike validQuality, this also fails the stream, so the caller stops reading after the slice
    // is set up.
    if (validQuality(quality))
        return true;
    RecordIO::refuse(stream, "Area::restore", QStringLiteral("mesh quality %1 out of range").arg(quality));
    return false;
}

// Reads count corners from consecutive pairs of doubles, x then y. For example, with offset 16,
// corner 2 comes from bytes 48 and 56.
void readCorners(const FixedRecord &header, int offset, int count, QPointF *corners)
{
    for (int i = 0; i < count; ++i)
        corners[i] = QPointF(header.float64(offset + 16 * i), header.float64(offset + 16 * i + 8));
}

} // namespace

void Area::save(QDataStream &stream)
{
    RecordWriter out(stream);
    writeRecord(out);
}

void Area::writeRecord(RecordWriter &out)
{
    // The shared primitive record precedes the slice header. restoreRecord relies on that part
    // having been read first.
    saveShared(out);

    FixedRecord header(HeaderSize);
    header.setInt32(0, HeaderSize);
    header.setInt32(HeaderSliceIndex, sliceIndex);
    header.setInt32(HeaderQuality, meshQuality());
    // Only the hidden state goes in the flags. The lock state travels in the primitive record.
    header.setInt32(HeaderFlags, hideSlice->toBool() ? FlagHidden : 0);
    header.setInt32(HeaderOutFigures, outFigures.size());
    header.setInt32(HeaderInFigures, inFigures.size());
    header.setInt32(HeaderMasks, masks.size());
    // Current files are newer than LastSliceMasks, so readers of this layout skip both mask
    // counts. They stay only to fill the fixed header.
    header.setInt32(HeaderInMasks, 0);
    // Zero means the default source or no source. On load, bindSourceById turns 0 back into the
    // default.
    header.setInt32(HeaderSource, qint32(savedSourceId()));
    header.setInt32(HeaderWidth, targetSize.width());
    header.setInt32(HeaderHeight, targetSize.height());
    header.write(out);

    // The order is all outer figures, then all inner figures, then the colour values.
    // restoreFigures splits the figures again using the two counts written above.
    for (const VectorFigure &figure : qAsConst(outFigures))
        figure.save(out);
    for (const VectorFigure &figure : qAsConst(inFigures))
        figure.save(out);
    const ColorParameterArray colours = colorParameterArray();
    prefetchObjects(colours);
    for (Parameter *parameter : colours)
        parameter->saveTo(out);
}

// Returns 0 when there is no factory, no source, or the source is the factory's default. This way
// the default is rebound on load instead of being looked up by id.
quint32 Area::savedSourceId()
{
    // A factory without a default source yet cannot have it bound here.
    const SourcesFactory *factory = context()->sources;
    if (!factory || !m_source || m_source == factory->defaultSource())
        return 0;
    return SourcesFactory::sourceId(m_source);
}

// An id of 0, an unknown id or a missing factory keeps the current source, or binds the default
// when there is none. Only a non-zero id that a non-trial factory cannot find is reported.
void Area::bindSourceById(quint32 id)
{
    SourcesFactory *factory = context()->sources;
    AreaSource *found = id != 0 && factory ? factory->findById(id) : nullptr;
    if (found)
        setSource(found);
    else if (!m_source)
        bindDefaultSource();
    // A trial read leaves the sources unread: it finds none of them.
    if (!found && id != 0 && factory && !factory->isTrial())
        tellMissingSource(id);
}

// Reports the missing source twice: a warning in the debug log and a note in LoadReport.
void Area::tellMissingSource(quint32 id)
{
    qWarning().noquote() << QStringLiteral("Area: slice %1 \"%2\" names the source %3, which is not among the "
                                           "sources; it shows no media")
                                .arg(this->id())
                                .arg(name)
                                .arg(id);
    LoadReport::note(tr("%1 names a media source (id %2) that the file does not hold; the slice shows no media.")
                         .arg(reportName())
                         .arg(id));
}

// Unnamed slices are named by their id alone in report texts.
QString Area::reportName() const
{
    return name.isEmpty() ? tr("A slice (id %1)").arg(id()) : tr("The slice \"%1\" (id %2)").arg(name).arg(id());
}

// Only the version chooses the layout. Versions up to and including OldSliceLayout use the
// 168-byte header, and later versions use the 44-byte header.
void Area::restoreRecord(QDataStream &stream, quint32 version)
{
    if (stream.status() != QDataStream::Ok) {
        // The primitive part failed: leave a complete slice for the caller to
        // delete, reading nothing more.
        initAreaOld();
        return;
    }
    if (version <= FormatVersion::OldSliceLayout)
        restoreOldLayout(stream, version);
    else
        restoreCurrentLayout(stream, version);
}

void Area::restoreCurrentLayout(QDataStream &stream, quint32 version)
{
    readCurrentLayout(stream, version);
    // The primitive record brought the lock flag; it takes hold of the
    // parameters only now that they exist and hold their stored values.
    setLocked(locked);
}

void Area::readCurrentLayout(QDataStream &stream, quint32 version)
{
    // Type and source are reset before anything is read, so even a failed read ends with a slice
    // whose source is set by bindSourceById.
    category = CategorySlice;
    objectType = ObjectArea;
    m_source = nullptr;

    FixedRecord header(HeaderSize);
    quint32 length = 0;
    // A header length other than 44 only warns. The fields are still read at their fixed offsets.
    const bool readable = header.read(stream, &length);
    if (readable && length != HeaderSize)
        qWarning() << "Area::restore - len != sizeof(areaDataHeader2)";
    targetSize = QSize(header.int32(HeaderWidth), header.int32(HeaderHeight));
    const qint32 quality = header.int32(HeaderQuality);
    // A bad quality is left unapplied here and refused further down. This happens only after the
    // parameters exist, so the slice stays complete.
    if (validQuality(quality))
        setMeshQuality(quality);

    // Blocks the slice's own signals while its parameters are created, given their values, and
    // while the source is bound.
    const QSignalBlocker quiet(this);
    createSettingsParameters();
    initColorsParameter();
    bindSourceById(quint32(header.int32(HeaderSource)));
    resetRenderState();
    // All setup above runs before the first early return, so every failure path leaves parameters
    // and a bound source behind.
    if (!readable || !acceptQuality(stream, quality))
        return;
    if (!restoreFigures(stream, version, header.int32(HeaderOutFigures), header.int32(HeaderInFigures)))
        return;
    // From PrimitiveMasks on, masks belong to the primitive record. Only versions up to
    // LastSliceMasks carry them here.
    if (version <= FormatVersion::LastSliceMasks)
        restoreLegacyMasks(stream, version, header.int32(HeaderMasks), header.int32(HeaderInMasks));
    if (stream.status() != QDataStream::Ok)
        return;

    // The mesh, the chain and the perspective corrector are set up only once the figures and any
    // masks have been read without error.
    meshQualityChanged(true);
    bindChain();
    resetRenderState();
    findPerspectiveCorrector();
    // The hidden bit is applied only when the colour values were read completely.
    if (restoreParameterValues(stream, version, colorParameters()))
        hideSlice->setValue(bool(header.int32(HeaderFlags) & FlagHidden));
}

void Area::restoreOldLayout(QDataStream &stream, quint32 version)
{
    FixedRecord header(OldHeaderSize);
    quint32 length = 0;
    const bool readable = header.read(stream, &length);
    if (readable && length != OldHeaderSize)
        qWarning() << "Area::restore - len != sizeof(areaDataHeader)";
    const qint32 quality = header.int32(OldHeaderQuality);
    // Unlike the current layout, the quality takes effect and the mesh is told before initAreaOld
    // runs.
    if (validQuality(quality)) {
        setMeshQuality(quality);
        meshQualityChanged(true);
    }
    initAreaOld();

    const qint32 flags = header.int32(OldHeaderFlags);
    // Flag bit 8 marks a triangle. Then 3 corners are read, from bytes 16, 32, 48 and 80, 96, 112;
    // otherwise 4 corners are read.
    const int corners = flags & OldFlagTriangle ? 3 : 4;
    QPointF points[4];
    readCorners(header, OldHeaderInput, corners, points);
    setInputPoints(points, corners);
    readCorners(header, OldHeaderOutput, corners, points);
    setOutputPoints(points, corners);

    {
        const QSignalBlocker quiet(this);
        createCornerParameters();
        if (!readable || !acceptQuality(stream, quality))
            return;
        // In old files the target size follows the header as a streamed QSize.
        stream >> targetSize;
        bindSourceById(quint32(header.int32(OldHeaderSource)));
        if (stream.status() != QDataStream::Ok
            || !restoreFigures(stream, version, header.int32(OldHeaderOutFigures), header.int32(OldHeaderInFigures)))
            return;
        restoreLegacyMasks(stream, version, header.int32(OldHeaderOutMasks), header.int32(OldHeaderInMasks));
        if (stream.status() != QDataStream::Ok)
            return;
        // Old files hold the chain inline. If the chain fails to read while the stream still reads
        // Ok, the stream is marked corrupt so the caller sees the failure.
        chain.clear();
        if (!chain.restoreData(stream, version)) {
            if (stream.status() == QDataStream::Ok)
                stream.setStatus(QDataStream::ReadCorruptData);
            return;
        }
        bindChain();
        findPerspectiveCorrector();
        // Old files hold only the first OldColorValues colour values, so the later parameters keep
        // the values set at creation.
        if (!restoreParameterValues(stream, version, colorParameters().mid(0, OldColorValues)))
            return;
    }
    // Locking makes the parameters read-only, so it comes last.
    hideSlice->setValue(bool(flags & FlagHidden));
    // These setValue calls come after the signal blocker has gone, so they notify as edits would.
    rectangleInputParameter->setValue(bool(flags & OldFlagRectangleInput));
    setLocked(flags & OldFlagLocked);
}

// Checks the summed count against the remaining data before clearing anything, at MinFigureBytes
// (14) per figure. For example, counts 3 and 2 need at least 70 bytes. The sum is taken as qint64
// so that two large counts cannot overflow, and a negative count is refused.
bool Area::restoreFigures(QDataStream &stream, quint32 version, qint32 outCount, qint32 inCount)
{
    if (outCount < 0 || inCount < 0 || !RecordIO::countFits(stream, qint64(outCount) + inCount, MinFigureBytes)) {
        RecordIO::refuse(stream, "Area::restore",
                         QStringLiteral("figure counts %1 and %2 do not fit the record").arg(outCount).arg(inCount));
        return false;
    }
    outFigures.clear();
    inFigures.clear();
    // The first outCount figures go to outFigures and the rest to inFigures. If a figure fails,
    // the lists stay partly filled.
    for (qint64 i = 0; i < qint64(outCount) + inCount; ++i) {
        VectorFigure figure;
        if (!figure.restore(stream, version))
            return false;
        (i < outCount ? outFigures : inFigures).append(figure);
    }
    return true;
}
