#pragma once

#include "primitives/maskbase.h"

#include <QByteArray>

// A depth-camera mask read from a project while this editor has no depth
// camera support: it keeps the mask's placement and values (the shared mask
// block, which the image mask tool may still move and scale) and the mask's
// own block as the bytes it was read from, and writes both back, so that a
// project passes through this editor without losing its depth masks. It
// never draws: there is no sensor to draw from.
class StoredKinectMask : public MaskBase
{
    Q_OBJECT

public:
    explicit StoredKinectMask(WorkContext *context);

    // The sensor's depth map size.
    QSize maskSize() const override;
    QSizeF sizeF() const override;
    // Nothing to edit without the sensor.
    QList<Parameter *> parameters() override;
    // The shared block (as read, when nothing in it changed since), then
    // the mask's own block unchanged.
    void save(QDataStream &stream) override;
    void load(QDataStream &stream, quint32 version) override;

    const QByteArray &ownBlock() const { return m_ownBlock; }

private:
    // The shared block's payload as read, and as this editor writes the
    // same values: while the values still write that way, the bytes read go
    // back out, fields of later layouts included.
    QByteArray m_readBase;
    QByteArray m_readBaseRewritten;
    bool m_baseRead = false;
    QByteArray m_ownBlock;
};
