// The OpenGL graphics object: construction, passes and the state reset, state records, model
// transforms with the model offset, view and texture matrices, depth and buffers, the hidden-line
// pass, colours and materials, lights and clip planes.
#include "graphics/opengl/opengl_graphics.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "graphics/appearance/image.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/light_stack.h"
#include "graphics/opengl/opengl_options.h"
#include "graphics/opengl/polygon.h"
#include "graphics/text/text.h"
#include "math/matrix_inverse.h"
#include "math/rotation.h"
#include "runtime/component.h"

namespace {

KxUComponent g_opengl_graphics_component;

constexpr double kOglGraphicsDegreesPerRadian = 57.29577951308232;

GLint OglGraphicsInteger(GLenum pname) {
    GLint value[4] = {};
    glGetIntegerv(pname, value);
    return value[0];
}

void OglGraphicsMaterial(GLenum pname, float r, float g, float b, float a) {
    const GLfloat value[4] = {r, g, b, a};
    glMaterialfv(GL_FRONT_AND_BACK, pname, value);
}

// glRotated of a quaternion, optionally turned the other way.
void OglGraphicsRotate(const KxLRotation& q, double sign) {
    KxLVec3f axis;
    const double angle = KxLRotationGetAxisAngle(&q, &axis);
    glRotated(sign * angle * kOglGraphicsDegreesPerRadian, axis.x, axis.y, axis.z);
}

}  // namespace

void KxOglOpenGLGraphics::Init() {
    if (!KxUComponent::Init(&g_opengl_graphics_component, "KxOglOpenGLGraphics")) return;
    KxOglOpenGLOptions::Init();
    KxOglImageStore::Init();
}

void KxOglOpenGLGraphics::Term() {
    if (!KxUComponent::Term(&g_opengl_graphics_component)) return;
    KxOglImageStore::Term();
    KxOglOpenGLOptions::Term();
}

int32_t KxOglOpenGLGraphics::IsInitialised() {
    return g_opengl_graphics_component.initCount;
}

KxOglOpenGLGraphics::KxOglOpenGLGraphics(KxOglContext* context, KxOglTextFactory* textFactory,
                                         int32_t depthBits)
    : m_context(context),
      m_maxLights(OglGraphicsInteger(GL_MAX_LIGHTS)),
      m_lightStack(std::make_unique<KxOglLightStack>()),
      m_maxClipPlanes(OglGraphicsInteger(GL_MAX_CLIP_PLANES)),
      m_nearClipOffset(DefaultNearClipOffset(depthBits)),
      m_defaultFont(u"Tahoma", 10),
      m_textFactory(textFactory) {
    m_context->graphics = this;
    PushFreshState();
}

KxOglOpenGLGraphics::~KxOglOpenGLGraphics() {
    m_openPolygon = nullptr;
    m_convexPolygon.reset();
    m_complexPolygon.reset();
    while (!m_states.empty()) {
        glDepthFunc(GLenum(m_states.back().savedDepthFunc));
        m_states.pop_back();
    }
    m_currentState = nullptr;
    DeleteTextRenderers();
    m_textFactory.reset();
    m_context.reset();
    m_lightStack.reset();
}

double KxOglOpenGLGraphics::DefaultNearClipOffset(int32_t depthBits) {
    const double option = KxOglOpenGLOptions::ReadNearClipOffsetOption();
    if (option != -1.0) return option;
    return depthBits > 16 ? 1e-7 : 1e-5;
}

// ---- state records ----

void KxOglOpenGLGraphics::PushFreshState() {
    KxOglGraphicsState fresh;
    fresh.savedDepthFunc = OglGraphicsInteger(GL_DEPTH_FUNC);
    m_states.push_back(fresh);
    m_currentState = &m_states.back();
}

void KxOglOpenGLGraphics::PushStateCopy() {
    KxOglGraphicsState copy = *m_currentState;
    copy.savedDepthFunc = OglGraphicsInteger(GL_DEPTH_FUNC);
    m_states.push_back(copy);
    m_currentState = &m_states.back();
}

void KxOglOpenGLGraphics::PopState() {
    glDepthFunc(GLenum(m_currentState->savedDepthFunc));
    m_states.pop_back();
    m_currentState = &m_states.back();
}

KxLVec3f KxOglOpenGLGraphics::Offset(const KxLVec3f& p) const {
    const KxLVec3f& o = m_currentState->offset;
    return {p.x + o.x, p.y + o.y, p.z + o.z};
}

// ---- passes ----

