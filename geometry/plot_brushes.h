#pragma once
#include <cstddef>
#include <cstdint>

#include "geometry/plot_node.h"
#include "graphics/geometry/array.h"
#include "runtime/vector.h"

class KxPlResource;

// How the inside of a figure, a text or a stroke is painted. Brushes are immutable once read;
// they only store, stream and compare their values (painting is a renderer's).
class KX_API KxPlBrush : public KxOglNode {
public:
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxPlBrush); }

    // 0 geometry, 1 image, 2 solid colour, 3 linear and 4 radial gradient, 5 hatch, 6 vertex colour.
    virtual int32_t GetKind() const = 0;
    // Whether what lies behind can show through.
    virtual bool IsTransparent() const = 0;
    bool IsSameKind(const KxOglNode* other) const { return other && other->GetType() == GetType(); }
    bool IsOtherKind(const KxOglNode* other) const { return !IsSameKind(other); }
    KxPlBrush* AsBrush() { return this; }

    static int32_t s_type;
};

// One colour everywhere; transparent when its alpha is below 255.
class KX_API KxPlSolidColorBrush : public KxPlBrush {
public:
    static int32_t GetClassType() { return s_type; }
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlSolidColorBrush); }
    void Write(KxUWriteStream* stream) override;  // the colour's four bytes
    void Read(KxUReadStream* stream) override;

    int32_t GetKind() const override { return 2; }
    bool IsTransparent() const override { return colour.GetChannel(3) < 255; }

    KxPlColor colour;

    static int32_t s_type;
};

// Paints with the per-point colours of the segments; no record of its own, never transparent.
class KX_API KxPlVertexColorBrush : public KxPlBrush {
public:
    static int32_t GetClassType() { return s_type; }
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode*) const override { return true; }
    size_t GetSize() const override { return sizeof(KxPlVertexColorBrush); }
    void Write(KxUWriteStream*) override {}
    void Read(KxUReadStream*) override {}

    int32_t GetKind() const override { return 6; }
    bool IsTransparent() const override { return false; }
    bool Equals(const KxOglNode* other) const { return IsEqualTo(other); }

    static int32_t s_type;
};

// The colour stops of a gradient: optional (absent until a record lists one) pairs of an offset
// and a colour.
class KX_API KxPlGradientStops {
public:
    void Add(double offset, KxPlColor colour);  // makes the list present
    void Clear();
    bool IsPresent() const { return m_present; }
    int32_t GetLength() const { return offsets.GetLength(); }
    // Both absent, or the same length with equal offsets and colour words.
    bool IsEqual(const KxPlGradientStops& other) const;
    // A uint32 count, then the pairs; reading stops at the first stream error.
    void Write(KxUWriteStream* stream) const;
    void Read(KxUReadStream* stream);

    KxUDoubleVector offsets;
    KxUIntVector colours;  // ARGB words

private:
    bool m_present = false;
};

// A colour gradient over the stops: Reals placement values (two points for the linear one, six
// for the radial one), an optional matrix, an opacity and a word. Transparent when the opacity is
// below 1 (a NaN opacity is not).
template <int32_t Kind, int32_t Reals>
class KX_API KxPlGradientBrush : public KxPlBrush {
public:
    static int32_t GetClassType() { return s_type; }
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlGradientBrush); }
    // Matrix, opacity, the reals, the stops, then the word.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    int32_t GetKind() const override { return Kind; }
    bool IsTransparent() const override { return opacity < 1.0; }

    KxPlMatrix matrix;
    double opacity = 1.0;
    double reals[Reals] = {};
    KxPlGradientStops stops;
    uint32_t word = 2;

    static inline int32_t s_type = 0;
};

extern template class KxPlGradientBrush<3, 4>;
extern template class KxPlGradientBrush<4, 6>;
using KxPlLinearGradientBrush = KxPlGradientBrush<3, 4>;
using KxPlRadialGradientBrush = KxPlGradientBrush<4, 6>;

// One line pattern of a hatch: five reals and an array of floats; equal patterns have equal arrays.
class KX_API KxPlHatchPattern : public KxOglNode {
public:
    static int32_t GetClassType() { return s_type; }
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlHatchPattern); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    double reals[5] = {};
    KxOglArray values;  // KxOglElement::kFloat

    static int32_t s_type;
};

// Component "KxPlHatchBrush": the hatch pattern type. A hatch of patterns, two reals and a list of
// reals; never transparent. Pattern entries of another type are null (status 24).
class KX_API KxPlHatchBrush : public KxPlBrush {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }
    int32_t GetType() const override { return s_type; }
    // The two reals and the patterns pairwise; the list of reals takes no part.
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlHatchBrush); }
    // The two reals, uint32 counted patterns, uint32 counted reals.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    int32_t GetKind() const override { return 5; }
    bool IsTransparent() const override { return false; }

    double reals[2] = {};
    KxPlNodeList patterns;
    KxUDoubleVector values;

    static int32_t s_type;
};

// What a renderer keeps for a geometry brush; deleted by the brush.
class KX_API KxPlBrushCache {
public:
    virtual ~KxPlBrushCache() = default;
};

// Component "KxPlGeometryBrush": its type and the resource type. A drawing (a resource of core
// shapes) used as a fill, with an optional matrix, an opacity, four points, a word and a real.
// The drawing and the renderer's cache take no part in its value.
class KX_API KxPlGeometryBrush : public KxPlBrush {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    KxPlGeometryBrush() = default;
    ~KxPlGeometryBrush() override;  // the drawing released, the cache deleted
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlGeometryBrush); }
    // Matrix, opacity, the eight reals, the word, the real, then the drawing.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    int32_t GetKind() const override { return 0; }
    bool IsTransparent() const override { return opacity < 1.0; }

    void SetDrawing(KxPlResource* drawing);  // counted
    KxPlResource* GetDrawing() const { return m_drawing; }
    // Deletes the cache held and keeps the new one (null for none).
    void SetCache(KxPlBrushCache* cache);
    KxPlBrushCache* GetCache() const { return m_cache; }

    KxPlMatrix matrix;
    double opacity = 1.0;
    double points[8] = {};
    uint32_t word = 0;
    double realValue = 0.0;

    static int32_t s_type;

private:
    KxPlResource* m_drawing = nullptr;
    KxPlBrushCache* m_cache = nullptr;
};
