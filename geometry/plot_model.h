#pragma once
#include <cstddef>
#include <cstdint>

#include "geometry/plot_node.h"
#include "graphics/geometry/array.h"
#include "graphics/geometry/geometry.h"
#include "graphics/geometry/node.h"
#include "math/box.h"
#include "runtime/api.h"
#include "runtime/vector.h"

class KxOglGeomRef;
class KxOglGraphicsContext;
class KxPlAppearance;
class KxPlRenderer;

// What a representation's drawing data amount to: the 5-bit kind mask in the low bits, the 3D box
// (minimum xyz, maximum xyz) and the triangle count. Starts as nothing: no bits, the empty box.
struct KxOglRenderValues {
    int32_t bits = 0;
    float box[6] = {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    int32_t count = 0;
};

// A 2D affine map of a sheet element: m11, m12, m21, m22, then dx, dy; (x, y) maps to
// (m11 x + m21 y + dx, m12 x + m22 y + dy), the layout of KxLAffine2f.
class KX_API KxPlTransform : public KxOglNode {
public:
    static int32_t GetClassType() { return s_type; }

    KxPlTransform();  // the identity
    explicit KxPlTransform(const KxLAffine2f& matrix);

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;  // the six reals, exactly
    size_t GetSize() const override { return sizeof(KxPlTransform); }
    void Write(KxUWriteStream* stream) override;  // the linear four, then the translation two
    void Read(KxUReadStream* stream) override;

    void SetMatrix(const KxLAffine2f* matrix);
    const KxLAffine2f& GetMatrix() const { return m_matrix; }

    static int32_t s_type;

private:
    KxLAffine2f m_matrix;
};

// The drawable content of a 2D core shape, as graphics geometry, seen through a counted
// appearance. The kinds of content (figures, text) give their own 2D bounds. Drawing, measuring
// and picking are the owned renderer's, which a render cache manager attaches and keeps current;
// without one a representation draws, emits and picks nothing and measures as the empty box.
//
// Component "KxPlGeomRef": the graphics geometry types, the representation types, the path
// figures with their segments and the text lines.
class KX_API KxPlCoreShapeRepresentation : public KxOglGeometry {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    ~KxPlCoreShapeRepresentation() override;  // the appearance released, the renderer deleted
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxPlCoreShapeRepresentation); }
    // The appearance; a node of another kind gives 24 and none.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    // The identity, or the viewport style's matrix when the appearance has one.
    void GetMatrix(KxLMatrix3f* matrix) override;
    // The renderer's data, and a geometry fill brush's cache, are dropped.
    void ReleaseCaches() override;
    uint32_t GetAttributeFlags() override { return 0; }
    void EmitPrimitives(KxOglSimplePrimitives* sink) override;
    void GetBoundingBox(float box[6]) override;
    uint32_t GetPrimitiveCount() override;
    void Render(KxOglContext* context) override;
    void RenderOnDevice(KxOglOGSDevice* device) override;
    void PickFrustum(KxOglPickFrustumContext* context) override;
    uint32_t GetPrimitiveBits() override;
    bool IsDrawingShape() override { return true; }

    virtual void GetBounds2D(KxLBox2f* box) = 0;
    virtual int32_t IsText() const = 0;

    // Whether the renderer's data hold for context (null: any) under the installed manager. Stale
    // data are released; a renderer of the manager's first generation takes the manager's stamp.
    bool IsRendererCurrent(KxOglGraphicsContext* context);
    // With a current renderer its bits, box and count (true); else the manager's answer; false,
    // stats as the caller set them, without a manager.
    bool GetRenderStats(KxOglRenderValues* stats);
    // The render steps of Render and RenderOnDevice.
    void RenderInto(KxOglGraphicsContext* context);
    // The renderer's pick, or the emitted primitives' when it leaves the pick; false when neither
    // a current renderer nor the manager draws this representation.
    bool Pick(KxOglPickFrustumContext* context);

    void SetAppearance(KxPlAppearance* appearance);  // counted
    KxPlAppearance* GetAppearance() const { return m_appearance; }
    void SetRenderer(KxPlRenderer* renderer);  // owned; the old one deleted
    KxPlRenderer* GetRenderer() const { return m_renderer; }

    static int32_t s_type;

