// The OpenGL graphics object's lights: a stack of light sets, each begun at the camera's position and
// filled with ambient, head, directional, point and spot lights.
#include "graphics/opengl/light_stack.h"
#include "graphics/opengl/opengl_graphics.h"

void KxOglOpenGLGraphics::PushLights() {
    m_lightStack->PushLights();
}

// The base set stays.
void KxOglOpenGLGraphics::PopLights() {
    // At depth 1 only the base set is left and the call does nothing; at depth 2 the upper set
    // goes.
    if (m_lightStack->GetDepth() > 1) m_lightStack->PopLights();
}

const KxOglLightSet* KxOglOpenGLGraphics::GetCurrentLights() const {
    return m_lightStack->GetCurrent();
}

void KxOglOpenGLGraphics::BeginLights() {
    // The camera position is read at this moment, so the camera has to be placed before the lights
    // are begun.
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

// The position goes to the stack as given. Unlike the shapes, it does not get the pass's offset
// here; the stack was handed the camera position in BeginLights.
void KxOglOpenGLGraphics::AddPointLight(const KxLVec3f& position, const KxLVec3f& attenuation,
                                        bool eyeFixed) {
    m_lightStack->AddPointLight(position, attenuation, eyeFixed);
}

void KxOglOpenGLGraphics::AddSpotLight(const KxLVec3f& position, const KxLVec3f& attenuation,
                                       const KxLVec3f& direction, double cutOff, double exponent,
                                       bool eyeFixed) {
    m_lightStack->AddSpotLight(position, attenuation, direction, cutOff, exponent, eyeFixed);
}

// Closes the set and also turns lighting on, so a caller who wants unlit drawing afterwards has to
// switch it off again.
void KxOglOpenGLGraphics::EndLights() {
    m_lightStack->EndLights();
    // Comes after the set is closed, so lighting is enabled with the finished set.
    EnableLighting(true);
}
