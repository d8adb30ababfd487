#pragma once
#include <cstdint>

#include "graphics/text/text_font.h"
#include "math/line_plane.h"
#include "runtime/api.h"
#include "runtime/weak_ref.h"
#include "viewer/camera.h"

template <typename T>
class KxUPtrVector;
class KxOaViewer;
class KxOglContext;
class KxOglImageHeader;
class KxOglBackgroundHandler;

// The state a graphics back end keeps for the geometry it draws: point sizes the viewer sets each
// frame and the frame's clip planes. Base of the OpenGL context and of render devices.
class KX_API KxOglGraphicsContext {
public:
    static constexpr int32_t kMaxClipPlanes = 6;

    KxOglGraphicsContext() = default;
    KxOglGraphicsContext(const KxOglGraphicsContext&) = delete;
    KxOglGraphicsContext& operator=(const KxOglGraphicsContext&) = delete;
    virtual ~KxOglGraphicsContext() = default;

    // Copies the first min(count, 6) planes and stores that count; a negative count stores none.
    void SetClipPlanes(const KxLPlane3f* planes, int32_t count);

    // The render-state settings 2D representations set before they draw.
    enum RenderState : int32_t { eDrawing2D = 0, eVertexColourStroke = 1, eImageFill = 2 };
    bool GetRenderState(RenderState which) const { return m_renderState[which]; }
    // Stores the value; OnRenderStateChanged hears only a real change.
    void SetRenderState(RenderState which, bool value);
    // A pass begins: nothing is drawn as 2D yet.
    void BeginRenderPass() { SetRenderState(eDrawing2D, false); }
    virtual void OnRenderStateChanged(RenderState) {}
    // Brings the settings to the device; the OpenGL context draws no 2D figures and needs none.
    virtual void ApplyRenderState() {}

    void* currentNode = nullptr;  // the scene node the viewer is drawing, null between frames
    int32_t value = 0;
    float pointSize = 1.0f;      // ordinary points
    float snapPointSize = 1.0f;  // snap points
    int32_t clipPlaneCount = 0;  // 0 to 6
    KxLPlane3f clipPlanes[kMaxClipPlanes] = {};
    // With the flag set, a handler that accepts draws the view's background (not owned).
    bool customBackground = false;
    KxOglBackgroundHandler* backgroundHandler = nullptr;

private:
    bool m_renderState[3] = {false, false, false};
};

// The drawing surface every part of the engine draws through: passes, transforms, materials,
// lights, clip planes, primitives, text and images. Operations keep this declaration order, which
// plug-ins and back ends rely on. 2D operations take points of the current 2D pass and draw at the
// 2D depth; 3D ones take model points, to which the back end adds its model offset. Operations on
// missing images, fonts or renderers do nothing or answer false, 0 or the empty text box; a null
// font stands for the back end's default font.
class KX_API KxOglGraphics : public KxUWeakReferenceTarget {
public:
    // The tessellator's winding-rule property.
    static constexpr int32_t kTessWindingRule = 100140;

    KxOglGraphics() = default;
    KxOglGraphics(const KxOglGraphics&) = delete;
    KxOglGraphics& operator=(const KxOglGraphics&) = delete;