// OpenGL state changed behind the context's shadow: while the context runs a frame, the values
// become unknown so that the next setter issues its call, and at the points that reset materials
// and colour material the context applies them afresh.
void KxOglOpenGLGraphics::AfterStateChange(uint32_t shadowValues, bool dirtyAppearance) {
    if (!m_context->active) return;
    m_context->MarkUnknown(shadowValues);
    if (!dirtyAppearance) return;
    m_context->materialDirty = 1;
    m_context->appearanceDirty = 1;
    m_context->colourMaterialDirty = 1;
}

void KxOglOpenGLGraphics::ResetState() {
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    OglGraphicsMaterial(GL_AMBIENT, 1, 1, 1, 1);
    OglGraphicsMaterial(GL_DIFFUSE, 1, 1, 1, 1);
    OglGraphicsMaterial(GL_SPECULAR, 0, 0, 0, 1);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);
    OglGraphicsMaterial(GL_EMISSION, 0, 0, 0, 1);
    glColor4f(1, 1, 1, 1);
    glPointSize(1.0f);
    glLineWidth(1.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glFrontFace(GL_CCW);
    glShadeModel(GL_SMOOTH);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthFunc(GL_LESS);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    for (GLenum cap :
         {GL_LINE_STIPPLE, GL_POLYGON_STIPPLE, GL_LIGHTING, GL_COLOR_MATERIAL, GL_FOG, GL_TEXTURE_2D,
          GL_CULL_FACE, GL_ALPHA_TEST, GL_NORMALIZE, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T})
        glDisable(cap);
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    AfterStateChange(KxOglContext::eShadowAll, true);
}

void KxOglOpenGLGraphics::LoadProjectionIdentity() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

void KxOglOpenGLGraphics::LoadModelViewIdentity() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void KxOglOpenGLGraphics::EnableCap(uint32_t cap, bool on) {
    if (on)
        glEnable(GLenum(cap));
    else
        glDisable(GLenum(cap));
}

void KxOglOpenGLGraphics::BeginPassCommon() {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    PushFreshState();
    ResetState();
}

void KxOglOpenGLGraphics::DisableClipPlanes(int32_t count) {
    for (int32_t i = 0; i < count; ++i) glDisable(GLenum(GL_CLIP_PLANE0 + i));
}

void KxOglOpenGLGraphics::PushIdentity(uint32_t matrixMode) {
    glMatrixMode(GLenum(matrixMode));
    glPushMatrix();
    glLoadIdentity();
}

void KxOglOpenGLGraphics::BeginPass3D() {
    BeginPassCommon();
    PushIdentity(GL_PROJECTION);
    PushIdentity(GL_MODELVIEW);
    // A camera without a window (an invalid one) keeps the identity projection.
    double left = 0, right = 0, bottom = 0, top = 0;
    if (camera.GetWindow(&left, &right, &bottom, &top, 0.0)) {
        if (camera.IsPerspective())
            SetPerspective(left, right, bottom, top, camera.near, camera.far);
        else
            SetOrtho(left, right, bottom, top, camera.near, camera.far);
    }
    KxLRotation toCamera;
    KxLRotationConjugate(&camera.rotation, &toCamera);
    RotateView(toCamera);
    m_currentState->offset = {-camera.position.x, -camera.position.y, -camera.position.z};
}

void KxOglOpenGLGraphics::BeginScreenPass() {
    BeginPassCommon();
    DisableClipPlanes(m_maxClipPlanes);
    PushIdentity(GL_MODELVIEW);
    PushIdentity(GL_PROJECTION);
    glOrtho(0.0, double(viewportWidth), 0.0, double(viewportHeight), -1.0, 1.0);
    m_currentState->depth2D = 0.0;
    glShadeModel(GL_FLAT);
    AfterStateChange(KxOglContext::eShadowShadeModel, false);
    glDepthFunc(GL_ALWAYS);
    glMatrixMode(GL_MODELVIEW);
}

void KxOglOpenGLGraphics::BeginOverlayPass() {
    BeginPassCommon();
    DisableClipPlanes(m_maxClipPlanes);
    PushIdentity(GL_PROJECTION);
    PushIdentity(GL_MODELVIEW);
}

// The base record stays: an end without its begin does nothing.
void KxOglOpenGLGraphics::EndPass() {
    if (m_states.size() < 2) return;
    PopState();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    AfterStateChange(KxOglContext::eShadowAll, true);
}

void KxOglOpenGLGraphics::EndPass3D() {
    EndPass();
}

void KxOglOpenGLGraphics::EndScreenPass() {
    EndPass();
}

void KxOglOpenGLGraphics::EndOverlayPass() {
    EndPass();
}

// ---- model transforms ----

