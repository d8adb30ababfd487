#pragma once
#include <cstddef>
#include <cstdint>

#include "geometry/plot_node.h"

class KxPlBrush;
class KxPlPathStyle;

// Where a sheet element is seen: an optional matrix and clip figures (absent until a record lists
// one; absent equals empty).
class KX_API KxPlViewportStyle : public KxOglNode {
public:
    static int32_t GetClassType() { return s_type; }
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlViewportStyle); }
    // Matrix, a uint32 count, then the figures.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    bool Equals(const KxOglNode* other) const { return KxOglNode::IsEqual(this, other); }

    KxPlMatrix matrix;
    KxPlNodeList clipFigures;

    static int32_t s_type;
};

// The canvas an element is drawn on: a flag, an optional matrix, a real, a brush and clip figures.
class KX_API KxPlCanvasStyle : public KxOglNode {
public:
    static int32_t GetClassType() { return s_type; }

    KxPlCanvasStyle() = default;
    ~KxPlCanvasStyle() override;
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlCanvasStyle); }
    // Flag, matrix, real, brush, then an int32 count and the figures (negative: 16, none).
    // Streams before 210 carry two wide strings before the count.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    void SetBrush(KxPlBrush* brush);  // counted
    KxPlBrush* GetBrush() const { return m_brush; }

    bool flag = false;
    KxPlMatrix matrix;
    double realValue = 1.0;
    KxPlNodeList clipFigures;

    static int32_t s_type;

private:
    KxPlBrush* m_brush = nullptr;
};

// Component "KxPlAppearance": the appearances, the viewport and canvas styles and the path styles
// with their brushes. An appearance places a representation through a viewport and a canvas style.
class KX_API KxPlAppearance : public KxOglNode {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    ~KxPlAppearance() override;
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlAppearance); }
    void Write(KxUWriteStream* stream) override;  // the viewport, then the canvas style
    void Read(KxUReadStream* stream) override;

    virtual int32_t IsText() const = 0;
    bool Equals(const KxOglNode* other) const { return KxOglNode::IsEqual(this, other); }

    void SetViewport(KxPlViewportStyle* style);  // counted
    KxPlViewportStyle* GetViewport() const { return m_viewport; }
    void SetCanvas(KxPlCanvasStyle* style);  // counted
    KxPlCanvasStyle* GetCanvas() const { return m_canvas; }

    static int32_t s_type;

private:
    KxPlViewportStyle* m_viewport = nullptr;
    KxPlCanvasStyle* m_canvas = nullptr;
};

// The appearance of path figures: a word and the path style.
class KX_API KxPlPathFigureAppearance : public KxPlAppearance {
public:
    static int32_t GetClassType() { return s_type; }

    KxPlPathFigureAppearance() = default;
    ~KxPlPathFigureAppearance() override;
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlPathFigureAppearance); }
    void Write(KxUWriteStream* stream) override;  // the appearance, the word, the path style
    void Read(KxUReadStream* stream) override;
    int32_t IsText() const override { return 0; }

    void SetPathStyle(KxPlPathStyle* style);  // counted
    KxPlPathStyle* GetPathStyle() const { return m_pathStyle; }

    uint32_t word = 2;

    static int32_t s_type;

private:
    KxPlPathStyle* m_pathStyle = nullptr;
};
