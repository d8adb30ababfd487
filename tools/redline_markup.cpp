// The redline markup writer's element operations and the number forms of its attribute texts.
#include "tools/redline_markup.h"

#include <cmath>

#include "runtime/string.h"

namespace {

constexpr const char* kPointerEvents = "pointer-events";

// Bits 0 to 15 of a stipple as the lengths of its runs, set bits first; the last run is the clear
// bits above the highest set bit (0 when bit 15 is set). At most 17 runs.
int32_t StippleRuns(uint16_t pattern, int32_t runs[17]) {
    int32_t count = 0;
    // Starting in the set state makes the first length a dash even when bit 0 is clear. 0xF0F0
    // therefore begins with 0, then 4, 4, 4, 4; 0x00FF gives 8, 8.
    int32_t state = 1;
    int32_t length = 0;
    for (int32_t bit = 0; bit < 16; ++bit) {
        const int32_t value = (pattern >> bit) & 1;
        if (value == state) {
            ++length;
            continue;
        }
        runs[count++] = length;
        state = value;
        length = 1;
    }
    runs[count++] = length;
    if (state == 1) runs[count++] = 0;
    return count;
}

int32_t ColourChannel(double value) {
    // Adding a half makes the later truncation round to nearest: 0.5 becomes 128.0 and so 0x80,
    // while 0.002 becomes 1.01 and so 1.
    const double v = value * 255.0 + 0.5;
    // The test is negated because a comparison with NaN is false. Values below 1, negative ones
    // included, also end here.
    if (!(v >= 1.0)) return 0;  // NaN too
    // Must come before the cast: converting a double that int32_t cannot hold, such as 1e300, is
    // undefined. A full channel arrives as 255.5 and is held here too.
    if (v > 255.0) return 255;
    return int32_t(v);
}

}  // namespace

void KxOpMarkupAppendReal(KxUString8* buffer, double value) {
    if (!std::isfinite(value)) value = 0.0;
    // Fifteen digits hide binary rounding noise, so 0.1 + 0.2 reads 0.3, and the g form drops
    // trailing zeros. Small values take an exponent, such as -5e-07.
    buffer->AppendFormat("%.15g", value);
}

void KxOpMarkupAppendInteger(KxUString8* buffer, int64_t value) {
    // I64 is the Microsoft length prefix for a 64-bit argument, so AppendFormat has to accept that
    // form; a plain %d would describe a narrower argument than the one passed.
    buffer->AppendFormat("%I64d", value);
}

void KxOpMarkupAppendColour(KxUString8* buffer, const double colour[3]) {
    // The padding to two digits matters: a channel of 1 must give "01", or the text would not have
    // six digits. ColourChannel's limit of 255 keeps it from growing to three.
    buffer->AppendFormat("#%02x%02x%02x", ColourChannel(colour[0]), ColourChannel(colour[1]),
                         ColourChannel(colour[2]));
}

KxOpRedlineMarkupWriter::~KxOpRedlineMarkupWriter() = default;

KxUString8* KxOpRedlineMarkupWriter::Separate(KxUString8* buffer, char separator) {
    // The check on length keeps a list from starting with a separator, so callers can ask for one
    // on the first item as well.
    if (buffer->GetLength() > 0 && separator != 0) buffer->AppendChar(separator);
    return buffer;
}

void KxOpRedlineMarkupWriter::SetPointerEvents(const char* pe) {
    if (pe) SetStringAttribute(kPointerEvents, pe);
}

// The Begin operations leave their element open. The caller sets further attributes, writes
// children, and then calls EndElement with the same name.
void KxOpRedlineMarkupWriter::BeginGroup(const char* pe) {
    BeginElement("g", nullptr);
    SetPointerEvents(pe);
}

void KxOpRedlineMarkupWriter::BeginMetadata() {
    BeginElement("metadata", nullptr);
}

void KxOpRedlineMarkupWriter::BeginMarkupElement(const char* type) {
    BeginElement("markup_element", kKxOpRedlineXhtmlNamespace);
    SetStringAttribute("type", type);
}

void KxOpRedlineMarkupWriter::BeginWithReals(const char* name, const char* pe, const char* const names[4],
                                             const double values[4]) {
    // Attributes belong to the open element, so BeginElement has to come first. The pointer events
    // precede the reals, which keeps the attribute order the same for lines, rectangles and
    // ellipses.
    BeginElement(name, nullptr);
    SetPointerEvents(pe);
    for (int32_t i = 0; i < 4; ++i) SetRealAttribute(names[i], values[i]);
}

void KxOpRedlineMarkupWriter::BeginLine(const char* pe, const KxLVec2f& p1, const KxLVec2f& p2) {
    static const char* const names[4] = {"x1", "y1", "x2", "y2"};
    const double values[4] = {p1.x, p1.y, p2.x, p2.y};
    BeginWithReals("line", pe, names, values);
}

void KxOpRedlineMarkupWriter::BeginRect(const char* pe, const KxLVec2f& position, const KxLVec2f& size) {
    static const char* const names[4] = {"x", "y", "width", "height"};
    const double values[4] = {position.x, position.y, size.x, size.y};
    BeginWithReals("rect", pe, names, values);
}

void KxOpRedlineMarkupWriter::BeginEllipse(const char* pe, const KxLVec2f& centre, double rx, double ry) {
    static const char* const names[4] = {"cx", "cy", "rx", "ry"};
    const double values[4] = {centre.x, centre.y, rx, ry};
    BeginWithReals("ellipse", pe, names, values);
}

