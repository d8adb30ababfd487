#pragma once
#include <cstdint>

#include "graphics/geometry/sinks.h"

class KxOglContext;

// Turns emitted primitives into immediate-mode OpenGL: each run of one kind between
// BeginPrimitives and EndPrimitives is one glBegin/glEnd, and each vertex sends the attributes of
// the sink's flags (normal, colour, texture coordinate) before its position.
class KX_API KxOglRenderSimplePrimitives : public KxOglSimplePrimitives {
public:
    explicit KxOglRenderSimplePrimitives(KxOglContext* context) : context(context) {}

    // Kind 1 begins GL_TRIANGLES, 2 GL_LINES, any other GL_POINTS.
    void BeginPrimitives(uint32_t kind, KxOglVertexData* source, uint32_t first, uint32_t end) override;
    void EndPrimitives() override;
    void Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) override;
    void Line(const KxOglVertex& a, const KxOglVertex& b) override;
    void Point(const KxOglVertex& v) override;
    void SnapPoint(const KxOglVertex& v) override;

    KxOglContext* context;  // its client arrays and lock-array wrappers serve the indexed sinks

protected:
    void SendVertex(const KxOglVertex& v) const;
};

// Draws by-index primitives from the source's client arrays, locked for the whole emission.
// Consecutive by-index primitives of one kind are gathered into one glDrawElements of unsigned
// indices, sent before any immediate-mode call, on a change of kind and at End: the same
// primitives reach GL in the same order, in far fewer calls.
class KX_API KxOglRenderIndexedSimplePrimitives : public KxOglRenderSimplePrimitives {
public:
    explicit KxOglRenderIndexedSimplePrimitives(KxOglContext* context)
        : KxOglRenderSimplePrimitives(context) {}

    // Points the client arrays at the source and locks its vertices; no glBegin.
    void Begin(uint32_t kind, KxOglVertexData* source, uint32_t first, uint32_t end) override;
    void End() override;  // the gathered primitives, then the unlock
    void TriangleByIndex(uint32_t a, uint32_t b, uint32_t c) override;
    void LineByIndex(uint32_t a, uint32_t b) override;
    void PointByIndex(uint32_t a) override;
    void SnapPointByIndex(uint32_t a) override;
    void BeginPrimitives(uint32_t kind, KxOglVertexData* source, uint32_t first, uint32_t end) override;
    void Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) override;
    void Line(const KxOglVertex& a, const KxOglVertex& b) override;
    void Point(const KxOglVertex& v) override;
    void SnapPoint(const KxOglVertex& v) override;

protected:
    // Sends what is gathered as one draw.
    void FlushIndices();

private:
    static constexpr uint32_t kGathered = 3 * 1024;

    void Gather(uint32_t mode, const uint32_t* indices, uint32_t count);

    uint32_t m_mode = 0;  // GL mode of the gathered indices
    uint32_t m_count = 0;
    uint32_t m_indices[kGathered];
};

// Immediate mode over vertex data its creator prepared: Begin keeps that source and begins.
class KX_API KxOglRenderArraySimplePrimitives : public KxOglRenderSimplePrimitives {
public:
    explicit KxOglRenderArraySimplePrimitives(KxOglContext* context) : KxOglRenderSimplePrimitives(context) {}

    void Begin(uint32_t kind, KxOglVertexData* source, uint32_t first, uint32_t end) override;
};

// Indexed drawing from client arrays its creator pointed and locked; End unlocks them.
class KX_API KxOglRenderArrayIndexedSimplePrimitives : public KxOglRenderIndexedSimplePrimitives {
public:
    explicit KxOglRenderArrayIndexedSimplePrimitives(KxOglContext* context)
        : KxOglRenderIndexedSimplePrimitives(context) {}

    void Begin(uint32_t kind, KxOglVertexData* source, uint32_t first, uint32_t end) override;
    void End() override;
};

// The display-list calls through which the display-list sets compile and replay render sinks.
class KX_API KxOglDisplayLists {
public:
    static void CallList(uint32_t id);
    static uint32_t GenLists(int32_t count);  // the first of count new names; 0 on failure
    static void DeleteLists(uint32_t first, int32_t count);
};