    virtual void BeginPass3D() = 0;
    virtual void EndPass3D() = 0;
    virtual void BeginScreenPass() = 0;  // one unit per pixel, origin at the viewport's lower left
    virtual void EndScreenPass() = 0;
    virtual void BeginOverlayPass() = 0;  // both matrices left at identity for the caller
    virtual void EndOverlayPass() = 0;
    virtual void SetLineWidth(float width) = 0;
    virtual void SetColour(const KxLVec3f& colour, double alpha) = 0;
    // A factor of 0 or the pattern 0xFFFF turns stippling off.
    virtual void SetLineStipple(int32_t factor, uint16_t pattern) = 0;
    virtual bool CanDrawText(const KxOglTextFont* font, const char16_t* text) = 0;
    virtual void DrawBitmapText3D(const KxOglTextFont* font, const char16_t* text, const KxLVec3f& point,
                                  int32_t dx, int32_t dy) = 0;
    virtual void DrawBitmapText2D(const KxOglTextFont* font, const char16_t* text, const KxLVec2f& point,
                                  int32_t dx, int32_t dy) = 0;
    // Fills box and returns it.
    virtual KxOglTextBox* GetTextBox(KxOglTextBox* box, const KxOglTextFont* font, const char16_t* text) = 0;
    virtual bool GetFontMetrics(const KxOglTextFont* font, int32_t* descent, int32_t* ascent) = 0;
    virtual void DrawLine3D(const KxLVec3f& a, const KxLVec3f& b) = 0;
    virtual void DrawLine2D(const KxLVec2f& a, const KxLVec2f& b) = 0;
    virtual void DrawPoint3D(const KxLVec3f& point) = 0;
    virtual void DrawPoint2D(const KxLVec2f& point) = 0;
    // The parallelogram corner, corner + u, corner + u + v, corner + v.
    virtual void DrawRectangle3D(const KxLVec3f& corner, const KxLVec3f& u, const KxLVec3f& v,
                                 bool filled) = 0;
    virtual void DrawRectangle2D(const KxLVec2f& a, const KxLVec2f& b, bool filled) = 0;
    virtual void DrawTriangle3D(const KxLVec3f& a, const KxLVec3f& b, const KxLVec3f& c, bool filled) = 0;
    virtual void DrawTriangle2D(const KxLVec2f& a, const KxLVec2f& b, const KxLVec2f& c, bool filled) = 0;
    virtual void DrawCircle3D(const KxLVec3f& centre, const KxLVec3f& normal, double radius, bool filled) = 0;
    virtual void DrawCircle2D(const KxLVec2f& centre, double radius, bool filled) = 0;
    virtual void DrawEllipse2D(const KxLVec2f& centre, double radiusX, double radiusY, bool filled,
                               int32_t segments) = 0;
    // Counter-clockwise about the normal from start to end; filled draws the pie.
    virtual void DrawArc3D(const KxLVec3f& centre, const KxLVec3f& start, const KxLVec3f& end,
                           const KxLVec3f& normal, bool filled) = 0;
    virtual void DrawArc2D(const KxLVec2f& centre, const KxLVec2f& start, const KxLVec2f& end,
                           bool filled) = 0;
    virtual void DrawQuadraticCurve2D(const KxLVec2f& p0, const KxLVec2f& p1, const KxLVec2f& p2,
                                      int32_t segments) = 0;
    virtual void DrawPolyline2D(const KxUPtrVector<KxLVec2f>& points) = 0;  // nothing below 2 points
    virtual void DrawSphere(const KxLVec3f& centre, double radius) = 0;
    virtual void DrawCylinder(const KxLVec3f& a, const KxLVec3f& b, double radius) = 0;
    virtual void DrawCone(const KxLVec3f& a, const KxLVec3f& b, double radiusA, double radiusB) = 0;
    virtual void DrawBox(const KxLVec3f& corner, const KxLVec3f& u, const KxLVec3f& v, const KxLVec3f& w,
                         bool filled) = 0;
    virtual void DrawPolyline3D(const KxUPtrVector<KxLVec3f>& points) = 0;  // nothing below 2 points
    virtual void DrawImage2D(int32_t imageIndex, const KxLVec2f& position, int32_t width, int32_t height,
                             double alpha) = 0;
    virtual void DrawImage2DAtImageSize(int32_t imageIndex, const KxLVec2f& position, double alpha) = 0;
    // Flags: 1 normals, 2 per-vertex colours, 4 explicit texture coordinates.
    virtual void BeginConvexPolygon(int32_t flags) = 0;
    virtual void PolygonTexCoord(const KxLVec2f& texCoord) = 0;
    virtual void PolygonVertex(const KxLVec3f& point) = 0;
    virtual void PolygonNormal(const KxLVec3f& normal) = 0;
    virtual void PolygonColour(const KxLVec3f& colour, double alpha) = 0;
    virtual void EndPolygon() = 0;
    virtual void BeginComplexPolygon(int32_t flags) = 0;
    virtual void BeginContour() = 0;
    virtual void EndContour() = 0;
    virtual void EndComplexPolygon() = 0;
    virtual void EnableLighting(bool on) = 0;
    virtual void EnableBlending(bool on) = 0;
    virtual void EnableDepthTest(bool on) = 0;
    virtual void SetDepthMask(bool on) = 0;
    // Null turns texturing off; answers whether the back end has ever textured.
    virtual bool UploadTexture(const KxOglImageHeader* header, const uint8_t* pixels) = 0;
    // The stored image's header and pixels to UploadTexture; an invalid index passes null.
    virtual bool UploadTextureByIndex(int32_t imageIndex);
    virtual ~KxOglGraphics();
    virtual bool HasOglContext() = 0;
    virtual bool HasAlternateContext() = 0;
    virtual KxOglContext* GetOglContext() = 0;
    virtual KxOglGraphicsContext* GetAlternateContext() = 0;
    virtual void SetDepth2D(double z) = 0;
    virtual void ClearDepth() = 0;  // with depth writes forced on
    virtual void ReservedHookA() = 0;
    virtual int32_t GetError() = 0;                         // reading clears it
    virtual void ClearDepthBuffer() = 0;                    // under the current depth mask
    virtual void SetPolygonOffset(double units) = 0;        // 0 turns the offset off
    virtual void SetDepthRange(const double range[2]) = 0;  // near, far
    virtual void GetDepthRange(double range[2]) = 0;
    virtual void SetPointSize(float size) = 0;
    // Front and back; shininess in 0..1.
    virtual void SetMaterial(const KxLVec3f& ambient, const KxLVec3f& diffuse, const KxLVec3f& specular,
                             double alpha, double shininess) = 0;
    // 0 restores the depth function of the current pass or transform level; 1 always passes.
    virtual void SetDepthFunc(int32_t mode) = 0;
    virtual void EnableClipPlanes(bool on) = 0;
    virtual void ResetClipPlanes() = 0;
    virtual void AddClipPlane(const KxLPlane3f& plane) = 0;  // model coordinates; beyond the maximum ignored
    virtual void ApplyClipPlanes() = 0;
    virtual void DrawStyledText3D(const KxOglTextFont* font, const char16_t* text, const KxLVec3f& point) = 0;
    virtual void DrawStyledText2D(const KxOglTextFont* font, const char16_t* text, const KxLVec2f& point) = 0;
    virtual void GetMatrices(double projection[16], double modelView[16]) = 0;
    // At window position (x, y); either block may be null.
    virtual void DrawPixels(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* rgba,
                            const float* depth) = 0;
    // Three floats and, unless colours is null, four bytes per point.
    virtual void DrawPointArray(int32_t count, const float* positions, const uint8_t* colours) = 0;
    virtual bool IsImageFormatSupported(int32_t format) = 0;
    // IsImageFormatSupported of the stored image's format; false when there is no image.
    virtual bool IsImageIndexSupported(int32_t imageIndex);
    virtual int32_t ReservedQueryA() = 0;
    virtual void ReservedHookB() = 0;
    virtual void RotateTexture(double degrees) = 0;
    virtual void TranslateTexture(double dx, double dy) = 0;
    virtual void ScaleTexture(double sx, double sy) = 0;
    virtual void LoadTextureMatrix(const double matrix[16]) = 0;
    virtual void SetTextureWindow(const KxLBox3f& box) = 0;  // the box's x and y range onto 0..1
    // Saves the model-view matrix with the model offset, the 2D depth and the depth function.
    virtual void PushMatrix() = 0;
    virtual void PopMatrix() = 0;
    virtual void Rotate(double degrees, double x, double y, double z) = 0;
    virtual void Translate(const KxLVec3f& translation) = 0;  // kept in the model offset
    virtual void Scale(const KxLVec3f& scale) = 0;
    virtual void MultMatrix(const double matrix[16]) = 0;
    virtual void BeginHiddenLinePass() = 0;
    virtual void EndHiddenLinePass() = 0;
    virtual void PushLights() = 0;
    virtual void PopLights() = 0;
    virtual void BeginLights() = 0;
    virtual void AddAmbientLight(const KxLVec3f& colour) = 0;
    virtual void SetLightColours(const KxLVec3f& ambient, const KxLVec3f& diffuse,
                                 const KxLVec3f& specular) = 0;
    virtual void AddHeadLight() = 0;
    virtual void AddDirectionalLight(const KxLVec3f& direction, bool eyeFixed) = 0;
    // Attenuation: constant, linear, quadratic.
    virtual void AddPointLight(const KxLVec3f& position, const KxLVec3f& attenuation, bool eyeFixed) = 0;
    // Cut-off in radians, exponent in 0..1.
    virtual void AddSpotLight(const KxLVec3f& position, const KxLVec3f& attenuation,
                              const KxLVec3f& direction, double cutOff, double exponent, bool eyeFixed) = 0;
    virtual void EndLights() = 0;
    virtual void SetPerspective(double left, double right, double bottom, double top, double nearDistance,
                                double farDistance) = 0;
    virtual void SetOrtho(double left, double right, double bottom, double top, double nearDistance,
                          double farDistance) = 0;
    virtual void TranslateView(const KxLVec3f& translation) = 0;
    virtual void RotateView(const KxLRotation& rotation) = 0;
    virtual void ApplyCameraRotation() = 0;
    virtual void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual double GetNearClipOffset() = 0;
    virtual bool SupportsOcclusionQueries() = 0;
    virtual uint32_t GenQuery() = 0;
    virtual void DeleteQuery(uint32_t query) = 0;
    virtual bool IsQueryResultAvailable(uint32_t query) = 0;
    virtual uint32_t GetQueryResult(uint32_t query) = 0;  // samples that passed
    // In the current OpenGL coordinates: the caller applies the model offset.
    virtual void DrawOcclusionBox(uint32_t query, const KxLBox3f& box) = 0;
    virtual void* GetBackendLight(void* light, void* previous) = 0;
    virtual int32_t ReservedQueryB() = 0;
    virtual bool SupportsBackendBackground(KxOaViewer* viewer, int32_t width, int32_t height) = 0;
    virtual void SetAlternateMode(bool on) = 0;
    virtual void SetTessProperty(int32_t property, int32_t value) = 0;
    virtual double GetTessProperty(int32_t property) = 0;
    virtual void Finish() = 0;
    // Whether frames can be refined by a progressive renderer drawn through this back end.
    virtual bool SupportsProgressiveRender() = 0;

    int32_t GetWindingRule();
    void SetWindingRule(int32_t rule);
    // A horizontal length in pixels as a length in view space at distance 1 before the eye; 0
    // before the first frame (no viewport width) or for an invalid camera.
    double PixelsToNearPlane(double pixels) const;
    // The box projected through the camera (its own aspect) in viewport pixels; null does nothing.
    void GetScreenRect(const KxLBox3f& box, KxLBox2f* rect) const;
    void RaiseLevel(int32_t level);  // keeps the larger

    KxNvCamera camera;  // filled by the viewer before each frame
    int32_t viewportWidth = 0;
    int32_t viewportHeight = 0;
    int32_t unusedValue = 0;
    int32_t requestLevel = 0;  // 2 asks the viewer to act after the frame
};
