#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "math/vector.h"
#include "runtime/api.h"
#include "runtime/string.h"

class KxOglGraphics;
class KxOglTextFont;

// A label box in window pixels, y from the bottom: (minimum x, minimum y, maximum x, maximum y).
// The empty rectangle is (1, 1, 0, 0); extending it by a rectangle gives that rectangle.
struct KxOpMeasureRect {
    double minX = 1;
    double minY = 1;
    double maxX = 0;
    double maxY = 0;

    bool IsEmpty() const { return maxX < minX || maxY < minY; }
    double Width() const { return maxX - minX; }
    double Height() const { return maxY - minY; }
    void Extend(const KxOpMeasureRect& other);
};

class KxOpMeasureLabel;
using KxOpMeasureLabelRef = std::shared_ptr<KxOpMeasureLabel>;

// A box of text the measure tool shows beside what it measures; rows and stacks combine labels.
// Widths and heights that lay labels out count in whole pixels.
class KX_API KxOpMeasureLabel {
public:
    KxOpMeasureLabel() = default;
    KxOpMeasureLabel(const KxOpMeasureLabel&) = delete;
    KxOpMeasureLabel& operator=(const KxOpMeasureLabel&) = delete;

    virtual KxOpMeasureRect GetRect() const = 0;
    // The minimum corner goes to the pixel, truncated to whole pixels.
    virtual void MoveTo(const KxLVec2f& pixel) = 0;
    virtual void SetWidth(double width) = 0;
    virtual void SetHeight(double height) = 0;
    virtual bool IsFixedWidth() const = 0;
    virtual void Draw(KxOglGraphics* graphics) = 0;
    virtual KxLVec2f GetTextOrigin() const = 0;
    virtual const char16_t* GetText() const = 0;  // null for rows and stacks
    virtual KxLVec3f GetBackground() const = 0;
    virtual int32_t GetItemCount() const = 0;
    virtual double GetItemWidth(int32_t index) const = 0;
    virtual void SetItemWidth(int32_t index, double width) = 0;
    virtual ~KxOpMeasureLabel() = default;

    void CentreAt(const KxLVec2f& pixel);
    void MoveBy(const KxLVec2f& offset);
};

// One text on a filled background, the text a margin inside the box.
class KX_API KxOpMeasureSingleLabel : public KxOpMeasureLabel {
public:
    // The font stays the caller's; the text is copied (null as empty).
    KxOpMeasureSingleLabel(const KxOglTextFont* font, const char16_t* text, bool centred,
                           const KxOpMeasureRect& rect, int32_t margin, const KxLVec3f& textColour,
                           const KxLVec3f& background, bool fixed);

    KxOpMeasureRect GetRect() const override { return m_rect; }
    void MoveTo(const KxLVec2f& pixel) override;
    void SetWidth(double width) override { m_rect.maxX = m_rect.minX + width; }
    void SetHeight(double height) override { m_rect.maxY = m_rect.minY + height; }
    bool IsFixedWidth() const override { return m_fixed != 0; }
    void Draw(KxOglGraphics* graphics) override;
    KxLVec2f GetTextOrigin() const override { return {m_rect.minX + m_margin, m_rect.minY + m_margin}; }
    const char16_t* GetText() const override { return m_text.GetData() ? m_text.GetData() : u""; }
    KxLVec3f GetBackground() const override { return m_background; }
    int32_t GetItemCount() const override { return 1; }
    double GetItemWidth(int32_t) const override { return m_rect.Width(); }
    void SetItemWidth(int32_t, double width) override { SetWidth(width); }

    const KxOglTextFont* GetFont() const { return m_font; }
    const KxLVec3f& GetTextColour() const { return m_textColour; }
    int32_t GetMargin() const { return m_margin; }
    bool IsCentred() const { return m_centred != 0; }

private:
    const KxOglTextFont* m_font;
    KxUString m_text;
    int32_t m_centred;
    KxOpMeasureRect m_rect;
    int32_t m_margin;
    KxLVec3f m_textColour;
    KxLVec3f m_background;
    uint8_t m_fixed;
};

// Two labels side by side at the height of the taller.
class KX_API KxOpMeasureRowLabel : public KxOpMeasureLabel {
public:
    KxOpMeasureRowLabel(KxOpMeasureLabelRef left, KxOpMeasureLabelRef right);

    KxOpMeasureRect GetRect() const override { return m_rect; }
    void MoveTo(const KxLVec2f& pixel) override;
    // Spread over the children that are not fixed; a row of fixed children keeps its width.
    void SetWidth(double width) override;
    void SetHeight(double height) override;
    bool IsFixedWidth() const override;
    void Draw(KxOglGraphics* graphics) override;
    KxLVec2f GetTextOrigin() const override { return {m_rect.minX, m_rect.minY}; }
    const char16_t* GetText() const override { return nullptr; }
    KxLVec3f GetBackground() const override { return {0, 0, 0}; }
    int32_t GetItemCount() const override { return int32_t(m_children.size()); }
    double GetItemWidth(int32_t index) const override;
    void SetItemWidth(int32_t index, double width) override;

    const KxOpMeasureLabelRef& GetChild(int32_t index) const { return m_children[size_t(index)]; }

private:
    void Layout();
    void Reunite();

    std::vector<KxOpMeasureLabelRef> m_children;
    KxOpMeasureRect m_rect;
};

// Labels stacked upward in the order they were added, their columns and widths made equal when
// asked.
class KX_API KxOpMeasureStackLabel : public KxOpMeasureLabel {
public:
    KxOpMeasureStackLabel(int32_t spacing, bool equalise)
        : m_spacing(spacing), m_equalise(equalise ? 1 : 0) {}

    // An empty reference is ignored.
    void Add(KxOpMeasureLabelRef label);

    KxOpMeasureRect GetRect() const override { return m_rect; }
    void MoveTo(const KxLVec2f& pixel) override;
    void SetWidth(double) override {}
    void SetHeight(double) override {}
    bool IsFixedWidth() const override { return true; }
    void Draw(KxOglGraphics* graphics) override;
    KxLVec2f GetTextOrigin() const override { return {m_rect.minX, m_rect.minY}; }
    const char16_t* GetText() const override { return nullptr; }
    KxLVec3f GetBackground() const override { return {0, 0, 0}; }
    int32_t GetItemCount() const override { return 1; }
    double GetItemWidth(int32_t) const override { return 0; }
    void SetItemWidth(int32_t, double) override {}

    int32_t GetChildCount() const { return int32_t(m_children.size()); }
    const KxOpMeasureLabelRef& GetChild(int32_t index) const { return m_children[size_t(index)]; }

private:
    void Layout();
    void Equalise();

    std::vector<KxOpMeasureLabelRef> m_children;
    int32_t m_spacing;
    uint8_t m_equalise;
    KxOpMeasureRect m_rect;
};
