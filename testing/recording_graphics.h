/*
 * Stands in for a drawing back end so that a test can see what the code under test drew. That code
 * calls the virtuals of KxOglGraphics, the overrides here add their text to one shared list, and
 * the test reads the list directly or through Count and CallsOf. The list keeps call order across
 * all operations, so a test can check nesting and sequence as well as arguments. Nothing marks
 * where one stage of a test ends and the next begins; Clear between stages does that.
 */
#pragma once
#include <string>
#include <vector>

#include "graphics/opengl/graphics.h"

// A graphics back end for tests of code that draws through the graphics interface: every operation
// appends one line "Name(arguments)" to calls and answers false, 0, null or the empty text box
// (1, 1, 0, 0, 0, 0); outputs are zeroed. The interface's own bodies run as in any back end, so
// UploadTextureByIndex logs itself and then the UploadTexture it makes. Numbers are written in their
// shortest exact form, vectors as (x, y, z), booleans as true or false, null pointers as null, texts
// in double quotes with units above 0x7E as \uXXXX.
class KxTestRecordingGraphics : public KxOglGraphics {
public:
    // Takes the bare operation name without a parenthesis. Names match whole: "DrawImage2D" does
    // not take in lines of DrawImage2DAtImageSize, because the character after the name must be
    // "(". A misspelt name gives 0 and no error, so a check for zero calls passes on a typo too.
    int32_t Count(const std::string& name) const;  // lines of that operation
    // The lines of calls that start with the name followed by "(".
    std::vector<std::string> CallsOf(const std::string& name) const;
    // Empties the list and touches nothing else. Vectors returned earlier by CallsOf are copies
    // and stay valid.
    void Clear() { calls.clear(); }

    // Public so that a test can compare the whole sequence with an expected list, or search it for
    // text that the two helpers do not cover. An element is a complete line, such as
    // SetLineWidth(1.5).
    std::vector<std::string> calls;

