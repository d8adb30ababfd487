// The recording graphics back end: one log line per operation, neutral answers.
#include "testing/recording_graphics.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "graphics/appearance/image.h"
#include "runtime/vector.h"

namespace {

// Turns graphics calls into lines of text that a test can compare, and draws nothing. An override
// hands its name and arguments to Record, which formats them through the Put overloads and appends
// a line such as SetLineWidth(2) to calls, the one shared log; CallsOf and Count search that log
// by name. The small structs here wrap pointers to say how each is logged. Queries answer with
// fixed values, except the two image-index methods, which log and then ask KxOglGraphics.
struct Text {
    const char16_t* text;
};
// Logged only as set or null, since an address can differ from run to run. A raw pointer would
// convert to bool and log as true or false.
struct Ptr {
    const void* pointer;
};
// An image logged by its header's fields; its pixels are a separate argument, wrapped in Ptr.
struct Header {
    const KxOglImageHeader* header;
};
// An array parameter arrives as a bare pointer, so the override states the count: 2 for a depth
// range, 16 for a matrix.
struct Doubles {
    const double* values;
    int count;
};
template <typename Point>
struct Points {
    // The caller's vector, not a copy, and never null: the overrides take the address of a
    // reference that outlives the Record call.
    const KxUPtrVector<Point>* points;
};

// Without a precision, to_chars writes the shortest digits that read back as the same value, in
// any locale: 1.0 gives 1 and 0.1 gives 0.1. A double needs at most 24 characters, so the buffer
// suffices and the error code is not looked at.
void Put(std::string& s, double v) {
    char buffer[32];
    s.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}
// Kept apart from double because a widened 0.1f would log as 0.10000000149011612 instead of 0.1.
void Put(std::string& s, float v) {
    char buffer[32];
    s.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}
// Takes uint16_t arguments too, since they promote to int.
void Put(std::string& s, int32_t v) {
    s += std::to_string(v);
}
// Keeps values above 2147483647 positive, which the int32_t overload would not.
void Put(std::string& s, uint32_t v) {
    s += std::to_string(v);
}
// Without this overload a bool would promote to int and log as 1 or 0.
void Put(std::string& s, bool v) {
    s += v ? "true" : "false";
}
void Put(std::string& s, const KxLVec2f& v) {
    s += '(';
    Put(s, v.x);
    s += ", ";
    Put(s, v.y);
    s += ')';
}
void Put(std::string& s, const KxLVec3f& v) {
    s += '(';
    Put(s, v.x);
    s += ", ";
    Put(s, v.y);
    s += ", ";
    Put(s, v.z);
    s += ')';
}
// w comes last; four numbers in the brackets tell a rotation from a vector with three.
void Put(std::string& s, const KxLRotation& q) {
    s += '(';
    Put(s, q.x);
    s += ", ";
    Put(s, q.y);
    s += ", ";
    Put(s, q.z);
    s += ", ";
    Put(s, q.w);
    s += ')';
}
// Gives (0, 0, 0)-(1, 2, 3). The hyphen is followed by a bracket, so it cannot be taken for a
// minus sign.
void Put(std::string& s, const KxLBox3f& b) {
    Put(s, b.min);
    s += '-';
    Put(s, b.max);
}
// A space, not a comma, joins the two, as in (0, 0, 1) 5, so the plane still reads as one
// argument.
void Put(std::string& s, const KxLPlane3f& p) {
    Put(s, p.normal);
    s += ' ';
    Put(s, p.distance);
}
// A null pointer logs as null without quotes, which keeps it apart from a text that spells null.
void Put(std::string& s, Text t) {
    if (!t.text) {
        s += "null";
        return;
    }
    s += '"';
    for (const char16_t* c = t.text; *c; ++c) {
        if (*c >= 0x20 && *c <= 0x7E) {
            s += char(*c);
        } else {
            // An escape is six characters and the closing zero, as a 16-bit unit never needs more
            // than four hex digits.
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", unsigned(*c));
            s += buffer;
        }
    }
    s += '"';
}
void Put(std::string& s, Ptr p) {
    s += p.pointer ? "set" : "null";
}
// A header with 4 rows, row length 8 and format 2 logs as image(4, 8, 2).
void Put(std::string& s, Header h) {
    if (!h.header) {
        s += "null";
        return;
    }
    s += "image(";
    Put(s, h.header->rows);
    s += ", ";
    Put(s, h.header->rowLength);
    s += ", ";
    // The cast picks the int32_t overload, so the format appears as its number.
    Put(s, int32_t(h.header->format));
    s += ')';
}
// A null array logs as null and is not read; otherwise exactly count values are.
void Put(std::string& s, Doubles d) {
    if (!d.values) {
        s += "null";
        return;
    }
    s += '[';
    for (int i = 0; i < d.count; ++i) {
        if (i) s += ", ";
        Put(s, d.values[i]);
    }
    s += ']';
}
template <typename Point>
void Put(std::string& s, Points<Point> p) {
    // No points give [], two give a list such as [(0, 0), (1, 1)].
    s += '[';
    for (int32_t i = 0; i < p.points->GetLength(); ++i) {
        if (i) s += ", ";
        Put(s, *p.points->GetAt(i));
    }
    s += ']';
}

// Picks a Put overload by each argument's type. Overloads for built-in types and for the engine's
// global types must stand above this template: they live in the unnamed namespace, where
// argument-dependent lookup for such types does not search.
template <typename... Args>
void Record(std::vector<std::string>& calls, const char* name, const Args&... args) {
    std::string line = name;
    line += '(';
    // The fold below runs from left to right: the first argument gets no separator, each later one
    // a comma and a space. Without arguments it does nothing, and the line is just the name and
    // ().
    bool first = true;
    ((line += first ? "" : ", ", first = false, Put(line, args)), ...);
    line += ')';
    calls.push_back(std::move(line));
}

}  // namespace

