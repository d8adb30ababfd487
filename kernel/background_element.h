#pragma once
#include <cstdint>

#include "kernel/element.h"
#include "kernel/element_class_record.h"
#include "math/vector.h"

// How the view's background is filled: a plain colour, a vertical gradient, or a horizon of a sky
// and a ground gradient, with its seven colours (components 0 to 1). Here the style and colours;
// the sheet's paper, the environment material, the stored form and the drawing come with the
// graphics layer's background.
class KX_API KxOpBackground {
public:
    enum BackgroundStyle : int32_t {
        eBACKGROUND_PLAIN = 0,
        eBACKGROUND_GRADUATED = 1,
        eBACKGROUND_HORIZON = 2
    };
    enum : int32_t { eColourCount = 7 };

    // Plain, with the default colours.
    KxOpBackground();
    KxOpBackground(const KxOpBackground& other) { Assign(other); }
    KxOpBackground& operator=(const KxOpBackground& other) {
        Assign(other);
        return *this;
    }

    void Assign(const KxOpBackground& other);
    // The same style and all 21 colour components equal.
    bool Equals(const KxOpBackground& other) const;

    int32_t GetStyle() const { return m_style; }
    void SetStyle(int32_t style) { m_style = style; }
    // Index 0 plain; 1 and 2 the gradient's top and bottom; 3 and 4 the sky's, 5 and 6 the
    // ground's top and bottom. The index is the caller's to keep within 0-6.
    const KxLVec3f& GetColour(int32_t index) const { return m_colours[index]; }
    void SetColour(int32_t index, const KxLVec3f& colour) { m_colours[index] = colour; }
    static KxLVec3f GetDefaultColour(int32_t index);
    void ResetColours();
    bool IsBackgroundOn() const { return m_backgroundOn; }

private:
    int32_t m_style = eBACKGROUND_PLAIN;
    KxLVec3f m_colours[eColourCount];
    bool m_backgroundOn = false;
};

// The document's background (class "KxOpBackgroundElement", bit 2). Neither saved nor undone until
// the background's stored form exists; its record refuses (error 16).
class KX_API KxOpBackgroundElement : public KxOpRecordedElement<KxOpBackgroundElement, KxOpUnstoredElement> {
public:
    static constexpr const char* kClassName = "KxOpBackgroundElement";
    enum : int32_t { eClassFlags = 0x1220, kNotifyBit = 2, kNotifyKind = 0 };

    void CopyFrom(const KxOpElement& other) override;

    KxOpBackground& GetBackground() { return m_background; }
    const KxLVec3f& GetPlainColour() const { return m_background.GetColour(0); }
    // Also makes the background plain.
    void SetPlainColour(const KxLVec3f& colour);

private:
    KxOpBackground m_background;
};
