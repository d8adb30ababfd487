/*
 * Collects lights in a stack of sets and turns them into fixed-function OpenGL state. BeginLights
 * empties the top set and makes it current, the Add methods complete its shared filling record and
 * append a copy, and EndLights passes the set to ApplySet, which writes it to GL. PopLights
 * applies a set too, so the lights of the level below come back. Outside BeginLights and EndLights
 * the current pointer is null and the filling methods return at once.
 */
#include "graphics/opengl/light_stack.h"

#include <GL/gl.h>

namespace {

// 180 / pi: records hold the cone angle in radians and GL takes degrees, so 0.785398 becomes about
// 45.
constexpr double kDegreesPerRadian = 57.29577951308232;

void LightColour(GLenum light, GLenum which, const KxLVec3f& c) {
    const GLfloat rgba[4] = {GLfloat(c.x), GLfloat(c.y), GLfloat(c.z), 1.0f};
    glLightfv(light, which, rgba);
}

// GL transforms the position by the model-view matrix current at this call. With w = 1 it is a
// point; with w = 0 it is a direction towards the light, which translation does not change.
void LightPosition(GLenum light, double x, double y, double z, double w) {
    const GLfloat p[4] = {GLfloat(x), GLfloat(y), GLfloat(z), GLfloat(w)};
    glLightfv(light, GL_POSITION, p);
}

void Attenuation(GLenum light, const KxLVec3f& a) {
    glLightf(light, GL_CONSTANT_ATTENUATION, GLfloat(a.x));
    glLightf(light, GL_LINEAR_ATTENUATION, GLfloat(a.y));
    glLightf(light, GL_QUADRATIC_ATTENUATION, GLfloat(a.z));
}

void ApplyRecord(GLenum light, const KxOglLightRecord& r, const KxLVec3f& offset) {
    // Ambient light belongs to the light model, not to a numbered light, so nothing is enabled
    // here, though the record still uses up an index.
    if (r.type == KxOglLightRecord::eAmbient) {
        const GLfloat rgba[4] = {GLfloat(r.ambient.x), GLfloat(r.ambient.y), GLfloat(r.ambient.z), 1.0f};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, rgba);
        return;
    }
    // GL lights keep their settings between uses. Without this reset, a light last used as a spot
    // would keep its cone as a point light; a cutoff of 180 means no cone.
    const GLfloat down[3] = {0, 0, -1};
    glLightfv(light, GL_SPOT_DIRECTION, down);
    glLightf(light, GL_SPOT_CUTOFF, 180.0f);
    glLightf(light, GL_SPOT_EXPONENT, 0.0f);
    Attenuation(light, {1, 0, 0});
    LightColour(light, GL_AMBIENT, r.ambient);
    LightColour(light, GL_DIFFUSE, r.diffuse);
    LightColour(light, GL_SPECULAR, r.specular);

    // Eye-fixed lights follow the camera; the others sit in the model, moved by the set's offset.
    KxLVec3f position = r.position;
    if (r.eyeFixed) {
        // Under the identity matrix GL reads position and direction as eye coordinates. The pop
        // below restores the model's matrix for the next record.
        glPushMatrix();
        glLoadIdentity();
    } else {
        // The offset is minus the camera position: a light at x = 5 with the camera at x = 2 lands
        // at 3.
        position = {position.x + offset.x, position.y + offset.y, position.z + offset.z};
    }
    switch (r.type) {
        case KxOglLightRecord::eHead:
            LightPosition(light, 0, 0, 1, 0);
            break;
        case KxOglLightRecord::ePoint:
            LightPosition(light, position.x, position.y, position.z, 1);
            Attenuation(light, r.attenuation);
            break;
        case KxOglLightRecord::eDirectional:
            // GL wants the vector towards the light, the record holds the way it shines: (0, 0,
            // -1) becomes (0, 0, 1), as for a head light.
            LightPosition(light, -r.direction.x, -r.direction.y, -r.direction.z, 0);
            break;
        case KxOglLightRecord::eSpot: {
            LightPosition(light, position.x, position.y, position.z, 1);
            Attenuation(light, r.attenuation);
            const GLfloat direction[3] = {GLfloat(r.direction.x), GLfloat(r.direction.y),
                                          GLfloat(r.direction.z)};
            glLightfv(light, GL_SPOT_DIRECTION, direction);
            glLightf(light, GL_SPOT_CUTOFF, GLfloat(r.cutOff * kDegreesPerRadian));
            // Maps 0..1 to GL's range of 0..128, so 0.5 gives 64.
            glLightf(light, GL_SPOT_EXPONENT, GLfloat(r.exponent * 128.0));
            break;
        }
        default:
            break;
    }
    if (r.eyeFixed) glPopMatrix();
    glEnable(light);
}

}  // namespace