// Matches exactly as CallsOf does, since it counts that method's result.
int32_t KxTestRecordingGraphics::Count(const std::string& name) const {
    return int32_t(CallsOf(name).size());
}

std::vector<std::string> KxTestRecordingGraphics::CallsOf(const std::string& name) const {
    std::vector<std::string> found;
    // The bracket makes the name match whole: DrawImage2D does not find DrawImage2DAtImageSize
    // lines. A line shorter than the prefix simply compares unequal.
    const std::string prefix = name + "(";
    for (const std::string& line : calls)
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    // Copies in call order, which stay valid when calls grows or is cleared.
    return found;
}

// Pass begins and ends are separate lines, with no check that they pair up or nest; a test reads
// that from their order in calls.
void KxTestRecordingGraphics::BeginPass3D() {
    Record(calls, "BeginPass3D");
}

void KxTestRecordingGraphics::EndPass3D() {
    Record(calls, "EndPass3D");
}

void KxTestRecordingGraphics::BeginScreenPass() {
    Record(calls, "BeginScreenPass");
}

void KxTestRecordingGraphics::EndScreenPass() {
    Record(calls, "EndScreenPass");
}

void KxTestRecordingGraphics::BeginOverlayPass() {
    Record(calls, "BeginOverlayPass");
}

void KxTestRecordingGraphics::EndOverlayPass() {
    Record(calls, "EndOverlayPass");
}

void KxTestRecordingGraphics::SetLineWidth(float width) {
    Record(calls, "SetLineWidth", width);
}

// The colour is one bracketed argument and alpha the next: SetColour((1, 0, 0), 0.5).
void KxTestRecordingGraphics::SetColour(const KxLVec3f& colour, double alpha) {
    Record(calls, "SetColour", colour, alpha);
}

// The pattern is logged in decimal, so 0x00FF appears as 255.
void KxTestRecordingGraphics::SetLineStipple(int32_t factor, uint16_t pattern) {
    Record(calls, "SetLineStipple", factor, pattern);
}