void KxOpRedlineMarkupWriter::BeginPolygon(const char* pe, const KxLVec2f* points, int32_t count) {
    BeginElement("polygon", nullptr);
    SetPointerEvents(pe);
    for (int32_t i = 0; i < count; ++i) {
        // The separator falls between points and the comma inside one, as in "2,0 1,3". With a
        // count of 0 the attribute is not requested, so the element has no "points" at all.
        KxUString8* value = Attribute("points", ' ');
        KxOpMarkupAppendReal(value, points[i].x);
        value->AppendChar(',');
        KxOpMarkupAppendReal(value, points[i].y);
    }
}

void KxOpRedlineMarkupWriter::BeginPath(const char* pe) {
    BeginElement("path", nullptr);
    SetPointerEvents(pe);
}

void KxOpRedlineMarkupWriter::BeginText(const char* pe, const KxOpRedlineMarkupFont& font,
                                        const KxLVec2f& position, double size) {
    BeginElement("text", nullptr);
    SetPointerEvents(pe);
    SetFontAttributes(font, size);
    // One buffer is fetched and then extended piece by piece. SVG applies the rightmost step
    // first, so the mirror acts before the translation: at position (2,3) a local y of 20 lands at
    // 3 - 20 = -17, which is further down in a y-up frame.
    KxUString8* transform = Attribute("transform", 0);
    transform->Append("translate(");
    KxOpMarkupAppendReal(transform, position.x);
    transform->AppendChar(',');
    KxOpMarkupAppendReal(transform, position.y);
    transform->Append(") scale(1,-1)");
    // The transform alone places the text; the local origin stays at 0 so that the position is not
    // counted twice.
    SetIntegerAttribute("x", 0);
    SetIntegerAttribute("y", 0);
}

void KxOpRedlineMarkupWriter::BeginTspan(const char* pe) {
    BeginElement("tspan", nullptr);
    SetPointerEvents(pe);
}

void KxOpRedlineMarkupWriter::SetFontAttributes(const KxOpRedlineMarkupFont& font, double size) {
    SetStringAttribute("font-family", "Arial");
    SetRealAttribute("font-size", font.height * size);
    SetStringAttribute("font-style", font.italic ? "italic" : "normal");
    SetIntegerAttribute("font-weight", font.weight);
}

void KxOpRedlineMarkupWriter::SetStringAttribute(const char* name, const char* text) {
    // This appends and does not replace. Setting the same name twice on one open element would run
    // the two texts together, so "none" would become "nonenone"; the same holds for the real,
    // integer, colour and point setters.
    Attribute(name, 0)->Append(text);
}

void KxOpRedlineMarkupWriter::SetRealAttribute(const char* name, double value) {
    KxOpMarkupAppendReal(Attribute(name, 0), value);
}

void KxOpRedlineMarkupWriter::SetIntegerAttribute(const char* name, int64_t value) {
    KxOpMarkupAppendInteger(Attribute(name, 0), value);
}

void KxOpRedlineMarkupWriter::SetColourAttribute(const char* name, const double colour[3]) {
    KxOpMarkupAppendColour(Attribute(name, 0), colour);
}

void KxOpRedlineMarkupWriter::SetPointAttribute(const char* name, const KxLVec2f& point) {
    KxUString8* value = Attribute(name, 0);
    KxOpMarkupAppendReal(value, point.x);
    value->AppendChar(',');
    KxOpMarkupAppendReal(value, point.y);
}

void KxOpRedlineMarkupWriter::SetDashArray(const char* name, uint16_t pattern, double k) {
    // Leaving before Attribute is called matters, since asking for the buffer would already create
    // an empty attribute.
    if (pattern == 0 || pattern == 0xFFFF) return;
    int32_t runs[17];
    const int32_t count = StippleRuns(pattern, runs);
    const double unit = k * GetStrokeScale();
    // Fetching the buffer again for each run puts in the commas. With k = 2 and a stroke scale of
    // 0.25 the unit is 0.5, so the runs 4, 4, 4, 4 of 0x0F0F become "2,2,2,2".
    for (int32_t i = 0; i < count; ++i) KxOpMarkupAppendReal(Attribute(name, ','), runs[i] * unit);
}

void KxOpRedlineMarkupWriter::AppendPathCommand(char command, bool relative) {
    // In path data a lower-case letter means relative coordinates. The arithmetic expects an
    // upper-case letter, as the three callers pass, and the 0 ends the string for Append.
    const char text[2] = {relative ? char(command - 'A' + 'a') : command, 0};
    Attribute("d", ' ')->Append(text);
}

void KxOpRedlineMarkupWriter::AppendPathMoveTo(bool relative) {
    AppendPathCommand('M', relative);
}

void KxOpRedlineMarkupWriter::AppendPathLineTo(bool relative) {
    AppendPathCommand('L', relative);
}

void KxOpRedlineMarkupWriter::AppendPathQuadTo(bool relative) {
    AppendPathCommand('Q', relative);
}

void KxOpRedlineMarkupWriter::AppendPathPoints(const KxLVec2f* points, int32_t count) {
    // Points join the same "d" buffer as the commands, so the calls must be made in path order: a
    // move, one point, a line command and two points give "M 0 0 L 2 6 4 2".
    for (int32_t i = 0; i < count; ++i) AppendPointToList("d", points[i]);
}

void KxOpRedlineMarkupWriter::AppendPointToList(const char* name, const KxLVec2f& point) {
    // Two fetches, so that the space also falls between x and y and not just between points.
    KxOpMarkupAppendReal(Attribute(name, ' '), point.x);
    KxOpMarkupAppendReal(Attribute(name, ' '), point.y);
}
