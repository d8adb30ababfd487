#pragma once
#include <cstdint>

#include "kernel/element.h"
#include "kernel/element_class_record.h"
#include "math/box.h"
#include "math/vector.h"

class KxNvCamera;
class KxOgBase;
class KxOglGraphicsContext;
class KxOglJsonLustreAsset;
class KxPlPaperStyle;
class KxUReadStream;
class KxUWriteStream;

// The names the automation interface gives the background: its style key, the three style names by
// style and the seven colour keys by colour index.
inline constexpr const char* kKxOpBackgroundStyleKey = "BackgroundStyle";
inline constexpr const char* kKxOpBackgroundStyleNames[] = {"Plain", "Graduated", "Horizon"};
inline constexpr const char* kKxOpBackgroundColourKeys[] = {
    "BackgroundPlainColor",
    "BackgroundGraduatedTopColor",
    "BackgroundGraduatedBottomColor",
    "BackgroundHorizonSkyTopColor",
    "BackgroundHorizonSkyBottomColor",
    "BackgroundHorizonGroundTopColor",
    "BackgroundHorizonGroundBottomColor",
};

// How the view's background is filled: a plain colour, a vertical gradient, or a horizon of a sky
// and a ground gradient, with its seven colours (components 0 to 1), the sheet's paper and an
// environment material whose "backgroundOn" switch it keeps. The three references are counted and
// shared by copies; the attachment is the caller's and is neither compared nor stored.
class KX_API KxOpBackground {
public:
    enum BackgroundStyle : int32_t {
        eBACKGROUND_PLAIN = 0,
        eBACKGROUND_GRADUATED = 1,
        eBACKGROUND_HORIZON = 2
    };
    enum : int32_t { eColourCount = 7 };
    // The stream versions from which the style and four colours, all seven colours, the paper and
    // the environment are stored.
    enum : int32_t {
        eStyleVersion = 110,
        eAllColoursVersion = 112,
        ePaperVersion = 214,
        eEnvironmentVersion = 252
    };

    // Plain, with the default colours, no references, switched off.
    KxOpBackground();
    KxOpBackground(const KxOpBackground& other) : KxOpBackground() { Assign(other); }
    KxOpBackground& operator=(const KxOpBackground& other) {
        Assign(other);
        return *this;
    }
    ~KxOpBackground();

    void Assign(const KxOpBackground& other);
    // The same style, all 21 colour components equal and the same paper object.
    bool Equals(const KxOpBackground& other) const;

    int32_t GetStyle() const { return m_style; }
    void SetStyle(int32_t style) { m_style = style; }
    // Index 0 plain; 1 and 2 the gradient's top and bottom; 3 and 4 the sky's, 5 and 6 the
    // ground's top and bottom. The index is the caller's to keep within 0-6.
    const KxLVec3f& GetColour(int32_t index) const { return m_colours[index]; }
    void SetColour(int32_t index, const KxLVec3f& colour) { m_colours[index] = colour; }
    static KxLVec3f GetDefaultColour(int32_t index);
    void ResetColours();
    KxPlPaperStyle* GetPaperStyle() const { return m_paperStyle; }
    void SetPaperStyle(KxPlPaperStyle* paper);
    KxOglJsonLustreAsset* GetEnvironment() const { return m_environment; }
    // Reads the switch again from the new asset; without one it is off.
    void SetEnvironment(KxOglJsonLustreAsset* asset);
    KxOgBase* GetAttachment() const { return m_attachment; }
    void SetAttachment(KxOgBase* entity);
    bool IsBackgroundOn() const { return m_backgroundOn; }

    // The paper centred on the origin, mapped back through the inverse of its placement; the empty
    // box without paper or with a paper size that is not finite, the unmapped box when the
    // placement cannot be inverted.
    KxLBox2f GetPaperBounds() const;

    // Through the graphics layer's background drawer (or the context's own custom background),
    // and straight with OpenGL. view is the world's up direction for the horizon.
    void Draw(KxOglGraphicsContext* context, int32_t width, int32_t height, const KxNvCamera& camera,
              const KxLVec3f& view) const;
    void DrawOpenGL(int32_t width, int32_t height, const KxNvCamera& camera, const KxLVec3f& view) const;

    // By the stream's version. A stream error leaves what was read before it and keeps the rest.
    void Read(KxUReadStream* stream);
    void Write(KxUWriteStream* stream) const;

private:
    void DrawThroughDrawer(int32_t width, int32_t height, const KxNvCamera& camera,
                           const KxLVec3f& view) const;
    // The switch from the asset's JSON; unchanged when the asset does not say.
    void ReadSwitch();

    int32_t m_style = eBACKGROUND_PLAIN;
    KxLVec3f m_colours[eColourCount];
    KxPlPaperStyle* m_paperStyle = nullptr;         // one reference
    KxOglJsonLustreAsset* m_environment = nullptr;  // one reference
    KxOgBase* m_attachment = nullptr;               // one reference
    bool m_backgroundOn = false;
};

// The document's background (class "KxOpBackgroundElement", bit 2), saved, undone and recorded as
// the background's stream form.
class KX_API KxOpBackgroundElement : public KxOpRecordedElement<KxOpBackgroundElement> {
public:
    static constexpr const char* kClassName = "KxOpBackgroundElement";
    enum : int32_t { eClassFlags = 0x3333, kNotifyBit = 2, kNotifyKind = 0 };

    void CopyFrom(const KxOpElement& other) override;
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;

    KxOpBackground& GetBackground() { return m_background; }
    const KxLVec3f& GetPlainColour() const { return m_background.GetColour(0); }
    // Also makes the background plain.
    void SetPlainColour(const KxLVec3f& colour);

private:
    KxOpBackground m_background;
};