// False for every font and text. Two different fonts log alike, as set.
bool KxTestRecordingGraphics::CanDrawText(const KxOglTextFont* font, const char16_t* text) {
    Record(calls, "CanDrawText", Ptr{font}, Text{text});
    return false;
}

// Logged regardless of CanDrawText's answer, so text drawn without asking still shows up.
void KxTestRecordingGraphics::DrawBitmapText3D(const KxOglTextFont* font, const char16_t* text,
                                               const KxLVec3f& point, int32_t dx, int32_t dy) {
    Record(calls, "DrawBitmapText3D", Ptr{font}, Text{text}, point, dx, dy);
}

void KxTestRecordingGraphics::DrawBitmapText2D(const KxOglTextFont* font, const char16_t* text,
                                               const KxLVec2f& point, int32_t dx, int32_t dy) {
    Record(calls, "DrawBitmapText2D", Ptr{font}, Text{text}, point, dx, dy);
}

// Returns the caller's own box, so null in gives null out. The box gets the same numbers whatever
// the font and text, and is not itself part of the line.
KxOglTextBox* KxTestRecordingGraphics::GetTextBox(KxOglTextBox* box, const KxOglTextFont* font,
                                                  const char16_t* text) {
    Record(calls, "GetTextBox", Ptr{font}, Text{text});
    if (box) *box = {1.0, 1.0, 0.0, 0.0, 0.0, 0.0};
    return box;
}

// Either output may be null. Those given are set to 0 even though the answer is false, so a caller
// that ignores the answer still reads defined values.
bool KxTestRecordingGraphics::GetFontMetrics(const KxOglTextFont* font, int32_t* descent, int32_t* ascent) {
    Record(calls, "GetFontMetrics", Ptr{font});
    if (descent) *descent = 0;
    if (ascent) *ascent = 0;
    return false;
}

void KxTestRecordingGraphics::DrawLine3D(const KxLVec3f& a, const KxLVec3f& b) {
    Record(calls, "DrawLine3D", a, b);
}

void KxTestRecordingGraphics::DrawLine2D(const KxLVec2f& a, const KxLVec2f& b) {
    Record(calls, "DrawLine2D", a, b);
}

void KxTestRecordingGraphics::DrawPoint3D(const KxLVec3f& point) {
    Record(calls, "DrawPoint3D", point);
}

void KxTestRecordingGraphics::DrawPoint2D(const KxLVec2f& point) {
    Record(calls, "DrawPoint2D", point);
}

// The corner and both edge vectors are logged as passed, not worked out into four corners.
void KxTestRecordingGraphics::DrawRectangle3D(const KxLVec3f& corner, const KxLVec3f& u, const KxLVec3f& v,
                                              bool filled) {
    Record(calls, "DrawRectangle3D", corner, u, v, filled);
}

void KxTestRecordingGraphics::DrawRectangle2D(const KxLVec2f& a, const KxLVec2f& b, bool filled) {
    Record(calls, "DrawRectangle2D", a, b, filled);
}

void KxTestRecordingGraphics::DrawTriangle3D(const KxLVec3f& a, const KxLVec3f& b, const KxLVec3f& c,
                                             bool filled) {
    Record(calls, "DrawTriangle3D", a, b, c, filled);
}

void KxTestRecordingGraphics::DrawTriangle2D(const KxLVec2f& a, const KxLVec2f& b, const KxLVec2f& c,
                                             bool filled) {
    Record(calls, "DrawTriangle2D", a, b, c, filled);
}

void KxTestRecordingGraphics::DrawCircle3D(const KxLVec3f& centre, const KxLVec3f& normal, double radius,
                                           bool filled) {
    Record(calls, "DrawCircle3D", centre, normal, radius, filled);
}

