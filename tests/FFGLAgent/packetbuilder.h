/*
 * Builds render-data packets in memory: a header, then each area's record followed by its mask
 * records, then each blob as an index-and-length record followed by its bytes. Slices and masks
 * refer to data by blob index, so addBlob's return value links them to their bytes. bytes() fills
 * every count from the lists as they stand, so only the other fields need setting by hand. The
 * offsets and pokeField below then corrupt single fields of a finished packet.
 */
#pragma once

#include "external/renderdatapacket.h"
#include "primitives/maskrenderrecord.h"

#include <QByteArray>
#include <QRectF>
#include <QVector>

#include <cstring>

// Render-data packets made by hand, as the editor's agent output lays them
// out, for the plug-in's reader and renderer.
class PacketBuilder
{
public:
    // Copied by bytes(), which replaces its slice and blob counts; set other fields, such as
    // flags, here.
    RenderDataHeader header;
    struct Area
    {
        AreaRenderRecord record;
        QVector<QByteArray> masks;
    };
    // addSlice returns a reference into this vector, valid only until the next append.
    QVector<Area> areas;
    QVector<QByteArray> blobs;

    int addBlob(const QByteArray &bytes)
    {
        blobs.append(bytes);
        return blobs.size() - 1;
    }

    // A slice over rect (frame units, y up) showing the whole input frame,
    // with neutral colour controls.
    Area &addSlice(const QRectF &rect)
    {
        const float x0 = float(rect.left()), x1 = float(rect.right());
        const float y0 = float(rect.top()), y1 = float(rect.bottom());
        // Four vertices of x, y, u, v; rect (0, 0, 0.5, 1) gives (0,0), (0.5,0), (0,1) and
        // (0.5,1), with u and v covering the whole input. That is 64 vertex bytes.
        const float vertices[16] = {x0, y0, 0, 0, x1, y0, 1, 0, x0, y1, 0, 1, x1, y1, 1, 1};
        const quint32 indices[4] = {0, 1, 2, 3};
        Area area;
        AreaRenderRecord &r = area.record;
        r.geometryChanged = 1;
        AreaRenderDescriptor &d = r.descriptor;
        d.mesh.quality = 0;
        d.mesh.indexCount = 4;
        d.mesh.vertexBytes = int(sizeof vertices);
        d.mesh.indexBuffer = quint32(addBlob(QByteArray(reinterpret_cast<const char *>(indices), sizeof indices)));
        d.mesh.vertexBuffer = quint32(addBlob(QByteArray(reinterpret_cast<const char *>(vertices), sizeof vertices)));
        d.opacity = 1.0f;
        d.gamma = 1.0f;
        d.redExponent = d.greenExponent = d.blueExponent = 1.0f;
        d.saturation = 1.0f;
        d.whiteLevel = 1.0f;
        d.fillColor = 0xff000000u;
        areas.append(area);
        return areas.last();
    }

    // An image mask of width x height RGBA pixels on one side.
    void addImageMask(Area &area, int width, int height, bool inputSide)
    {
        MaskRenderRecord mask;
        mask.pixelFormat = 1;
        mask.width = width;
        mask.height = height;
        mask.flags = inputSide ? MaskRenderRecord::FlagInputSide : 0;
        // The texture blob is width x height x 4 bytes of 0xff, e.g. 8 x 8 gives 256 bytes.
        mask.texture = quint32(addBlob(QByteArray(width * height * 4, char(0xff))));
        for (int i = 0; i < 4; ++i)
            mask.matrix[i * 5] = 1.0f;
        area.masks.append(QByteArray(reinterpret_cast<const char *>(&mask), sizeof mask));
        area.record.maskCount = area.masks.size();
    }

    QByteArray bytes() const
    {
        RenderDataHeader h = header;
        h.sliceCount = areas.size();
        h.blobCount = blobs.size();
        QByteArray out(reinterpret_cast<const char *>(&h), sizeof h);
        for (const Area &area : areas) {
            AreaRenderRecord r = area.record;
            // Recomputed here, so masks added without addImageMask still get a matching count.
            r.maskCount = area.masks.size();
            out.append(reinterpret_cast<const char *>(&r), sizeof r);
            for (const QByteArray &mask : area.masks)
                out.append(mask);
        }
        for (int i = 0; i < blobs.size(); ++i) {
            BlobRecord blob;
            blob.index = i;
            blob.length = blobs.at(i).size();
            out.append(reinterpret_cast<const char *>(&blob), sizeof blob);
            out.append(blobs.at(i));
        }
        return out;
    }
};

// Offsets inside a built packet, for tests that break one field.
namespace packetoffset {
constexpr int header = 0;
// The first area record starts right after the header; afterFirstArea is where its masks, the next
// area or the first blob record begin.
constexpr int firstArea = int(sizeof(RenderDataHeader));
constexpr int afterFirstArea = firstArea + int(sizeof(AreaRenderRecord));
} // namespace packetoffset

template <typename T>
void pokeField(QByteArray &bytes, int offset, T value)
{
    // The caller keeps offset + sizeof(T) within bytes; a qint32 at firstArea + 84 replaces four
    // bytes inside the first area record.
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}