void KxOglOpenGLGraphics::PushMatrix() {
    PushStateCopy();
    glPushMatrix();
}

void KxOglOpenGLGraphics::PopMatrix() {
    if (m_states.size() < 2) return;
    glPopMatrix();
    PopState();
}

void KxOglOpenGLGraphics::Translate(const KxLVec3f& t) {
    m_currentState->offset = Offset(t);
}

// OpenGL gets the linear part only; the translation of M after the offset moves into the new
// offset t L^-1, so points sent as p + offset land where M and the old offset put them.
void KxOglOpenGLGraphics::MultMatrix(const double matrix[16]) {
    const KxLMatrix4f m = {{matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5], matrix[6],
                            matrix[7], matrix[8], matrix[9], matrix[10], matrix[11], matrix[12], matrix[13],
                            matrix[14], matrix[15]}};
    KxLMatrix3f linear, inverse;
    KxLMatrix3fFromMatrix4f(&m, &linear);
    const KxLVec3f t = Offset({m.m[12], m.m[13], m.m[14]});
    KxLVec3f offset = {0, 0, 0};
    const bool invertible = KxLMatrix3fInverseAdjugate(&linear, &inverse) &&
                            KxLVec3fIsFinite(KxLMatrix3fTransformVector(&offset, &t, &inverse));
    if (!invertible) {
        // A flattening matrix has no inverse: OpenGL takes the whole of it and the offset ends.
        KxLMatrix4f whole = m;
        whole.m[12] = t.x;
        whole.m[13] = t.y;
        whole.m[14] = t.z;
        glMultMatrixd(whole.m);
        m_currentState->offset = {0, 0, 0};
        return;
    }
    KxLMatrix4f linearOnly;
    const KxLVec3f none = {0, 0, 0};
    KxLMatrix4fFromLinearAndTranslation(&linearOnly, &linear, &none);
    glMultMatrixd(linearOnly.m);
    m_currentState->offset = offset;
}

void KxOglOpenGLGraphics::Rotate(double degrees, double x, double y, double z) {
    KxLVec3f axis;
    if (KxLVec3fSetNormalised(&axis, x, y, z) == 0.0) return;
    KxLRotation q;
    KxLRotationSetAxisAngle(&q, &axis, degrees / kOglGraphicsDegreesPerRadian);
    KxLMatrix4f m;
    KxLMatrix4fSetRotation(&m, &q);
    MultMatrix(m.m);
}

void KxOglOpenGLGraphics::Scale(const KxLVec3f& s) {
    KxLMatrix4f m;
    KxLMatrix4fSetScale(&m, &s);
    MultMatrix(m.m);
}

// ---- view, projection, texture matrix, viewport ----

void KxOglOpenGLGraphics::TranslateView(const KxLVec3f& t) {
    glTranslated(t.x, t.y, t.z);
}

void KxOglOpenGLGraphics::RotateView(const KxLRotation& rotation) {
    OglGraphicsRotate(rotation, 1.0);
}

void KxOglOpenGLGraphics::ApplyCameraRotation() {
    OglGraphicsRotate(camera.rotation, -1.0);
}

void KxOglOpenGLGraphics::SetPerspective(double left, double right, double bottom, double top,
                                         double nearDistance, double farDistance) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(left, right, bottom, top, nearDistance, farDistance);
    LoadModelViewIdentity();
}

void KxOglOpenGLGraphics::SetOrtho(double left, double right, double bottom, double top, double nearDistance,
                                   double farDistance) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(left, right, bottom, top, nearDistance, farDistance);
    LoadModelViewIdentity();
}

void KxOglOpenGLGraphics::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    glViewport(x, y, width, height);
}

void KxOglOpenGLGraphics::GetMatrices(double projection[16], double modelView[16]) {
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
}

void KxOglOpenGLGraphics::RotateTexture(double degrees) {
    glMatrixMode(GL_TEXTURE);
    glRotated(degrees, 0, 0, 1);
    glMatrixMode(GL_MODELVIEW);
}

void KxOglOpenGLGraphics::TranslateTexture(double dx, double dy) {
    glMatrixMode(GL_TEXTURE);
    glTranslated(dx, dy, 0);
    glMatrixMode(GL_MODELVIEW);
}

void KxOglOpenGLGraphics::ScaleTexture(double sx, double sy) {
    glMatrixMode(GL_TEXTURE);
    glScaled(sx, sy, 1);
    glMatrixMode(GL_MODELVIEW);
}

void KxOglOpenGLGraphics::LoadTextureMatrix(const double matrix[16]) {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMultMatrixd(matrix);
    glMatrixMode(GL_MODELVIEW);
}