void KxTestRecordingGraphics::DrawCircle2D(const KxLVec2f& centre, double radius, bool filled) {
    Record(calls, "DrawCircle2D", centre, radius, filled);
}

// The segment count is logged unchanged; no default replaces a zero or negative one.
void KxTestRecordingGraphics::DrawEllipse2D(const KxLVec2f& centre, double radiusX, double radiusY,
                                            bool filled, int32_t segments) {
    Record(calls, "DrawEllipse2D", centre, radiusX, radiusY, filled, segments);
}

void KxTestRecordingGraphics::DrawArc3D(const KxLVec3f& centre, const KxLVec3f& start, const KxLVec3f& end,
                                        const KxLVec3f& normal, bool filled) {
    Record(calls, "DrawArc3D", centre, start, end, normal, filled);
}

void KxTestRecordingGraphics::DrawArc2D(const KxLVec2f& centre, const KxLVec2f& start, const KxLVec2f& end,
                                        bool filled) {
    Record(calls, "DrawArc2D", centre, start, end, filled);
}

void KxTestRecordingGraphics::DrawQuadraticCurve2D(const KxLVec2f& p0, const KxLVec2f& p1, const KxLVec2f& p2,
                                                   int32_t segments) {
    Record(calls, "DrawQuadraticCurve2D", p0, p1, p2, segments);
}

// The points are formatted before this returns, so the caller may change or delete the vector
// straight afterwards.
void KxTestRecordingGraphics::DrawPolyline2D(const KxUPtrVector<KxLVec2f>& points) {
    Record(calls, "DrawPolyline2D", Points<KxLVec2f>{&points});
}

void KxTestRecordingGraphics::DrawSphere(const KxLVec3f& centre, double radius) {
    Record(calls, "DrawSphere", centre, radius);
}

void KxTestRecordingGraphics::DrawCylinder(const KxLVec3f& a, const KxLVec3f& b, double radius) {
    Record(calls, "DrawCylinder", a, b, radius);
}

void KxTestRecordingGraphics::DrawCone(const KxLVec3f& a, const KxLVec3f& b, double radiusA, double radiusB) {
    Record(calls, "DrawCone", a, b, radiusA, radiusB);
}

void KxTestRecordingGraphics::DrawBox(const KxLVec3f& corner, const KxLVec3f& u, const KxLVec3f& v,
                                      const KxLVec3f& w, bool filled) {
    Record(calls, "DrawBox", corner, u, v, w, filled);
}

void KxTestRecordingGraphics::DrawPolyline3D(const KxUPtrVector<KxLVec3f>& points) {
    Record(calls, "DrawPolyline3D", Points<KxLVec3f>{&points});
}

// The index is not looked up, so one without an image logs like any other.
void KxTestRecordingGraphics::DrawImage2D(int32_t imageIndex, const KxLVec2f& position, int32_t width,
                                          int32_t height, double alpha) {
    Record(calls, "DrawImage2D", imageIndex, position, width, height, alpha);
}

void KxTestRecordingGraphics::DrawImage2DAtImageSize(int32_t imageIndex, const KxLVec2f& position,
                                                     double alpha) {
    Record(calls, "DrawImage2DAtImageSize", imageIndex, position, alpha);
}

// No polygon state is kept: the vertices, normals and colours that follow are lines of their own,
// tied to this one only by their order.
void KxTestRecordingGraphics::BeginConvexPolygon(int32_t flags) {
    Record(calls, "BeginConvexPolygon", flags);
}

void KxTestRecordingGraphics::PolygonTexCoord(const KxLVec2f& texCoord) {
    Record(calls, "PolygonTexCoord", texCoord);
}

void KxTestRecordingGraphics::PolygonVertex(const KxLVec3f& point) {
    Record(calls, "PolygonVertex", point);
}

void KxTestRecordingGraphics::PolygonNormal(const KxLVec3f& normal) {
    Record(calls, "PolygonNormal", normal);
}