    // The pass calls are recorded like any others and no pass state is kept here, so a missing or
    // doubled End goes unnoticed unless the test compares the lines or the counts of Begin and
    // End.
    void BeginPass3D() override;
    void EndPass3D() override;
    void BeginScreenPass() override;
    void EndScreenPass() override;
    void BeginOverlayPass() override;
    void EndOverlayPass() override;
    void SetLineWidth(float width) override;
    void SetColour(const KxLVec3f& colour, double alpha) override;
    void SetLineStipple(int32_t factor, uint16_t pattern) override;
    // With the answer false, code that asks before it draws text takes its other branch. A test of
    // the text branch needs a subclass that overrides this.
    bool CanDrawText(const KxOglTextFont* font, const char16_t* text) override;
    void DrawBitmapText3D(const KxOglTextFont* font, const char16_t* text, const KxLVec3f& point, int32_t dx,
                          int32_t dy) override;
    void DrawBitmapText2D(const KxOglTextFont* font, const char16_t* text, const KxLVec2f& point, int32_t dx,
                          int32_t dy) override;
    // The box is the empty one whatever the text or font, so a layout computed from text size sees
    // no extent here.
    KxOglTextBox* GetTextBox(KxOglTextBox* box, const KxOglTextFont* font, const char16_t* text) override;
    // Both outputs are zeroed as well as the answer being false, so a caller that ignores the
    // result computes with 0 and not with uninitialised values.
    bool GetFontMetrics(const KxOglTextFont* font, int32_t* descent, int32_t* ascent) override;
    void DrawLine3D(const KxLVec3f& a, const KxLVec3f& b) override;
    void DrawLine2D(const KxLVec2f& a, const KxLVec2f& b) override;
    void DrawPoint3D(const KxLVec3f& point) override;
    void DrawPoint2D(const KxLVec2f& point) override;
    void DrawRectangle3D(const KxLVec3f& corner, const KxLVec3f& u, const KxLVec3f& v, bool filled) override;
    void DrawRectangle2D(const KxLVec2f& a, const KxLVec2f& b, bool filled) override;
    void DrawTriangle3D(const KxLVec3f& a, const KxLVec3f& b, const KxLVec3f& c, bool filled) override;
    void DrawTriangle2D(const KxLVec2f& a, const KxLVec2f& b, const KxLVec2f& c, bool filled) override;
    void DrawCircle3D(const KxLVec3f& centre, const KxLVec3f& normal, double radius, bool filled) override;
    void DrawCircle2D(const KxLVec2f& centre, double radius, bool filled) override;
    void DrawEllipse2D(const KxLVec2f& centre, double radiusX, double radiusY, bool filled,
                       int32_t segments) override;
    void DrawArc3D(const KxLVec3f& centre, const KxLVec3f& start, const KxLVec3f& end, const KxLVec3f& normal,
                   bool filled) override;
    void DrawArc2D(const KxLVec2f& centre, const KxLVec2f& start, const KxLVec2f& end, bool filled) override;
    void DrawQuadraticCurve2D(const KxLVec2f& p0, const KxLVec2f& p1, const KxLVec2f& p2,
                              int32_t segments) override;
    void DrawPolyline2D(const KxUPtrVector<KxLVec2f>& points) override;
    void DrawSphere(const KxLVec3f& centre, double radius) override;
    void DrawCylinder(const KxLVec3f& a, const KxLVec3f& b, double radius) override;
    void DrawCone(const KxLVec3f& a, const KxLVec3f& b, double radiusA, double radiusB) override;
    void DrawBox(const KxLVec3f& corner, const KxLVec3f& u, const KxLVec3f& v, const KxLVec3f& w,
                 bool filled) override;
    void DrawPolyline3D(const KxUPtrVector<KxLVec3f>& points) override;
    void DrawImage2D(int32_t imageIndex, const KxLVec2f& position, int32_t width, int32_t height,
                     double alpha) override;
    void DrawImage2DAtImageSize(int32_t imageIndex, const KxLVec2f& position, double alpha) override;
    // A polygon is spread over several lines: this one, those of its texture coordinates, normals,
    // colours and vertices in the order they were made, then EndPolygon. To check one polygon,
    // read the stretch of calls between the two.
    void BeginConvexPolygon(int32_t flags) override;
    void PolygonTexCoord(const KxLVec2f& texCoord) override;
    void PolygonVertex(const KxLVec3f& point) override;
    void PolygonNormal(const KxLVec3f& normal) override;
    void PolygonColour(const KxLVec3f& colour, double alpha) override;
    void EndPolygon() override;
    void BeginComplexPolygon(int32_t flags) override;
    void BeginContour() override;
    void EndContour() override;
    void EndComplexPolygon() override;
    void EnableLighting(bool on) override;
    void EnableBlending(bool on) override;
    void EnableDepthTest(bool on) override;
    void SetDepthMask(bool on) override;
    // The answer false tells the caller that nothing was uploaded, so code that remembers
    // successful uploads may try again at the next draw and add another line.
    bool UploadTexture(const KxOglImageHeader* header, const uint8_t* pixels) override;
    // One call here also raises the count of UploadTexture by one, so that count covers direct
    // uploads and those by index together.
    bool UploadTextureByIndex(int32_t imageIndex) override;
    bool HasOglContext() override;
    bool HasAlternateContext() override;
    // Null, in agreement with HasOglContext answering false; code that works on the context itself
    // must ask first.
    KxOglContext* GetOglContext() override;
    KxOglGraphicsContext* GetAlternateContext() override;
    void SetDepth2D(double z) override;
    void ClearDepth() override;
    void ReservedHookA() override;
    // Answers 0 at each call, so a test that needs an error reported must override this.
    int32_t GetError() override;
    void ClearDepthBuffer() override;
    void SetPolygonOffset(double units) override;
    void SetDepthRange(const double range[2]) override;
    // Gives back 0, 0 and not the range last passed to SetDepthRange. Code that saves the range,
    // changes it and restores it therefore ends with a recorded SetDepthRange of zeros.
    void GetDepthRange(double range[2]) override;
    void SetPointSize(float size) override;
    void SetMaterial(const KxLVec3f& ambient, const KxLVec3f& diffuse, const KxLVec3f& specular, double alpha,
                     double shininess) override;
    void SetDepthFunc(int32_t mode) override;
    void EnableClipPlanes(bool on) override;
    void ResetClipPlanes() override;
    void AddClipPlane(const KxLPlane3f& plane) override;
    void ApplyClipPlanes() override;
    void DrawStyledText3D(const KxOglTextFont* font, const char16_t* text, const KxLVec3f& point) override;
    void DrawStyledText2D(const KxOglTextFont* font, const char16_t* text, const KxLVec2f& point) override;
    // Both arrays need room for 16 doubles. They come back all zero, not as identity, so a point
    // multiplied by them gets w = 0, which matters to code that then divides by w.
    void GetMatrices(double projection[16], double modelView[16]) override;
    void DrawPixels(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* rgba,
                    const float* depth) override;
    void DrawPointArray(int32_t count, const float* positions, const uint8_t* colours) override;
    bool IsImageFormatSupported(int32_t format) override;
    bool IsImageIndexSupported(int32_t imageIndex) override;
    int32_t ReservedQueryA() override;
    void ReservedHookB() override;
    void RotateTexture(double degrees) override;
    void TranslateTexture(double dx, double dy) override;
    void ScaleTexture(double sx, double sy) override;
    void LoadTextureMatrix(const double matrix[16]) override;
    void SetTextureWindow(const KxLBox3f& box) override;
    // No matrix stack is kept, so an unmatched PopMatrix does not fail; compare the counts of
    // PushMatrix and PopMatrix to check balance.
    void PushMatrix() override;
    void PopMatrix() override;
    void Rotate(double degrees, double x, double y, double z) override;
    void Translate(const KxLVec3f& translation) override;
    void Scale(const KxLVec3f& scale) override;
    void MultMatrix(const double matrix[16]) override;
    void BeginHiddenLinePass() override;
    void EndHiddenLinePass() override;
    void PushLights() override;
    void PopLights() override;
    void BeginLights() override;
    void AddAmbientLight(const KxLVec3f& colour) override;
    void SetLightColours(const KxLVec3f& ambient, const KxLVec3f& diffuse, const KxLVec3f& specular) override;
    void AddHeadLight() override;
    void AddDirectionalLight(const KxLVec3f& direction, bool eyeFixed) override;
    void AddPointLight(const KxLVec3f& position, const KxLVec3f& attenuation, bool eyeFixed) override;
    void AddSpotLight(const KxLVec3f& position, const KxLVec3f& attenuation, const KxLVec3f& direction,
                      double cutOff, double exponent, bool eyeFixed) override;
    void EndLights() override;
    void SetPerspective(double left, double right, double bottom, double top, double nearDistance,
                        double farDistance) override;
    void SetOrtho(double left, double right, double bottom, double top, double nearDistance,
                  double farDistance) override;
    void TranslateView(const KxLVec3f& translation) override;
    void RotateView(const KxLRotation& rotation) override;
    void ApplyCameraRotation() override;
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    double GetNearClipOffset() override;
    bool SupportsOcclusionQueries() override;
    // Each call gives the same id, 0, so queries cannot be told apart by id in the recorded lines.
    uint32_t GenQuery() override;
    void DeleteQuery(uint32_t query) override;
    // Stays false however often it is asked; a loop that waits for true without a bound would not
    // end.
    bool IsQueryResultAvailable(uint32_t query) override;
    uint32_t GetQueryResult(uint32_t query) override;
    void DrawOcclusionBox(uint32_t query, const KxLBox3f& box) override;
    void* GetBackendLight(void* light, void* previous) override;
    int32_t ReservedQueryB() override;
    bool SupportsBackendBackground(KxOaViewer* viewer, int32_t width, int32_t height) override;
    void SetAlternateMode(bool on) override;
    void SetTessProperty(int32_t property, int32_t value) override;
    // Answers 0 even after SetTessProperty has set another value, as settings are recorded and not
    // stored.
    double GetTessProperty(int32_t property) override;
    void Finish() override;
    bool SupportsProgressiveRender() override;
};
