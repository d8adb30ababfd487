#pragma once
#include <cstdint>

#include "math/vector.h"
#include "runtime/api.h"

class KxUString8;

// The XHTML namespace, in which the shapes' descriptions ("markup_element") sit.
inline constexpr const char* kKxOpRedlineXhtmlNamespace = "http://www.w3.org/1999/xhtml";

// A real with 15 significant digits and a point for the decimals, never a trailing point; a
// non-finite value (from a damaged document) is written as 0 so that the markup stays valid.
KX_API void KxOpMarkupAppendReal(KxUString8* buffer, double value);
KX_API void KxOpMarkupAppendInteger(KxUString8* buffer, int64_t value);
// "#rrggbb", each channel rounded from 0..1 and held to 0..255.
KX_API void KxOpMarkupAppendColour(KxUString8* buffer, const double colour[3]);

// The font of a text as markup states it: its line height in pixels (ascent + descent), its
// weight and its slant.
struct KxOpRedlineMarkupFont {
    double height = 0.0;
    int32_t weight = 0;
    bool italic = false;
};

// What the redline shapes write themselves into: SVG elements and their descriptions, element by
// element. A host implements the five operations and turns them into a document; the element
// operations below build on them. Attribute values are 8-bit UTF-8 buffers the shapes append to.
class KX_API KxOpRedlineMarkupWriter {
public:
    KxOpRedlineMarkupWriter() = default;
    KxOpRedlineMarkupWriter(const KxOpRedlineMarkupWriter&) = delete;
    KxOpRedlineMarkupWriter& operator=(const KxOpRedlineMarkupWriter&) = delete;
    virtual ~KxOpRedlineMarkupWriter();

    // The factor of stroke widths, dash lengths and the text's baseline shift.
    virtual double GetStrokeScale() = 0;
    // Text content of the open element.
    virtual void WriteText(const char16_t* text) = 0;
    // A child of the open element; a namespace (or none) is declared on it.
    virtual void BeginElement(const char* name, const char* ns) = 0;
    virtual void EndElement(const char* name) = 0;
    // The value buffer of the open element's attribute, made empty when new; a buffer that holds
    // text already gets the separator (unless 0) before the caller appends.
    virtual KxUString8* Attribute(const char* name, char separator) = 0;

    // "pe" is the "pointer-events" value, written when not null.
    void BeginGroup(const char* pe);
    void BeginMetadata();
    void BeginMarkupElement(const char* type);
    void BeginLine(const char* pe, const KxLVec2f& p1, const KxLVec2f& p2);
    void BeginRect(const char* pe, const KxLVec2f& position, const KxLVec2f& size);
    void BeginEllipse(const char* pe, const KxLVec2f& centre, double rx, double ry);
    void BeginPolygon(const char* pe, const KxLVec2f* points, int32_t count);
    void BeginPath(const char* pe);
    // Upright text at position in a y-up frame: a translation, then a mirror in y.
    void BeginText(const char* pe, const KxOpRedlineMarkupFont& font, const KxLVec2f& position, double size);
    void BeginTspan(const char* pe);
    void SetFontAttributes(const KxOpRedlineMarkupFont& font, double size);
    void SetStringAttribute(const char* name, const char* text);
    void SetRealAttribute(const char* name, double value);
    void SetIntegerAttribute(const char* name, int64_t value);
    void SetColourAttribute(const char* name, const double colour[3]);
    // x and y with "," between.
    void SetPointAttribute(const char* name, const KxLVec2f& point);
    // The runs of the 16-bit stipple from bit 0 upwards (set bits first), each times k x the stroke
    // scale; nothing for the solid patterns 0 and 0xFFFF.
    void SetDashArray(const char* name, uint16_t pattern, double k);
    void AppendPathMoveTo(bool relative);
    void AppendPathLineTo(bool relative);
    void AppendPathQuadTo(bool relative);
    void AppendPathPoints(const KxLVec2f* points, int32_t count);
    // One more point of a " "-separated list: x, " ", y.
    void AppendPointToList(const char* name, const KxLVec2f& point);

protected:
    // What Attribute's implementations do with a buffer they found.
    static KxUString8* Separate(KxUString8* buffer, char separator);

private:
    // The element with its pointer events and four reals.
    void BeginWithReals(const char* name, const char* pe, const char* const names[4], const double values[4]);
    void AppendPathCommand(char command, bool relative);
    void SetPointerEvents(const char* pe);
};