void KxTestRecordingGraphics::PolygonColour(const KxLVec3f& colour, double alpha) {
    Record(calls, "PolygonColour", colour, alpha);
}

void KxTestRecordingGraphics::EndPolygon() {
    Record(calls, "EndPolygon");
}

// Convex and complex polygons share the PolygonVertex lines, so which kind a vertex belongs to
// shows only from the begin line before it.
void KxTestRecordingGraphics::BeginComplexPolygon(int32_t flags) {
    Record(calls, "BeginComplexPolygon", flags);
}

void KxTestRecordingGraphics::BeginContour() {
    Record(calls, "BeginContour");
}

void KxTestRecordingGraphics::EndContour() {
    Record(calls, "EndContour");
}

void KxTestRecordingGraphics::EndComplexPolygon() {
    Record(calls, "EndComplexPolygon");
}

// The current state is not remembered: switching on what is already on adds another line, which
// lets a test see redundant calls.
void KxTestRecordingGraphics::EnableLighting(bool on) {
    Record(calls, "EnableLighting", on);
}

void KxTestRecordingGraphics::EnableBlending(bool on) {
    Record(calls, "EnableBlending", on);
}

void KxTestRecordingGraphics::EnableDepthTest(bool on) {
    Record(calls, "EnableDepthTest", on);
}

void KxTestRecordingGraphics::SetDepthMask(bool on) {
    Record(calls, "SetDepthMask", on);
}

// The pixels are not read, so two images with equal header fields log alike. False reports that no
// texture was taken.
bool KxTestRecordingGraphics::UploadTexture(const KxOglImageHeader* header, const uint8_t* pixels) {
    Record(calls, "UploadTexture", Header{header}, Ptr{pixels});
    return false;
}

bool KxTestRecordingGraphics::UploadTextureByIndex(int32_t imageIndex) {
    Record(calls, "UploadTextureByIndex", imageIndex);
    // The qualified name reaches the base class's version; an unqualified call would recurse into
    // this override without end. Virtual methods it calls on this object would log after this
    // line.
    return KxOglGraphics::UploadTextureByIndex(imageIndex);
}

// Agrees with the null from GetOglContext, so testing the flag and testing the pointer lead a
// caller the same way.
bool KxTestRecordingGraphics::HasOglContext() {
    Record(calls, "HasOglContext");
    return false;
}

bool KxTestRecordingGraphics::HasAlternateContext() {
    Record(calls, "HasAlternateContext");
    return false;
}

// Asking is logged as well, so queries stand among the drawing lines, and a test comparing the
// whole log has to expect them.
KxOglContext* KxTestRecordingGraphics::GetOglContext() {
    Record(calls, "GetOglContext");
    return nullptr;
}

KxOglGraphicsContext* KxTestRecordingGraphics::GetAlternateContext() {
    Record(calls, "GetAlternateContext");
    return nullptr;
}

void KxTestRecordingGraphics::SetDepth2D(double z) {
    Record(calls, "SetDepth2D", z);
}

void KxTestRecordingGraphics::ClearDepth() {
    Record(calls, "ClearDepth");
}

void KxTestRecordingGraphics::ReservedHookA() {
    Record(calls, "ReservedHookA");
}

int32_t KxTestRecordingGraphics::GetError() {
    Record(calls, "GetError");
    return 0;
}

void KxTestRecordingGraphics::ClearDepthBuffer() {
    Record(calls, "ClearDepthBuffer");
}

void KxTestRecordingGraphics::SetPolygonOffset(double units) {
    Record(calls, "SetPolygonOffset", units);
}

// The two values form one argument: SetDepthRange([0, 1]).
void KxTestRecordingGraphics::SetDepthRange(const double range[2]) {
    Record(calls, "SetDepthRange", Doubles{range, 2});
}

// Does not give back what SetDepthRange was passed: both values read 0. The line has no arguments
// because range is only written; it must have room for two doubles.
void KxTestRecordingGraphics::GetDepthRange(double range[2]) {
    Record(calls, "GetDepthRange");
    std::fill(range, range + 2, 0.0);
}

