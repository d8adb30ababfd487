#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "graphics/opengl/graphics.h"
#include "graphics/text/text_font.h"
#include "runtime/api.h"

class KxOglComplexPolygon;
class KxOglLightSet;
class KxOglLightStack;
class KxOglPolygon;
class KxOglText;
class KxOglTextFactory;
class KxOglTextStyle;

// One level of the graphics object's state: a pass or a PushMatrix. The model offset is the
// translation kept out of OpenGL's matrix and added, in doubles, to every point sent.
struct KxOglGraphicsState {
    double depth2D = 0.0;  // z of the 2D operations
    KxLVec3f offset = {0.0, 0.0, 0.0};
    int32_t savedDepthFunc = 0;  // GL_DEPTH_FUNC when the record was pushed; restored on pop
};

// The OpenGL 1.x implementation of the graphics interface over one KxOglContext, which it owns.
// Translations stay out of the model-view matrix: the model offset of the current state record
// (minus the camera position at BeginPass3D) is added to every point in double precision before
// it becomes a float, so large world coordinates keep their precision near the camera. The base
// state record and the base light set are never popped. Needs a current GL context throughout.
class KX_API KxOglOpenGLGraphics : public KxOglGraphics {
public:
    // Component "KxOglOpenGLGraphics": the OpenGL feature options and the image store.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // Takes the context (setting its graphics field) and the factory of screen-text renderers (may
    // be null: no screen text); depthBits fixes the near clip offset.
    KxOglOpenGLGraphics(KxOglContext* context, KxOglTextFactory* textFactory, int32_t depthBits);
    ~KxOglOpenGLGraphics() override;

    void BeginPass3D() override;
    void EndPass3D() override;
    void BeginScreenPass() override;
    void EndScreenPass() override;
    void BeginOverlayPass() override;
    void EndOverlayPass() override;
    void SetLineWidth(float width) override;
    void SetColour(const KxLVec3f& colour, double alpha) override;
    void SetLineStipple(int32_t factor, uint16_t pattern) override;
    bool CanDrawText(const KxOglTextFont* font, const char16_t* text) override;
    void DrawBitmapText3D(const KxOglTextFont* font, const char16_t* text, const KxLVec3f& point, int32_t dx,
                          int32_t dy) override;
    void DrawBitmapText2D(const KxOglTextFont* font, const char16_t* text, const KxLVec2f& point, int32_t dx,
                          int32_t dy) override;
    KxOglTextBox* GetTextBox(KxOglTextBox* box, const KxOglTextFont* font, const char16_t* text) override;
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
    bool UploadTexture(const KxOglImageHeader* header, const uint8_t* pixels) override;
    bool HasOglContext() override;
    bool HasAlternateContext() override;
    KxOglContext* GetOglContext() override;
    KxOglGraphicsContext* GetAlternateContext() override;
    void SetDepth2D(double z) override;
    void ClearDepth() override;
    void ReservedHookA() override;
    int32_t GetError() override;
    void ClearDepthBuffer() override;
    void SetPolygonOffset(double units) override;
    void SetDepthRange(const double range[2]) override;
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
    void GetMatrices(double projection[16], double modelView[16]) override;
    void DrawPixels(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* rgba,
                    const float* depth) override;
    void DrawPointArray(int32_t count, const float* positions, const uint8_t* colours) override;
    bool IsImageFormatSupported(int32_t format) override;
    int32_t ReservedQueryA() override;
    void ReservedHookB() override;
    void RotateTexture(double degrees) override;
    void TranslateTexture(double dx, double dy) override;
    void ScaleTexture(double sx, double sy) override;
    void LoadTextureMatrix(const double matrix[16]) override;
    void SetTextureWindow(const KxLBox3f& box) override;
    void PushMatrix() override;
    void PopMatrix() override;
    void Rotate(double degrees, double x, double y, double z) override;
    void Translate(const KxLVec3f& translation) override;
    void Scale(const KxLVec3f& scale) override;
    // A linear part that cannot be inverted goes to OpenGL whole, with the offset, which becomes 0.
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
    uint32_t GenQuery() override;
    void DeleteQuery(uint32_t query) override;
    bool IsQueryResultAvailable(uint32_t query) override;
    uint32_t GetQueryResult(uint32_t query) override;
    void DrawOcclusionBox(uint32_t query, const KxLBox3f& box) override;
    void* GetBackendLight(void* light, void* previous) override;
    int32_t ReservedQueryB() override;
    bool SupportsBackendBackground(KxOaViewer* viewer, int32_t width, int32_t height) override;
    void SetAlternateMode(bool on) override;
    void SetTessProperty(int32_t property, int32_t value) override;
    double GetTessProperty(int32_t property) override;
    void Finish() override;
    bool SupportsProgressiveRender() override { return false; }

