#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/geometry/geometry.h"
#include "runtime/api.h"

struct KxLRotation;
class KxOglTextStyle;

// Model text as renderable geometry: a string in a style, stretched by an x and y scale and then
// turned by a rotation, whose glyphs the style's renderer builds. Without a style or a renderer it
// emits and draws nothing and measures (0, 0). Its box is the one the builder sets from the
// extent; it is never emitted into triangles of other geometry (primitive bits 16).
// Component "KxOglTextNode": the geometry types, then the text node type.
class KX_API KxOglTextNode : public KxOglCachedVertexArray {
public:
    // The primitive bits of every text node: not a set of triangles to convert.
    static constexpr uint32_t kPrimitiveBits = 16;

    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    // No text, no style, angle 0 about (0, 0, 1), scale (1, 1), the empty box.
    KxOglTextNode() = default;
    // Both count the style (null allowed) and copy the text (null as empty).
    KxOglTextNode(const char16_t* text, KxOglTextStyle* style);
    // The rotation is kept as angle and axis.
    KxOglTextNode(const char16_t* text, KxOglTextStyle* style, const KxLRotation& rotation, float scaleX,
                  float scaleY);
    ~KxOglTextNode() override;  // releases the style

    int32_t GetType() const override { return s_type; }
    // The same scale, angle, axis and text, and the same style object.
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxOglTextNode); }
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override;
    // Text; from version 103 the scale and the rotation (angle, axis), before it two zeros; the
    // box; the style as a node reference. A node of another type read for the style leaves none.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    uint32_t GetAttributeFlags() override;  // normals for filled glyphs
    // The glyphs through the style's renderer, scaled and turned unless both are the identity.
    void EmitPrimitives(KxOglSimplePrimitives* sink) override;
    void GetBoundingBox(float box[6]) override;  // the stored box
    // The glyphs drawn under the node's rotation and scale, whatever the pass.
    void Render(KxOglContext* context) override;
    // The glyphs on the device with sort keys off, under the node's rotation and scale.
    void RenderOnDevice(KxOglOGSDevice* device) override;
    uint32_t GetPrimitiveBits() override { return kPrimitiveBits; }

    void SetBoundingBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
    // The renderer's measure of the text in model units; (0, 0) without style or renderer.
    void GetExtent(float* width, float* height);
    bool IsFilled() const;  // a style whose mode is filled

    const char16_t* GetText() const;  // never null
    KxOglTextStyle* GetStyle() const { return m_style; }
    float GetAngle() const { return m_angle; }
    const float* GetAxis() const { return m_axis; }
    const float* GetScale() const { return m_scale; }

    static int32_t s_type;

private:
    void SetStyle(KxOglTextStyle* style);  // counted; the old one released after

    float m_box[6] = {1, 1, 1, 0, 0, 0};
    char16_t* m_text = nullptr;  // a heap string, null for none
    float m_angle = 0;           // radians
    float m_axis[3] = {0, 0, 1};
    float m_scale[2] = {1, 1};
    KxOglTextStyle* m_style = nullptr;  // counted
};