void KxTestRecordingGraphics::SetPointSize(float size) {
    Record(calls, "SetPointSize", size);
}

// The three colours are told apart only by their place: ambient, diffuse, specular.
void KxTestRecordingGraphics::SetMaterial(const KxLVec3f& ambient, const KxLVec3f& diffuse,
                                          const KxLVec3f& specular, double alpha, double shininess) {
    Record(calls, "SetMaterial", ambient, diffuse, specular, alpha, shininess);
}

void KxTestRecordingGraphics::SetDepthFunc(int32_t mode) {
    Record(calls, "SetDepthFunc", mode);
}

void KxTestRecordingGraphics::EnableClipPlanes(bool on) {
    Record(calls, "EnableClipPlanes", on);
}

void KxTestRecordingGraphics::ResetClipPlanes() {
    Record(calls, "ResetClipPlanes");
}

// The plane is kept nowhere but in the log, so ResetClipPlanes has nothing to empty and
// ApplyClipPlanes nothing to apply.
void KxTestRecordingGraphics::AddClipPlane(const KxLPlane3f& plane) {
    Record(calls, "AddClipPlane", plane);
}

void KxTestRecordingGraphics::ApplyClipPlanes() {
    Record(calls, "ApplyClipPlanes");
}

void KxTestRecordingGraphics::DrawStyledText3D(const KxOglTextFont* font, const char16_t* text,
                                               const KxLVec3f& point) {
    Record(calls, "DrawStyledText3D", Ptr{font}, Text{text}, point);
}

void KxTestRecordingGraphics::DrawStyledText2D(const KxOglTextFont* font, const char16_t* text,
                                               const KxLVec2f& point) {
    Record(calls, "DrawStyledText2D", Ptr{font}, Text{text}, point);
}

// Both arrays need room for 16 values and become all zeros, not identity. A point multiplied by
// either comes out as 0 with w = 0, so a caller cannot divide by that w or invert the matrix.
void KxTestRecordingGraphics::GetMatrices(double projection[16], double modelView[16]) {
    Record(calls, "GetMatrices");
    std::fill(projection, projection + 16, 0.0);
    std::fill(modelView, modelView + 16, 0.0);
}

// The pixel and depth arrays are noted as set or null and never read, so their sizes are not
// checked against width and height.
void KxTestRecordingGraphics::DrawPixels(int32_t x, int32_t y, int32_t width, int32_t height,
                                         const uint8_t* rgba, const float* depth) {
    Record(calls, "DrawPixels", x, y, width, height, Ptr{rgba}, Ptr{depth});
}

// The count is logged as given and no array element is read; a test learns how many points were
// asked for, not where they are.
void KxTestRecordingGraphics::DrawPointArray(int32_t count, const float* positions, const uint8_t* colours) {
    Record(calls, "DrawPointArray", count, Ptr{positions}, Ptr{colours});
}

bool KxTestRecordingGraphics::IsImageFormatSupported(int32_t format) {
    Record(calls, "IsImageFormatSupported", format);
    return false;
}

bool KxTestRecordingGraphics::IsImageIndexSupported(int32_t imageIndex) {
    Record(calls, "IsImageIndexSupported", imageIndex);
    // The answer is the base class's, as in UploadTextureByIndex, while IsImageFormatSupported is
    // a fixed false.
    return KxOglGraphics::IsImageIndexSupported(imageIndex);
}

int32_t KxTestRecordingGraphics::ReservedQueryA() {
    Record(calls, "ReservedQueryA");
    return 0;
}

void KxTestRecordingGraphics::ReservedHookB() {
    Record(calls, "ReservedHookB");
}

void KxTestRecordingGraphics::RotateTexture(double degrees) {
    Record(calls, "RotateTexture", degrees);
}

