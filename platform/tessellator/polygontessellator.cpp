/*
 * Triangulates outlines in the xy plane with the GLU tessellator. triangulate() refuses any
 * non-finite point, registers callbacks that collect into a TessState passed as polygon data, and
 * feeds every contour of three or more points. It returns the emitted vertices, three per
 * triangle. GLU calls onVertex for each triangle corner and onCombine where edges cross, and the
 * vertices onCombine creates live in the same deque. On a GLU error or an incomplete triangle the
 * result is empty and *ok stays false.
 */
#include "tessellator/polygontessellator.h"

#include <QDebug>

#include <GL/glu.h>

#include <cmath>
#include <deque>

namespace {

// What the callbacks collect. Vertices live in a deque so that the pointers
// handed to GLU stay valid while new ones are added.
struct TessState
{
    std::deque<PolygonTessellator::Vertex> vertices;
    QVector<PolygonTessellator::Vertex> triangles;
    // The last error GLU reported; 0 until one is.
    GLenum error = 0;
};

void GLAPIENTRY onBegin(GLenum, void *)
{
    // With an edge-flag callback set, GLU only ever emits GL_TRIANGLES.
}

void GLAPIENTRY onEdgeFlag(GLboolean, void *)
{
}

// Called once per corner of each emitted triangle, with a pointer given to gluTessVertex or made
// by onCombine; consecutive triples form the triangles.
void GLAPIENTRY onVertex(void *vertex, void *data)
{
    auto *state = static_cast<TessState *>(data);
    state->triangles.append(*static_cast<const PolygonTessellator::Vertex *>(vertex));
}

// The new vertex at a crossing takes x and y from GLU and adds weight times z for each non-null
// neighbour; for example, weights 0.5 and 0.5 on z values 1 and 3 add 2.
void GLAPIENTRY onCombine(GLdouble coords[3], void *neighbours[4], GLfloat weights[4], void **out,
                          void *data)
{
    auto *state = static_cast<TessState *>(data);
    PolygonTessellator::Vertex v;
    v.x = coords[0];
    v.y = coords[1];
    for (int i = 0; i < 4; ++i) {
        if (neighbours[i])
            v.z += weights[i] * static_cast<const PolygonTessellator::Vertex *>(neighbours[i])->z;
    }
    state->vertices.push_back(v);
    *out = &state->vertices.back();
}

void GLAPIENTRY onError(GLenum error, void *data)
{
    static_cast<TessState *>(data)->error = error;
}

template <typename F>
_GLUfuncptr callback(F *function)
{
    // GLU takes every callback as void(*)(void) and calls it with the
    // signature that belongs to its "which".
    return reinterpret_cast<_GLUfuncptr>(function);
}

bool isFinite(const PolygonTessellator::Vertex &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

QVector<PolygonTessellator::Vertex> PolygonTessellator::triangulate(const QVector<Contour> &contours,
                                                                    WindingRule rule, bool *ok)
{
    // Every early return leaves *ok false; it is set true only at the end.
    if (ok)
        *ok = false;
    TessState state;
    for (const Contour &contour : contours) {
        for (const Vertex &v : contour) {
            if (!isFinite(v)) {
                qWarning() << "PolygonTessellator: a point is not finite; nothing tessellated";
                return {};
            }
        }
    }

    GLUtesselator *tess = gluNewTess();
    if (!tess) {
        qWarning() << "PolygonTessellator: GLU could not create a tessellator";
        return {};
    }
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, callback(onBegin));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, callback(onEdgeFlag));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, callback(onVertex));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, callback(onCombine));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, callback(onError));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE,
                    rule == OddWinding ? GLU_TESS_WINDING_ODD : GLU_TESS_WINDING_NONZERO);
    // All our outlines lie in the xy plane; saying so spares GLU the guess.
    gluTessNormal(tess, 0.0, 0.0, 1.0);

    gluTessBeginPolygon(tess, &state);
    for (const Contour &contour : contours) {
        // A contour of fewer than three points encloses nothing and is not fed to GLU.
        if (contour.size() < 3)
            continue;
        gluTessBeginContour(tess);
        for (const Vertex &v : contour) {
            // Each input point is copied into the deque so that the pointer GLU hands back to
            // onVertex refers to stable storage.
            state.vertices.push_back(v);
            Vertex *stored = &state.vertices.back();
            // GLU sees z as 0, matching the fixed normal; the point's real z travels in the stored
            // copy.
            GLdouble coords[3] = {v.x, v.y, 0.0};
            gluTessVertex(tess, coords, stored);
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);

    // A vertex count that is not a multiple of three cannot be read three per triangle, so it is
    // refused like a GLU error.
    if (state.error != 0 || state.triangles.size() % 3 != 0) {
        qWarning() << "PolygonTessellator: GLU reported error" << state.error;
        return {};
    }
    if (ok)
        *ok = true;
    return state.triangles;
}
