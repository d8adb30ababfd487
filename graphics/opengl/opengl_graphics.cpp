// The OpenGL graphics object: the component, construction and destruction, the stack of state
// records (each keeps the depth function to put back and the model offset), and the fixed answers
// of a single OpenGL back end.
#include "graphics/opengl/opengl_graphics.h"

#include <GL/gl.h>

#include "graphics/appearance/image.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/light_stack.h"
#include "graphics/opengl/opengl_options.h"
#include "graphics/opengl/polygon.h"
#include "graphics/text/text.h"
#include "runtime/component.h"

namespace {

KxUComponent g_opengl_graphics_component;

// Zeroed first, so a query OpenGL refuses gives 0. The four slots take states of up to four
// values, of which the first is returned; a matrix would overrun them.
GLint OglGraphicsInteger(GLenum pname) {
    GLint value[4] = {};
    glGetIntegerv(pname, value);
    return value[0];
}

}  // namespace

void KxOglOpenGLGraphics::Init() {
    if (!KxUComponent::Init(&g_opengl_graphics_component, "KxOglOpenGLGraphics")) return;
    KxOglOpenGLOptions::Init();
    KxOglImageStore::Init();
}

void KxOglOpenGLGraphics::Term() {
    if (!KxUComponent::Term(&g_opengl_graphics_component)) return;
    // Taken down in the reverse of Init's order.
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
    // This base record saves the depth function found at construction, which the destructor puts
    // back last.
    PushFreshState();
}

KxOglOpenGLGraphics::~KxOglOpenGLGraphics() {
    m_openPolygon = nullptr;
    m_convexPolygon.reset();
    m_complexPolygon.reset();
    // Unwinds from the top down, base record included, so each level's saved depth function is put
    // back and the one found at construction stays in force. This needs the GL context still
    // current.
    while (!m_states.empty()) {
        glDepthFunc(GLenum(m_states.back().savedDepthFunc));
        m_states.pop_back();
    }
    m_currentState = nullptr;
    DeleteTextRenderers();
    m_textFactory.reset();
    // The explicit resets end the context before the light stack; plain member destruction, in
    // reverse order of declaration, would do the opposite.
    m_context.reset();
    m_lightStack.reset();
}

double KxOglOpenGLGraphics::DefaultNearClipOffset(int32_t depthBits) {
    const double option = KxOglOpenGLOptions::ReadNearClipOffsetOption();
    // An option of -1 means automatic: 24 depth bits give 1e-7, 16 give 1e-5.
    if (option != -1.0) return option;
    return depthBits > 16 ? 1e-7 : 1e-5;
}

void KxOglOpenGLGraphics::PushFreshState() {
    KxOglGraphicsState fresh;
    fresh.savedDepthFunc = OglGraphicsInteger(GL_DEPTH_FUNC);
    m_states.push_back(fresh);
    // Growing the vector can move its records, so the pointer is taken afresh after every push and
    // pop.
    m_currentState = &m_states.back();
}

void KxOglOpenGLGraphics::PushStateCopy() {
    KxOglGraphicsState copy = *m_currentState;
    copy.savedDepthFunc = OglGraphicsInteger(GL_DEPTH_FUNC);
    m_states.push_back(copy);
    m_currentState = &m_states.back();
}

void KxOglOpenGLGraphics::PopState() {
    // The function must be read before pop_back destroys the record. At least two records must be
    // present, since back() of an emptied vector is undefined.
    glDepthFunc(GLenum(m_currentState->savedDepthFunc));
    m_states.pop_back();
    m_currentState = &m_states.back();
}

// The sum is made in doubles: x = 10000000.25 with offset -10000000 gives 0.25, while a float of
// the original x would already have lost the fraction.
KxLVec3f KxOglOpenGLGraphics::Offset(const KxLVec3f& p) const {
    const KxLVec3f& o = m_currentState->offset;
    return {p.x + o.x, p.y + o.y, p.z + o.z};
}

bool KxOglOpenGLGraphics::HasOglContext() {
    return true;
}

bool KxOglOpenGLGraphics::HasAlternateContext() {
    return false;
}

// The object keeps ownership; the pointer ends with it.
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
