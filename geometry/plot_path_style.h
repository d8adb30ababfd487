#pragma once
#include <cstddef>
#include <cstdint>

#include "geometry/plot_node.h"
#include "graphics/geometry/array.h"

class KxPlBrush;

// Component "KxPlPathStreamStyle": its type. A word and an optional matrix that streams may
// carry; nothing refers to one. Matrices compare byte for byte.
class KX_API KxPlPathStreamStyle : public KxOglNode {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlPathStreamStyle); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    uint32_t word = 2;
    KxPlMatrix matrix;

    static int32_t s_type;
};

// Component "KxPlStroke": its type. How outlines are drawn: a brush, three byte codes, a flag,
// four reals, two float arrays and a real, stored and compared only.
class KX_API KxPlStroke : public KxOglNode {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    KxPlStroke() = default;
    ~KxPlStroke() override;
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlStroke); }
    // Brush, the bytes, the reals, the arrays, the flag, then the last real.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    bool Equals(const KxOglNode* other) const { return KxOglNode::IsEqual(this, other); }

    void SetBrush(KxPlBrush* brush);  // counted
    KxPlBrush* GetBrush() const { return m_brush; }

    uint8_t codes[3] = {0, 0, 0};
    bool flag = false;
    // The third is the double nearest 0.17453294, not ten degrees exactly.
    double reals[4] = {0.0, 0.0, 0.17453294, 0.0};
    KxOglArray arrays[2];  // KxOglElement::kFloat
    double lastReal = 0.0;

    static int32_t s_type;

private:
    KxPlBrush* m_brush = nullptr;
};

// Component "KxPlPathStyle": its type and every brush type. How a figure is filled and outlined:
// a shared fill brush and stroke, an optional matrix, a real, a second brush and clip figures
// (absent until a record lists one).
class KX_API KxPlPathStyle : public KxOglNode {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    KxPlPathStyle() = default;
    ~KxPlPathStyle() override;
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlPathStyle); }
    // Fill, stroke (both shared), matrix, real, second brush, then the clip count and figures.
    // Streams before 210 carry two wide strings before the count.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    void SetFill(KxPlBrush* brush);  // counted
    KxPlBrush* GetFill() const { return m_fill; }
    void SetStroke(KxPlStroke* stroke);  // counted
    KxPlStroke* GetStroke() const { return m_stroke; }
    void SetSecondBrush(KxPlBrush* brush);  // counted
    KxPlBrush* GetSecondBrush() const { return m_second; }

    KxPlMatrix matrix;
    double realValue = 1.0;
    KxPlNodeList clipFigures;

    static int32_t s_type;

private:
    KxPlBrush* m_fill = nullptr;
    KxPlStroke* m_stroke = nullptr;
    KxPlBrush* m_second = nullptr;
};