private:
    // The renderer is current, or the manager draws this representation.
    bool IsDrawn();
    // The manager's statistics, or the caller's start values.
    KxOglRenderValues GetStatsOrEmpty();

    KxPlAppearance* m_appearance = nullptr;
    KxPlRenderer* m_renderer = nullptr;
};

// One placed element of a sheet: a flag (the plot builder reads it as transparent), a height step
// kept in memory only, an optional counted 2D transform and a counted reference to its
// representation. Two shapes are equal only as the same object.
//
// Component "KxPlCoreShape": the shape and transform types, the appearances with their styles and
// brushes, the representations and the path-figure representation type.
class KX_API KxPlCoreShape : public KxOglNode {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    KxPlCoreShape() = default;
    ~KxPlCoreShape() override;  // the transform and the reference released

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode*) const override { return false; }
    size_t GetSize() const override { return sizeof(KxPlCoreShape); }
    // The flag, the transform, then the referenced geometry (a null node without a reference).
    void Write(KxUWriteStream* stream) override;
    // A geometry read gets a new reference of its own; a node of another kind gives 24 and none.
    void Read(KxUReadStream* stream) override;

    void SetGeometry(KxOglGeomRef* reference);  // counted; the old one released
    void SetTransform(KxPlTransform* transform);
    void SetFlag(bool on) { m_flag = on ? 1 : 0; }
    bool GetFlag() const { return m_flag != 0; }
    KxOglGeomRef* GetGeometry() const { return m_geometry; }
    KxPlTransform* GetTransform() const { return m_transform; }
    // The x axis, y axis and origin the shape is placed by: its transform's, else the identity.
    void GetPlacement(KxLAffine2f* out) const;
    // Fills box from the representation (loaded when paged out), then maps it through the
    // transform; a geometry of another kind leaves box as it was.
    void GetBounds2D(KxLBox2f* box);

    int32_t heightStep = 1;  // set by the creator; never stored

    static int32_t s_type;

private:
    uint8_t m_flag = 0;
    KxPlTransform* m_transform = nullptr;
    KxOglGeomRef* m_geometry = nullptr;
};

// A 2D drawing used as a source: a real, 2D points (two floats each), counted core shapes, and an
// order key of its own that is never stored. Equal resources have equal point arrays.
class KX_API KxPlResource : public KxOglNode {
public:
    static int32_t GetClassType() { return s_type; }

    KxPlResource() = default;
    ~KxPlResource() override { ReleaseShapes(); }

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlResource); }
    // The real, the points, a count and the shapes. Reading stops at the first stream error; a
    // negative count gives 16 and null shapes are dropped.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    void AddShape(KxPlCoreShape* shape);  // counted
    // Every shape released, the list emptied.
    void ReleaseShapes();
    const KxUPtrVector<KxPlCoreShape>& GetShapes() const { return m_shapes; }

    double realValue = 0.0;
    KxOglArray points;  // KxOglElement::kFloat2
    uint32_t orderKey = 0;

    static int32_t s_type;

private:
    KxUPtrVector<KxPlCoreShape> m_shapes;
};

// The drawing side of a build of a sheet's shapes: the installed render cache manager's begin and
// end. With none installed a build always goes on.
class KX_API KxPlDrawingProvider {
public:
    static bool Begin(const KxLBox2f* extent, int32_t mode);
    static void End();
};

// The sheet's paper: a flag, an ARGB colour word, a word, width and height, four further reals and
// an optional 3x3 matrix (its upper-left 2x2 block and third row the paper's 2D placement). Only
// width, height and the matrix are interpreted, by the background; two papers are equal when every
// stored value is.
//
// Component "KxPlPaperStyle": its type.
class KX_API KxPlPaperStyle : public KxOglNode {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    KxPlPaperStyle() = default;  // flag on, opaque white, word 1, 8.5 by 11, no matrix
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlPaperStyle); }
    // Flag, colour bytes from the lowest up, word, the six reals, then the optional matrix.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    bool flag = true;
    KxPlColor colour{0xFFFFFFFFu};
    uint32_t word = 1;
    double width = 8.5;
    double height = 11.0;
    double extra[4] = {0, 0, 0, 0};
    KxPlMatrix matrix;

    static int32_t s_type;
};