void KxOglOpenGLGraphics::SetTextureWindow(const KxLBox3f& box) {
    const double width = box.max.x - box.min.x, height = box.max.y - box.min.y;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScaled(width != 0.0 ? 1.0 / width : 1.0, height != 0.0 ? 1.0 / height : 1.0, 1.0);
    glTranslated(-box.min.x, -box.min.y, 0);
    glMatrixMode(GL_MODELVIEW);
}

// ---- depth and buffers ----

void KxOglOpenGLGraphics::SetDepth2D(double z) {
    m_currentState->depth2D = z;
}

void KxOglOpenGLGraphics::SetDepthFunc(int32_t mode) {
    if (mode == 0)
        glDepthFunc(GLenum(m_currentState->savedDepthFunc));
    else if (mode == 1)
        glDepthFunc(GL_ALWAYS);
}

void KxOglOpenGLGraphics::SetDepthRange(const double range[2]) {
    glDepthRange(range[0], range[1]);
}

void KxOglOpenGLGraphics::GetDepthRange(double range[2]) {
    glGetDoublev(GL_DEPTH_RANGE, range);
}

void KxOglOpenGLGraphics::SetDepthMask(bool on) {
    glDepthMask(on ? GL_TRUE : GL_FALSE);
}

void KxOglOpenGLGraphics::ClearDepth() {
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
}

void KxOglOpenGLGraphics::ClearDepthBuffer() {
    glClear(GL_DEPTH_BUFFER_BIT);
}

void KxOglOpenGLGraphics::SetPolygonOffset(double units) {
    if (units == 0.0) {  // -0.0 too
        glDisable(GL_POLYGON_OFFSET_FILL);
        return;
    }
    glPolygonOffset(1.0f, GLfloat(units));
    glEnable(GL_POLYGON_OFFSET_FILL);
}

void KxOglOpenGLGraphics::EnableDepthTest(bool on) {
    EnableCap(GL_DEPTH_TEST, on);
}

void KxOglOpenGLGraphics::EnableBlending(bool on) {
    EnableCap(GL_BLEND, on);
}

void KxOglOpenGLGraphics::EnableLighting(bool on) {
    if (m_context->active)
        m_context->SetLighting(on);
    else
        EnableCap(GL_LIGHTING, on);
}

int32_t KxOglOpenGLGraphics::GetError() {
    return int32_t(glGetError());
}

void KxOglOpenGLGraphics::Finish() {
    glFinish();
}

// ---- hidden-line pass ----

void KxOglOpenGLGraphics::BeginHiddenLinePass() {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 1.0f);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    m_context->lightingAllowed = 0;
    m_context->SetLighting(false);
    m_context->primitiveMask = 1;
}

void KxOglOpenGLGraphics::EndHiddenLinePass() {
    m_context->lightingAllowed = 1;
    m_context->primitiveMask = 255;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_POLYGON_OFFSET_FILL);
}

// ---- colours and materials ----

void KxOglOpenGLGraphics::SetColour(const KxLVec3f& colour, double alpha) {
    const GLfloat rgba[4] = {GLfloat(colour.x), GLfloat(colour.y), GLfloat(colour.z), GLfloat(alpha)};
    glColor4fv(rgba);
}

void KxOglOpenGLGraphics::SetMaterial(const KxLVec3f& ambient, const KxLVec3f& diffuse,
                                      const KxLVec3f& specular, double alpha, double shininess) {
    const GLfloat a = GLfloat(alpha);
    OglGraphicsMaterial(GL_AMBIENT, GLfloat(ambient.x), GLfloat(ambient.y), GLfloat(ambient.z), a);
    OglGraphicsMaterial(GL_DIFFUSE, GLfloat(diffuse.x), GLfloat(diffuse.y), GLfloat(diffuse.z), a);
    OglGraphicsMaterial(GL_SPECULAR, GLfloat(specular.x), GLfloat(specular.y), GLfloat(specular.z), a);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, GLfloat(shininess * 128.0));
    OglGraphicsMaterial(GL_EMISSION, 0, 0, 0, 1);
}

void KxOglOpenGLGraphics::SetLineWidth(float width) {
    glLineWidth(width);
}

void KxOglOpenGLGraphics::SetPointSize(float size) {
    glPointSize(size);
    AfterStateChange(KxOglContext::eShadowPointSize, false);
}

void KxOglOpenGLGraphics::SetLineStipple(int32_t factor, uint16_t pattern) {
    if (factor == 0 || pattern == 0xFFFF) {
        glDisable(GL_LINE_STIPPLE);
        return;
    }
    glLineStipple(factor, pattern);
    glEnable(GL_LINE_STIPPLE);
}