// A negative limit becomes 0. The array size reads the clamped member, which is already set
// because maxLights is declared before m_records.
KxOglLightSet::KxOglLightSet(int32_t maxLights)
    : maxLights(maxLights > 0 ? maxLights : 0), m_records(new KxOglLightRecord[size_t(this->maxLights)]) {}

KxOglLightSet::~KxOglLightSet() {
    delete[] m_records;
}

// The filling record keeps its values after the copy, so colours set once also apply to the lights
// added next.
void KxOglLightSet::AppendFilling() {
    if (m_count < maxLights) m_records[m_count++] = filling;
}

KxOglLightStack::KxOglLightStack() {
    GLint count = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &count);
    m_maxLights = count;
    PushLights();
}

KxOglLightStack::~KxOglLightStack() {
    for (int32_t i = 0; i < m_sets.GetLength(); ++i) delete m_sets.GetAt(i);
}

const KxOglLightSet* KxOglLightStack::GetTop() const {
    const int32_t n = m_sets.GetLength();
    return n ? m_sets.GetAt(n - 1) : nullptr;
}

void KxOglLightStack::PushLights() {
    // The new set is not applied, so GL keeps the previous lights until EndLights.
    m_sets.PushBack(new KxOglLightSet(m_maxLights));
}

void KxOglLightStack::PopLights() {
    const int32_t n = m_sets.GetLength();
    if (n == 0) return;
    KxOglLightSet* top = m_sets.GetAt(n - 1);
    // Keeps m_current from pointing at the deleted set; further Add calls then do nothing.
    if (top == m_current) m_current = nullptr;
    delete top;
    m_sets.EraseAt(n - 1);
    if (n > 1) ApplySet(*m_sets.GetAt(n - 2));
}

void KxOglLightStack::BeginLights(const KxLVec3f& cameraPosition) {
    const int32_t n = m_sets.GetLength();
    m_current = n ? m_sets.GetAt(n - 1) : nullptr;
    if (!m_current) return;
    m_current->Clear();
    m_current->offset = {-cameraPosition.x, -cameraPosition.y, -cameraPosition.z};
}

void KxOglLightStack::SetLightColours(const KxLVec3f& ambient, const KxLVec3f& diffuse,
                                      const KxLVec3f& specular) {
    if (!m_current) return;
    m_current->filling.ambient = ambient;
    m_current->filling.diffuse = diffuse;
    m_current->filling.specular = specular;
}

void KxOglLightStack::AddAmbientLight(const KxLVec3f& colour) {
    if (!m_current) return;
    m_current->filling.type = KxOglLightRecord::eAmbient;
    m_current->filling.ambient = colour;
    m_current->AppendFilling();
}

void KxOglLightStack::AddHeadLight() {
    if (!m_current) return;
    m_current->filling.type = KxOglLightRecord::eHead;
    m_current->filling.eyeFixed = true;
    m_current->AppendFilling();
}

void KxOglLightStack::AddPointLight(const KxLVec3f& position, const KxLVec3f& attenuation, bool eyeFixed) {
    if (!m_current) return;
    KxOglLightRecord& r = m_current->filling;
    r.type = KxOglLightRecord::ePoint;
    r.position = position;
    r.attenuation = attenuation;
    r.eyeFixed = eyeFixed;
    m_current->AppendFilling();
}

void KxOglLightStack::AddDirectionalLight(const KxLVec3f& direction, bool eyeFixed) {
    if (!m_current) return;
    KxOglLightRecord& r = m_current->filling;
    r.type = KxOglLightRecord::eDirectional;
    r.direction = direction;
    r.eyeFixed = eyeFixed;
    m_current->AppendFilling();
}

void KxOglLightStack::AddSpotLight(const KxLVec3f& position, const KxLVec3f& attenuation,
                                   const KxLVec3f& direction, double cutOff, double exponent, bool eyeFixed) {
    if (!m_current) return;
    KxOglLightRecord& r = m_current->filling;
    r.type = KxOglLightRecord::eSpot;
    r.position = position;
    r.attenuation = attenuation;
    r.direction = direction;
    r.cutOff = cutOff;
    r.exponent = exponent;
    r.eyeFixed = eyeFixed;
    m_current->AppendFilling();
}

void KxOglLightStack::EndLights() {
    if (!m_current) return;
    ApplySet(*m_current);
    m_current = nullptr;
}

void KxOglLightStack::ApplySet(const KxOglLightSet& set) {
    // Positions are taken through the model-view matrix, and eye-fixed lights replace it for a while.
    glMatrixMode(GL_MODELVIEW);
    const int32_t count = set.GetCount();
    for (int32_t i = 0; i < count; ++i) ApplyRecord(GLenum(GL_LIGHT0 + i), set.GetRecord(i), set.offset);
    // With 8 lights and 3 records this disables lights 3 to 7, which an earlier set may have left
    // on.
    for (int32_t i = count; i < set.maxLights; ++i) glDisable(GLenum(GL_LIGHT0 + i));
}
