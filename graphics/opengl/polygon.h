#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "math/vector.h"
#include "runtime/api.h"

class GLUtesselator;

// A filled polygon being drawn: begun, given its vertices (in contours for the complex kind) with
// the attributes the flags name, and ended. One object is reused for polygon after polygon.
class KX_API KxOglPolygon {
public:
    enum Flags : int32_t { eNormals = 1, eColours = 2, eTexCoords = 4 };

    KxOglPolygon() = default;
    KxOglPolygon(const KxOglPolygon&) = delete;
    KxOglPolygon& operator=(const KxOglPolygon&) = delete;
    virtual ~KxOglPolygon() = default;

    // flags: normals, per-vertex colours and texture coordinates given. With textured set and no
    // texture coordinates given, each vertex gets its x and y before the offset.
    virtual void Begin(int32_t flags, bool textured) = 0;
    virtual void End() = 0;
    virtual void BeginContour() = 0;
    virtual void EndContour() = 0;
    virtual void Vertex(const KxLVec3f& point, const KxLVec3f& offset) = 0;  // at point + offset
    virtual void Normal(const KxLVec3f& direction) = 0;
    virtual void Colour(const KxLVec3f& rgb, double alpha) = 0;
    virtual void TexCoord(double u, double v) = 0;
};

// One vertex handed to the tessellator and back: given, or made where contours cross.
struct KxOglTessVertex {
    double position[3];
    double alpha;
    double colour[3];
    double normal[3];
    double texCoord[2];
};

// A polygon of any number of contours, possibly crossing, cut into simple primitives by the GLU
// tessellator (normal (0, 0, 1), winding rule GLU's default unless set). The output side receives
// the primitives while End runs. Vertex records come from a pool that is rewound at each Begin and
// never shrinks; the tessellator keeps pointers to them until End, so each record keeps its
// address as the pool grows. Tessellator errors go to Error; what was produced is still drawn.
class KX_API KxOglComplexPolygon : public KxOglPolygon {
public:
    KxOglComplexPolygon();
    ~KxOglComplexPolygon() override;

    void Begin(int32_t flags, bool textured) override;
    void End() override;
    void BeginContour() override;
    void EndContour() override;
    void Vertex(const KxLVec3f& point, const KxLVec3f& offset) override;
    void Normal(const KxLVec3f& direction) override;
    void Colour(const KxLVec3f& rgb, double alpha) override;
    void TexCoord(double u, double v) override;

    // GLU tessellator properties (GLU_TESS_WINDING_RULE and the like); an unknown one reads 0.
    virtual void SetProperty(int32_t property, double value);
    virtual double GetProperty(int32_t property);

    // The output side: each primitive's GL type, its vertices (with the attributes of the flags in
    // force), its end; tessellator error codes.
    virtual void BeginPrimitive(int32_t type) = 0;
    virtual void EmitVertex(const KxOglTessVertex& vertex) = 0;
    virtual void Error(int32_t code) = 0;
    virtual void EndPrimitive() = 0;

protected:
    bool generateTexCoords = false;
    // The attributes the next vertex takes.
    double alpha = 1.0;
    double colour[3] = {1.0, 1.0, 1.0};
    double normal[3] = {0.0, 0.0, 1.0};
    double texCoord[2] = {0.0, 0.0};
    int32_t flags = 0;  // those of Begin, plus eTexCoords while texture coordinates are generated

private:
    friend struct KxOglTessCallbacks;

    KxOglTessVertex* TakeVertex();
    // A vertex where edges cross: the weighted sums of the attributes of the neighbours present.
    KxOglTessVertex* Combine(const double coords[3], KxOglTessVertex* const neighbours[4],
                             const float weights[4]);

    GLUtesselator* m_tess;
    std::vector<std::unique_ptr<KxOglTessVertex>> m_pool;
    size_t m_nextFree = 0;
};

// The complex polygon's output drawn in immediate mode: one glBegin/glEnd per primitive.
class KX_API KxOglOpenGLComplexPolygon : public KxOglComplexPolygon {
public:
    void BeginPrimitive(int32_t type) override;
    void EmitVertex(const KxOglTessVertex& vertex) override;
    void Error(int32_t code) override;  // ignored
    void EndPrimitive() override;
};

// A convex polygon streamed straight into one GL_POLYGON; contours are ignored, so two contours
// draw as one polygon.
class KX_API KxOglOpenGLConvexPolygon : public KxOglPolygon {
public:
    void Begin(int32_t flags, bool textured) override;
    void End() override;
    void BeginContour() override;
    void EndContour() override;
    void Vertex(const KxLVec3f& point, const KxLVec3f& offset) override;
    void Normal(const KxLVec3f& direction) override;
    void Colour(const KxLVec3f& rgb, double alpha) override;
    void TexCoord(double u, double v) override;

    bool generateTexCoords = false;
};