    // For callers that draw directly.
    void ResetState();
    static void LoadProjectionIdentity();  // leaves the model-view matrix selected
    static void LoadModelViewIdentity();
    static void EnableCap(uint32_t cap, bool on);
    void RasterPos2D(const KxLVec2f& point) const;   // at the 2D depth
    static void RasterPos3D(const KxLVec3f& point);  // without the offset
    void Vertex2D(const KxLVec2f& point) const;      // at the 2D depth
    void Vertex3D(const KxLVec3f& point) const;      // plus the offset
    static void TexCoord2D(const KxLVec2f& texCoord);
    static void TexCoord2D(const KxLVec2f* texCoord);
    // The cached screen-text renderer of the font (null: the default font), made afresh when the
    // record no longer equals the font it was made for; null when the factory makes none.
    KxOglText* GetTextRenderer(const KxOglTextFont* font);
    // The shared style of the font at its screen size in model units at the near plane; the cache
    // holds it.
    KxOglTextStyle* GetTextStyle(const KxOglTextFont* font);
    // The near clip option, or automatically 1e-7 above 16 depth bits and 1e-5 otherwise.
    static double DefaultNearClipOffset(int32_t depthBits);

    const KxOglGraphicsState& GetCurrentState() const { return *m_currentState; }
    int32_t GetStateDepth() const { return int32_t(m_states.size()); }
    int32_t GetMaxLights() const { return m_maxLights; }
    const KxOglLightStack& GetLightStack() const { return *m_lightStack; }
    const KxOglLightSet* GetCurrentLights() const;  // between BeginLights and EndLights
    int32_t GetClipPlaneCount() const { return m_clipPlaneCount; }
    bool IsTextured() const { return m_textured; }
    const KxOglTextFont& GetDefaultFont() const { return m_defaultFont; }

private:
    void PushFreshState();
    void PushStateCopy();
    void PopState();  // never the base record
    void EndPass();
    void BeginPassCommon();  // attributes, fresh record, state reset
    void DisableClipPlanes(int32_t count);
    static void PushIdentity(uint32_t matrixMode);  // selects it, pushes it and loads the identity
    void AfterStateChange(uint32_t shadowValues, bool dirtyAppearance);
    KxLVec3f Offset(const KxLVec3f& p) const;
    const KxOglTextFont& FontOr(const KxOglTextFont* font) const { return font ? *font : m_defaultFont; }
    void DeleteTextRenderers();
    void DrawStyledText(const KxOglTextFont* font, const char16_t* text, const KxLVec3f& at);
    void DrawFlat3D(const KxLVec3f* corners, int32_t count, bool filled) const;
    void DrawFlat2D(const KxLVec2f* corners, int32_t count, bool filled) const;
    void SetUpPolygonColours(int32_t flags);
    void BeginPolygon(KxOglPolygon* polygon, int32_t flags);
    KxOglComplexPolygon* GetComplexPolygon();
    // Points already in OpenGL's coordinates; offset goes to the texture-coordinate form only.
    void DrawArc(const KxLVec3f& centre, const KxLVec3f& start, const KxLVec3f& end, const KxLVec3f& normal,
                 const KxLVec3f& offset, bool filled);

    std::unique_ptr<KxOglContext> m_context;
    int32_t m_maxLights = 0;
    std::unique_ptr<KxOglLightStack> m_lightStack;
    KxOglGraphicsState* m_currentState = nullptr;
    std::vector<KxOglGraphicsState> m_states;
    int32_t m_maxClipPlanes = 0;
    int32_t m_clipPlaneCount = 0;
    double m_nearClipOffset = 0.0;
    KxOglTextFont m_defaultFont;
    std::unique_ptr<KxOglTextFactory> m_textFactory;
    std::map<const KxOglTextFont*, KxOglText*> m_textRenderers;  // by font record address; owned
    KxOglPolygon* m_openPolygon = nullptr;
    std::unique_ptr<KxOglPolygon> m_convexPolygon;
    std::unique_ptr<KxOglComplexPolygon> m_complexPolygon;
    bool m_textured = false;
};