void KxTestRecordingGraphics::TranslateTexture(double dx, double dy) {
    Record(calls, "TranslateTexture", dx, dy);
}

void KxTestRecordingGraphics::ScaleTexture(double sx, double sy) {
    Record(calls, "ScaleTexture", sx, sy);
}

// The 16 values appear in memory order as one flat list, with nothing to mark rows or columns.
void KxTestRecordingGraphics::LoadTextureMatrix(const double matrix[16]) {
    Record(calls, "LoadTextureMatrix", Doubles{matrix, 16});
}

void KxTestRecordingGraphics::SetTextureWindow(const KxLBox3f& box) {
    Record(calls, "SetTextureWindow", box);
}

// There is no matrix stack behind this: a PopMatrix without a push logs like any other, and
// GetMatrices is unaffected.
void KxTestRecordingGraphics::PushMatrix() {
    Record(calls, "PushMatrix");
}

void KxTestRecordingGraphics::PopMatrix() {
    Record(calls, "PopMatrix");
}

// The axis is three plain numbers, as in Rotate(90, 0, 0, 1), whereas Translate and Scale log one
// bracketed vector.
void KxTestRecordingGraphics::Rotate(double degrees, double x, double y, double z) {
    Record(calls, "Rotate", degrees, x, y, z);
}

void KxTestRecordingGraphics::Translate(const KxLVec3f& translation) {
    Record(calls, "Translate", translation);
}

void KxTestRecordingGraphics::Scale(const KxLVec3f& scale) {
    Record(calls, "Scale", scale);
}

void KxTestRecordingGraphics::MultMatrix(const double matrix[16]) {
    Record(calls, "MultMatrix", Doubles{matrix, 16});
}

void KxTestRecordingGraphics::BeginHiddenLinePass() {
    Record(calls, "BeginHiddenLinePass");
}

void KxTestRecordingGraphics::EndHiddenLinePass() {
    Record(calls, "EndHiddenLinePass");
}

void KxTestRecordingGraphics::PushLights() {
    Record(calls, "PushLights");
}

void KxTestRecordingGraphics::PopLights() {
    Record(calls, "PopLights");
}

void KxTestRecordingGraphics::BeginLights() {
    Record(calls, "BeginLights");
}

void KxTestRecordingGraphics::AddAmbientLight(const KxLVec3f& colour) {
    Record(calls, "AddAmbientLight", colour);
}

// A line of its own that names no light, so a test relates it to the lights by its position
// between BeginLights and EndLights.
void KxTestRecordingGraphics::SetLightColours(const KxLVec3f& ambient, const KxLVec3f& diffuse,
                                              const KxLVec3f& specular) {
    Record(calls, "SetLightColours", ambient, diffuse, specular);
}

void KxTestRecordingGraphics::AddHeadLight() {
    Record(calls, "AddHeadLight");
}

void KxTestRecordingGraphics::AddDirectionalLight(const KxLVec3f& direction, bool eyeFixed) {
    Record(calls, "AddDirectionalLight", direction, eyeFixed);
}

void KxTestRecordingGraphics::AddPointLight(const KxLVec3f& position, const KxLVec3f& attenuation,
                                            bool eyeFixed) {
    Record(calls, "AddPointLight", position, attenuation, eyeFixed);
}

// Three bracketed vectors come first, in the order position, attenuation, direction, followed by
// the two numbers and the flag.
void KxTestRecordingGraphics::AddSpotLight(const KxLVec3f& position, const KxLVec3f& attenuation,
                                           const KxLVec3f& direction, double cutOff, double exponent,
                                           bool eyeFixed) {
    Record(calls, "AddSpotLight", position, attenuation, direction, cutOff, exponent, eyeFixed);
}

void KxTestRecordingGraphics::EndLights() {
    Record(calls, "EndLights");
}

