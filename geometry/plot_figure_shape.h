#pragma once
#include <cstddef>
#include <cstdint>

#include "geometry/plot_model.h"
#include "geometry/plot_node.h"

class KxPlPathFigure;

// The path-figure representation of a core shape: outlines and fills as a list of path figures
// under a path-figure appearance. Figures of another type read as null (status 24) and add
// nothing to the bounds. Drawing data come only from a renderer that a render cache manager
// attaches; without one it emits nothing.
class KX_API KxPlCoreShapePathFigure : public KxPlCoreShapeRepresentation {
public:
    static void RegisterType();  // counted
    static void UnregisterType();
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    // The figures pairwise by value; the appearance takes no part.
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlCoreShapePathFigure); }
    // The appearance, an int32 count, then the figures (negative: 16, none; the first
    // reservation is capped, every listed figure is read).
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    // The union of every figure's bounds, each computed into a fresh box.
    void GetBounds2D(KxLBox2f* box) override;
    int32_t IsText() const override { return 0; }

    void AddFigure(KxPlPathFigure* figure);  // counted; null allowed
    int32_t GetFigureCount() const { return m_figures.GetLength(); }
    KxPlPathFigure* GetFigure(int32_t index) const;

    static int32_t s_type;

private:
    KxPlNodeList m_figures;
};
