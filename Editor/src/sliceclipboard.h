#pragma once

#include "canvasitem.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>

class Area;
class AreaSource;
class Canvas;
class MapPrimitive;
class QMimeData;
class WorkContext;

// Copy and paste of primitives, and of slices' vector masks, through the
// system clipboard. Any program can put bytes under these formats, so a
// paste reads them as outside input: everything is read and checked before
// the document changes, and a bad entry changes nothing.
class SliceClipboard
{
public:
    static const QString SliceFormat;
    static const QString MaskFormat;
    // The version both formats carry.
    static const qint32 RecordVersion;

    explicit SliceClipboard(WorkContext *context);

    // The slice format for the primitives (in draw order), with the
    // sources section; members of a copied group go with it, and a member
    // copied without its group goes as an ungrouped primitive. Empty when
    // there is nothing to copy.
    QByteArray sliceRecords(const QList<MapPrimitive *> &selection) const;
    // The mask format for the masks of the side whose every point is
    // selected; empty when there is none.
    QByteArray maskRecords(const QList<SelectedPoint> &points, bool inputSide) const;

    // Inserts copies with new ids (one undo point); their group and member
    // references are carried over to the copies, references beyond the
    // pasted set dropped. False, with the reason, when the bytes are refused.
    bool pasteSlices(const QByteArray &bytes, QString *error, QList<MapPrimitive *> *pasted = nullptr);
    // Appends the masks to the slice's side, each moved by shift (one undo
    // point). False, with the reason, when the bytes are refused.
    bool pasteMasks(const QByteArray &bytes, Area *slice, bool inputSide, const QPointF &shift, QString *error);

    // The editor's commands. Copy fills the clipboard from the canvas
    // selection (slices in edit mode 0, masks otherwise) and returns
    // whether it did. Paste takes what the clipboard holds; false, with the
    // reason, when it refused it (nothing there to paste is no refusal).
    bool copy(Canvas *canvas);
    bool paste(Canvas *canvas, QString *error);
    bool paste(const QMimeData *data, Canvas *canvas, QString *error);

    // Whether a pasted source may open its media at once: pictures, colours,
    // texture senders and local movie files. Sketches, streams and capture
    // devices wait for the user to start them.
    static bool loadsOnPaste(const AreaSource *source);

private:
    QList<MapPrimitive *> withMembers(const QList<MapPrimitive *> &selection) const;
    bool readSlices(QDataStream &stream, WorkContext *target, QList<MapPrimitive *> *read, QString *error) const;
    void renewIds(const QList<MapPrimitive *> &pasted) const;
    // Pasted members and sensors whose names the document already has get
    // names of their own, so that the list and the canvas tell them apart.
    void renameRepeats(const QList<MapPrimitive *> &pasted) const;

    WorkContext *m_context;
};