// ---- lights ----

void KxOglOpenGLGraphics::PushLights() {
    m_lightStack->PushLights();
}

// The base set stays.
void KxOglOpenGLGraphics::PopLights() {
    if (m_lightStack->GetDepth() > 1) m_lightStack->PopLights();
}

const KxOglLightSet* KxOglOpenGLGraphics::GetCurrentLights() const {
    return m_lightStack->GetCurrent();
}

void KxOglOpenGLGraphics::BeginLights() {
    m_lightStack->BeginLights(camera.position);
}

void KxOglOpenGLGraphics::AddAmbientLight(const KxLVec3f& colour) {
    m_lightStack->AddAmbientLight(colour);
}

void KxOglOpenGLGraphics::SetLightColours(const KxLVec3f& ambient, const KxLVec3f& diffuse,
                                          const KxLVec3f& specular) {
    m_lightStack->SetLightColours(ambient, diffuse, specular);
}

void KxOglOpenGLGraphics::AddHeadLight() {
    m_lightStack->AddHeadLight();
}

void KxOglOpenGLGraphics::AddDirectionalLight(const KxLVec3f& direction, bool eyeFixed) {
    m_lightStack->AddDirectionalLight(direction, eyeFixed);
}

void KxOglOpenGLGraphics::AddPointLight(const KxLVec3f& position, const KxLVec3f& attenuation,
                                        bool eyeFixed) {
    m_lightStack->AddPointLight(position, attenuation, eyeFixed);
}

void KxOglOpenGLGraphics::AddSpotLight(const KxLVec3f& position, const KxLVec3f& attenuation,
                                       const KxLVec3f& direction, double cutOff, double exponent,
                                       bool eyeFixed) {
    m_lightStack->AddSpotLight(position, attenuation, direction, cutOff, exponent, eyeFixed);
}

void KxOglOpenGLGraphics::EndLights() {
    m_lightStack->EndLights();
    EnableLighting(true);
}

// ---- clip planes ----

void KxOglOpenGLGraphics::ResetClipPlanes() {
    m_clipPlaneCount = 0;
}

// Stored in offset coordinates: n.(q - offset) = d is n.q = d + n.offset for the points q sent.
void KxOglOpenGLGraphics::AddClipPlane(const KxLPlane3f& plane) {
    if (m_clipPlaneCount >= std::min(m_maxClipPlanes, int32_t(KxOglGraphicsContext::kMaxClipPlanes))) return;
    const KxLVec3f& n = plane.normal;
    const double moved = plane.distance + KxLVec3fDot(&n, &m_currentState->offset);
    const double equation[4] = {n.x, n.y, n.z, -moved};
    m_context->SetClipPlane(m_clipPlaneCount, equation);
    ++m_clipPlaneCount;
}

void KxOglOpenGLGraphics::ApplyClipPlanes() {
    m_context->clipPlaneCount = m_clipPlaneCount;
    m_context->ApplyClipPlanes();
}

void KxOglOpenGLGraphics::EnableClipPlanes(bool on) {
    if (on) {
        m_context->ReapplyClipPlaneEnables(true);
        return;
    }
    DisableClipPlanes(KxOglGraphicsContext::kMaxClipPlanes);
    AfterStateChange(KxOglContext::eShadowClipPlanes, false);
}

// ---- fixed answers of a single OpenGL back end ----

bool KxOglOpenGLGraphics::HasOglContext() {
    return true;
}

bool KxOglOpenGLGraphics::HasAlternateContext() {
    return false;
}

KxOglContext* KxOglOpenGLGraphics::GetOglContext() {
    return m_context.get();
}

KxOglGraphicsContext* KxOglOpenGLGraphics::GetAlternateContext() {
    return nullptr;
}

void KxOglOpenGLGraphics::ReservedHookA() {}

int32_t KxOglOpenGLGraphics::ReservedQueryA() {
    return 0;
}

void KxOglOpenGLGraphics::ReservedHookB() {}

double KxOglOpenGLGraphics::GetNearClipOffset() {
    return m_nearClipOffset;
}

void* KxOglOpenGLGraphics::GetBackendLight(void*, void*) {
    return nullptr;
}

int32_t KxOglOpenGLGraphics::ReservedQueryB() {
    return 0;
}

bool KxOglOpenGLGraphics::SupportsBackendBackground(KxOaViewer*, int32_t, int32_t) {
    return false;
}

void KxOglOpenGLGraphics::SetAlternateMode(bool) {}