// The six numbers are logged in parameter order and unchecked; a near distance beyond the far one
// is recorded as it is.
void KxTestRecordingGraphics::SetPerspective(double left, double right, double bottom, double top,
                                             double nearDistance, double farDistance) {
    Record(calls, "SetPerspective", left, right, bottom, top, nearDistance, farDistance);
}

void KxTestRecordingGraphics::SetOrtho(double left, double right, double bottom, double top,
                                       double nearDistance, double farDistance) {
    Record(calls, "SetOrtho", left, right, bottom, top, nearDistance, farDistance);
}

void KxTestRecordingGraphics::TranslateView(const KxLVec3f& translation) {
    Record(calls, "TranslateView", translation);
}

void KxTestRecordingGraphics::RotateView(const KxLRotation& rotation) {
    Record(calls, "RotateView", rotation);
}

void KxTestRecordingGraphics::ApplyCameraRotation() {
    Record(calls, "ApplyCameraRotation");
}

void KxTestRecordingGraphics::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    Record(calls, "SetViewport", x, y, width, height);
}

double KxTestRecordingGraphics::GetNearClipOffset() {
    Record(calls, "GetNearClipOffset");
    return 0.0;
}

// A caller that asks first gets a no; the query methods below still log and answer if they are
// called anyway.
bool KxTestRecordingGraphics::SupportsOcclusionQueries() {
    Record(calls, "SupportsOcclusionQueries");
    return false;
}

// 0 each time, which OpenGL never hands out as a query's name. Two queries therefore cannot be
// told apart in the log.
uint32_t KxTestRecordingGraphics::GenQuery() {
    Record(calls, "GenQuery");
    return 0;
}

void KxTestRecordingGraphics::DeleteQuery(uint32_t query) {
    Record(calls, "DeleteQuery", query);
}

// Never becomes true, so a loop waiting for it would not end; GetQueryResult answers 0 at once
// without it.
bool KxTestRecordingGraphics::IsQueryResultAvailable(uint32_t query) {
    Record(calls, "IsQueryResultAvailable", query);
    return false;
}

uint32_t KxTestRecordingGraphics::GetQueryResult(uint32_t query) {
    Record(calls, "GetQueryResult", query);
    return 0;
}

// The box is one argument: DrawOcclusionBox(0, (0, 0, 0)-(1, 1, 1)).
void KxTestRecordingGraphics::DrawOcclusionBox(uint32_t query, const KxLBox3f& box) {
    Record(calls, "DrawOcclusionBox", query, box);
}

// Null even when previous is set, so a caller does not get an earlier light back.
void* KxTestRecordingGraphics::GetBackendLight(void* light, void* previous) {
    Record(calls, "GetBackendLight", Ptr{light}, Ptr{previous});
    return nullptr;
}

int32_t KxTestRecordingGraphics::ReservedQueryB() {
    Record(calls, "ReservedQueryB");
    return 0;
}

// The viewer is noted as set or null and not called.
bool KxTestRecordingGraphics::SupportsBackendBackground(KxOaViewer* viewer, int32_t width, int32_t height) {
    Record(calls, "SupportsBackendBackground", Ptr{viewer}, width, height);
    return false;
}

void KxTestRecordingGraphics::SetAlternateMode(bool on) {
    Record(calls, "SetAlternateMode", on);
}

void KxTestRecordingGraphics::SetTessProperty(int32_t property, int32_t value) {
    Record(calls, "SetTessProperty", property, value);
}

// Not linked to SetTessProperty, whose value goes only into the log: the answer is 0 for any
// property.
double KxTestRecordingGraphics::GetTessProperty(int32_t property) {
    Record(calls, "GetTessProperty", property);
    return 0.0;
}

// Nothing is pending here, as each line is in calls by the time its method returns; the line shows
// only that the caller asked.
void KxTestRecordingGraphics::Finish() {
    Record(calls, "Finish");
}

bool KxTestRecordingGraphics::SupportsProgressiveRender() {
    Record(calls, "SupportsProgressiveRender");
    return false;
}
