#pragma once
#include <cstddef>
#include <cstdint>

#include "geometry/plot_node.h"
#include "math/box.h"

class KxPlSegment;

// Two flags and a word that a path figure may share with others; stored and compared only.
class KX_API KxPlPathFigureStyle : public KxOglNode {
public:
    static int32_t GetClassType() { return s_type; }
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlPathFigureStyle); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    bool flags[2] = {false, false};
    uint32_t word = 0;

    static int32_t s_type;
};

// Component "KxPlPathFigure": the figure, its style and the segment types. One outline of a sheet:
// segments in drawing order (entries of another type read as null, status 24) and a shared
// style. Figures compare only the kinds of their segments.
class KX_API KxPlPathFigure : public KxOglNode {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    KxPlPathFigure() = default;
    ~KxPlPathFigure() override;
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlPathFigure); }
    // The shared style, an int32 count, then the segments.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    // The union of every segment's bounds, each computed into a fresh box; null entries add none.
    void GetBounds(KxLBox2f* box) const;

    void SetStyle(KxPlPathFigureStyle* style);  // counted
    KxPlPathFigureStyle* GetStyle() const { return m_style; }
    void AddSegment(KxPlSegment* segment);  // counted; null allowed
    int32_t GetSegmentCount() const { return m_segments.GetLength(); }
    KxPlSegment* GetSegment(int32_t index) const;

    static int32_t s_type;

private:
    KxPlPathFigureStyle* m_style = nullptr;
    KxPlNodeList m_segments;
};

// The union of the bounds of a list of figures, each into a fresh box; empty for none.
KX_API void KxPlFigureListBounds(const KxPlNodeList& figures, KxLBox2f* box);
