// The OpenGL context record: extension probe, state shadow, appearance layering and materials.
#include "graphics/opengl/context.h"

#include <GL/gl.h>

#include <algorithm>
#include <limits>

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "graphics/opengl/gl_entry_points.h"
#include "graphics/opengl/list_spaces.h"
#include "graphics/opengl/opengl_options.h"
#include "runtime/component.h"
#include "runtime/error.h"

namespace {

// Its initCount is what IsInitialised reports, and the results of its Init and Term decide whether
// the rest of start-up and shutdown runs.
KxUComponent g_context_component;

// The appearance properties that layer by priority; lighting and ignored vertex colours do not.
constexpr uint32_t kLayered =
    KxOglAppearance::kHasMaterial | KxOglAppearance::kHasShadeModel | KxOglAppearance::kHasPolygonMode;

// Smallest scratch allocation, in elements, so that a run of small requests shares one block.
constexpr int32_t kMinScratch = 500;

// Shared by every context, so two contexts reset one after the other get different serials.
uint32_t g_frame_serial = 0;

// Null counts as an appearance without properties, which lets the layering code build its masks
// without testing pointers.
uint32_t LayeredOf(const KxOglAppearance* appearance) {
    return appearance ? appearance->flags & kLayered : 0;
}

void EnableCap(GLenum cap, bool on) {
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

// The cast is unchecked: F has to match the signature of the named entry point.
template <typename F>
F Find(const char* name) {
    return reinterpret_cast<F>(KxOglEntryPoints::Find(name));
}

// Exact comparison on purpose: it decides whether a colour must be issued again, so even the
// smallest difference counts.
bool SameRgb(const float* a, const float* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Materials store RGB and transparency apart, while OpenGL wants four floats, so the alpha is
// joined on here. Both faces get the same colour.
void IssueMaterialColour(GLenum pname, const float* rgb, float alpha) {
    const GLfloat value[4] = {rgb[0], rgb[1], rgb[2], alpha};
    glMaterialfv(GL_FRONT_AND_BACK, pname, value);
}

// Colour material makes OpenGL take these material colours from the vertex colours instead.
bool TracksAmbient(int32_t colourMaterial) {
    return colourMaterial == GL_AMBIENT || colourMaterial == GL_AMBIENT_AND_DIFFUSE;
}

bool TracksDiffuse(int32_t colourMaterial) {
    return colourMaterial == GL_DIFFUSE || colourMaterial == GL_AMBIENT_AND_DIFFUSE;
}

}  // namespace

// The node base is set up before the material and appearance types are registered; Term
// unregisters those types before it ends the base.
void KxOglContext::Init() {
    if (!KxUComponent::Init(&g_context_component, "KxOglContext")) return;
    KxUError::Init();
    KxOglNode::Init();
    KxOglMaterial::RegisterNodeType();
    KxOglAppearance::RegisterNodeType();
    KxOglOpenGLOptions::Init();
}

void KxOglContext::Term() {
    if (!KxUComponent::Term(&g_context_component)) return;
    KxOglOpenGLOptions::Term();
    KxUError::Term();
    KxOglMaterial::UnregisterNodeType();
    KxOglAppearance::UnregisterNodeType();
    KxOglNode::Term();
}

// Returns the count itself, so read it as zero or non-zero rather than as 0 or 1.
int32_t KxOglContext::IsInitialised() {
    return g_context_component.initCount;
}

// With extensions disabled the probe state starts at 1. Reset probes only at 0, so the entry
// points are then never looked up and the wrappers below take their fallback paths.
KxOglContext::KxOglContext() {
    if (KxOglOpenGLOptions::GetDisableExtensions()) probeState = 1;
    lockArraysDisabled = KxOglOpenGLOptions::GetDisableLockArrays() ? 1 : 0;
    defaultAppearance = NewDefaultAppearance();
    listSpace = KxOglListSpaces::Create();
}

// The result carries one reference for the caller, given back through KxOglNode::Release. It
// supplies a value for lighting and for each layered property, because the layering falls back to
// it when neither the override nor the current appearance has one.
KxOglAppearance* KxOglContext::NewDefaultAppearance() {
    KxOglAppearance* appearance = new KxOglAppearance();
    appearance->AddRef();
    appearance->SetMaterial(new KxOglMaterial());
    appearance->lighting = 1;
    appearance->shadeModel = GL_SMOOTH;
    appearance->polygonMode = GL_FILL;
    appearance->flags |=
        KxOglAppearance::kHasLighting | KxOglAppearance::kHasShadeModel | KxOglAppearance::kHasPolygonMode;
    return appearance;
}

KxOglContext::~KxOglContext() {
    delete[] scratch;
    KxOglNode::Release(defaultAppearance);
    KxOglListSpaces::Release(listSpace);
}

// The new space is retained before the old one is released, so this context holds a space at every
// moment.
void KxOglContext::ShareListSpace(int32_t space) {
    if (space == listSpace) return;
    KxOglListSpaces::Retain(space);
    KxOglListSpaces::Release(listSpace);
    listSpace = space;
}

// The appearance must not be null: it is dereferenced here and wherever the layering falls back to
// it. The reference on the new one is taken before the old one is released.
void KxOglContext::SetDefaultAppearance(KxOglAppearance* appearance) {
    if (appearance == defaultAppearance) return;
    appearance->AddRef();
    KxOglAppearance* old = defaultAppearance;
    // The next material change applies the new one whole.
    if (old && currentMaterial == old->material) currentMaterial = nullptr;
    // The requested and applied pointers hold no reference of their own. Any that still name the
    // old default are cleared before its release, which may delete it.
    if (requestedCurrent == old) requestedCurrent = nullptr;
    if (appliedCurrent == old) appliedCurrent = nullptr;
    if (requestedOverride == old) requestedOverride = nullptr;
    if (appliedOverride == old) appliedOverride = nullptr;
    defaultAppearance = appearance;
    KxOglNode::Release(old);
}

// Starts a frame by putting OpenGL into a known state and setting the shadow to match. The GL
// calls go out unconditionally, since other code may have changed the state since the last frame.
// The GL context must already be current.
void KxOglContext::Reset(int32_t id) {
    contextId = id;
    active = 1;
    BeginRenderPass();
    // 0 means no frame; the serial wraps only after four billion frames.
    if (++g_frame_serial == 0) ++g_frame_serial;
    frameSerial = g_frame_serial;
    requestedOverride = requestedCurrent = appliedOverride = appliedCurrent = nullptr;
    // Makes the first ApplyAppearanceFeatures of the frame that gets as far as the appearances
    // apply them in full.
    appearanceDirty = 1;
    levelOfDetail = nullptr;
    lightingAllowed = 1;
    // Bit 0 stands for lighting and bit 1 for vertex colours, so 3 allows both.
    allowedFeatures = 3;
    transparencyMode = 1;
    blendDirty = 0;
    // The blend function is set once a frame; SetBlendingForTransparency later switches just the
    // enable and the depth mask.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    cachedCullFace = 0;
    glDisable(GL_COLOR_MATERIAL);
    cachedColourMaterial = 0;
    colourMaterialDirty = 0;
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    cachedTwoSided = 1;
    glDisable(GL_NORMALIZE);
    cachedNormalize = 0;
    glDisable(GL_LIGHTING);
    cachedLighting = 0;
    glFrontFace(GL_CCW);
    cachedFrontFace = GL_CCW;
    glPointSize(1.0f);
    cachedPointSize = 1.0f;
    // Runs over the driver's own count, not the six held planes, so that planes enabled by other
    // code are switched off too.
    const int32_t maxPlanes = MaxClipPlanes();
    for (int32_t i = 0; i < maxPlanes; ++i) glDisable(GLenum(GL_CLIP_PLANE0 + i));
    clipPlanesEnabled = 0;
    currentMaterial = defaultAppearance->material;
    cachedShadeModel = int32_t(defaultAppearance->shadeModel);
    cachedPolygonMode = int32_t(defaultAppearance->polygonMode);
    // Lighting was switched off above, so the default material goes out as a plain glColor.
    // ApplyMaterial records that lighting state, and a later change to lit drawing then forces a
    // full apply.
    ApplyProperties(defaultAppearance, kLayered, false);
    materialDirty = 0;
    UnlockArrays();  // a lock left over from the last frame would outlive its arrays
    EndBufferArrays();
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    appliedFeatures = allowedFeatures;
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, featureBits & 1);
    // Waits until here because the extension string can be read only with a current GL context.
    // The probe leaves the state at 2, so it runs once per context record.
    if (probeState == 0) ProbeExtensions();
}

// Ends the frame but keeps the record usable: Reset starts it again and GetScratch allocates anew.
// The serial returns to 0, the value that means no frame.
void KxOglContext::Release() {
    // What draws after the frame finds the arrays as it left them.
    EndBufferArrays();
    delete[] scratch;
    scratch = nullptr;
    scratchCount = 0;
    active = 0;
    contextId = -1;
    frameSerial = 0;
}

// Every lookup waits for its extension in the string: the lookup may hand out callable stubs for
// any name. A missing entry point stays null and its feature counts as absent.
void KxOglContext::ProbeExtensions() {
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // Array locking has to pass three tests: not disabled when this context was built, enabled in
    // the options now, and offered by the driver.
    if (!lockArraysDisabled && KxOglOpenGLOptions::GetEnableLockArrays() &&
        KxOglEntryPoints::HasExtension(extensions, "GL_EXT_compiled_vertex_array")) {
        glLockArraysEXT = Find<LockArraysProc>("glLockArraysEXT");
        glUnlockArraysEXT = Find<VoidProc>("glUnlockArraysEXT");
    }
    textureUnits = 1;
    if (!KxOglOpenGLOptions::GetDisableMultiTexture() &&
        KxOglEntryPoints::HasExtension(extensions, "GL_ARB_multitexture")) {
        glClientActiveTextureARB = Find<EnumProc>("glClientActiveTextureARB");
        // The unit count rises above 1 only when the unit can really be switched; without the
        // entry point drawing stays on unit 0.
        if (glClientActiveTextureARB) {
            GLint units = 1;
            glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
            // Guards against a driver that answers 0 or leaves the value unusable: there is at
            // least one unit.
            textureUnits = std::max(units, 1);
        }
    }
    if (!KxOglOpenGLOptions::GetDisableOcclusionQueries() &&
        KxOglEntryPoints::HasExtension(extensions, "GL_ARB_occlusion_query")) {
        glGenQueriesARB = Find<GenNamesProc>("glGenQueriesARB");
        glDeleteQueriesARB = Find<DeleteNamesProc>("glDeleteQueriesARB");
        glBeginQueryARB = Find<BindNameProc>("glBeginQueryARB");
        glEndQueryARB = Find<EnumProc>("glEndQueryARB");
        glGetQueryivARB = Find<GetQueryProc>("glGetQueryivARB");
        glGetQueryObjectuivARB = Find<GetQueryObjectProc>("glGetQueryObjectuivARB");
    }
    if (!KxOglOpenGLOptions::GetDisableVertexBufferObjects() &&
        KxOglEntryPoints::HasExtension(extensions, "GL_ARB_vertex_buffer_object")) {
        glGenBuffersARB = Find<GenNamesProc>("glGenBuffersARB");
        glBindBufferARB = Find<BindNameProc>("glBindBufferARB");
        glBufferDataARB = Find<BufferDataProc>("glBufferDataARB");
        glDeleteBuffersARB = Find<DeleteNamesProc>("glDeleteBuffersARB");
        // Nested in the buffer-object branch, so DrawStrips finds the multi-draw calls only where
        // buffer objects were allowed and offered as well.
        if (KxOglEntryPoints::HasExtension(extensions, "GL_EXT_multi_draw_arrays")) {
            glMultiDrawArraysEXT = Find<MultiDrawArraysProc>("glMultiDrawArraysEXT");
            glMultiDrawElementsEXT = Find<MultiDrawElementsProc>("glMultiDrawElementsEXT");
        }
    }
    probeState = 2;
}

// For use after GL state was changed behind the shadow's back. It issues nothing itself; an
// unknown value matches no request, so the next setter sends its call whatever it is asked for.
void KxOglContext::MarkUnknown(uint32_t values) {
    if (values & eShadowCullFace) cachedCullFace = kUnknown;
    if (values & eShadowColourMaterial) cachedColourMaterial = kUnknown;
    if (values & eShadowTwoSided) cachedTwoSided = kUnknown;
    if (values & eShadowNormalize) cachedNormalize = kUnknown;
    if (values & eShadowLighting) cachedLighting = kUnknown;
    // A float has no spare value to mean unknown. NaN compares unequal to every number, so the
    // next SetPointSize passes its equality test and issues the size.
    if (values & eShadowPointSize) cachedPointSize = std::numeric_limits<float>::quiet_NaN();
    if (values & eShadowShadeModel) cachedShadeModel = kUnknown;
    if (values & eShadowPolygonMode) cachedPolygonMode = kUnknown;
    if (values & eShadowFrontFace) cachedFrontFace = kUnknown;
    if (values & eShadowClipPlanes) clipPlanesEnabled = kUnknown;
}

// Takes 0 for no culling or a GL face name. Going from GL_BACK to GL_FRONT issues glCullFace
// alone, as the enable is already on.
void KxOglContext::SetCullFace(int32_t face) {
    if (face == cachedCullFace) return;
    if (face == 0) {
        glDisable(GL_CULL_FACE);
    } else {
        if (cachedCullFace <= 0) glEnable(GL_CULL_FACE);  // off or unknown
        glCullFace(GLenum(face));
    }
    cachedCullFace = face;
}

void KxOglContext::SetLighting(bool on) {
    if (int32_t(on) == cachedLighting) return;
    EnableCap(GL_LIGHTING, on);
    cachedLighting = on;
}

// Asks the driver while the shadow is unknown, without storing the answer. The material code
// relies on this to choose between material colours and glColor.
bool KxOglContext::IsLightingOn() const {
    return cachedLighting == kUnknown ? glIsEnabled(GL_LIGHTING) == GL_TRUE : cachedLighting != 0;
}

void KxOglContext::SetNormalize(bool on) {
    if (int32_t(on) == cachedNormalize) return;
    EnableCap(GL_NORMALIZE, on);
    cachedNormalize = on;
}

void KxOglContext::SetFrontFace(int32_t mode) {
    if (mode == cachedFrontFace) return;
    glFrontFace(GLenum(mode));
    cachedFrontFace = mode;
}

void KxOglContext::SetTwoSidedLighting(bool on) {
    if (int32_t(on) == cachedTwoSided) return;
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, on ? 1 : 0);
    cachedTwoSided = on;
}

void KxOglContext::SetPointSize(float size) {
    if (size == cachedPointSize) return;
    glPointSize(size);
    cachedPointSize = size;
}

void KxOglContext::SetPolygonMode(int32_t mode) {
    if (mode == cachedPolygonMode) return;
    glPolygonMode(GL_FRONT_AND_BACK, GLenum(mode));
    cachedPolygonMode = mode;
}

void KxOglContext::SetShadeModel(int32_t mode) {
    if (mode == cachedShadeModel) return;
    glShadeModel(GLenum(mode));
    cachedShadeModel = mode;
}

// The dirty flag forces the calls even when the mode matches the shadow.
void KxOglContext::SetColourMaterial(int32_t mode) {
    if (mode == cachedColourMaterial && !colourMaterialDirty) return;
    if (mode != 0) {
        // The mode is set before the enable: once enabled, OpenGL copies the current colour into
        // whichever material properties the mode names at that moment.
        glColorMaterial(GL_FRONT_AND_BACK, GLenum(mode));
        glEnable(GL_COLOR_MATERIAL);
    } else {
        glDisable(GL_COLOR_MATERIAL);
    }
    cachedColourMaterial = mode;
    colourMaterialDirty = 0;
}

// Mode 1 culls back faces of closed shapes only, mode 2 culls them on every shape, and other
// values cull nothing. Two-sided lighting goes with visible back faces, so it is on exactly when
// culling is off.
void KxOglContext::ApplyCullMode(bool closed) {
    if ((cullMode == 1 && closed) || cullMode == 2) {
        SetCullFace(GL_BACK);
        SetTwoSidedLighting(false);
    } else {
        SetCullFace(0);
        SetTwoSidedLighting(true);
    }
}

void KxOglContext::SetTransparencyMode(int32_t mode) {
    if (mode == transparencyMode && !blendDirty) return;
    // Sends the next ChangeMaterial through its transparency branch even when old and new material
    // are equally transparent, since the mode decides what that transparency means.
    materialDirty = 1;
    blendDirty = 0;
    // Mode 1 is the one that blends, so leaving it restores opaque drawing and depth writes.
    if (transparencyMode == 1) SetBlendingForTransparency(false);
    transparencyMode = mode;
}

// Depth writes stop while blending: a transparent surface is still tested against the depth buffer
// but does not hide what is drawn behind it later.
void KxOglContext::SetBlendingForTransparency(bool transparent) {
    EnableCap(GL_BLEND, transparent);
    glDepthMask(transparent ? GL_FALSE : GL_TRUE);
}

// Planes beyond the six the context holds are never loaded or enabled, whatever the driver offers.
int32_t KxOglContext::HeldClipPlanes() const {
    return std::clamp(clipPlaneCount, 0, int32_t(kMaxClipPlanes));
}

void KxOglContext::EnableClipPlanes(bool on) {
    if (int32_t(on) == clipPlanesEnabled) return;
    ReapplyClipPlaneEnables(on);
}

// Issues the enables without asking the shadow, for when the number of planes or the real GL state
// may have changed. EnableClipPlanes is the variant that skips a request already in force.
void KxOglContext::ReapplyClipPlaneEnables(bool on) {
    const int32_t n = HeldClipPlanes();
    for (int32_t i = 0; i < n; ++i) EnableCap(GLenum(GL_CLIP_PLANE0 + i), on);
    clipPlanesEnabled = on;
}

// Only stores the four coefficients; OpenGL sees them at the next ApplyClipPlanes. An index
// outside the held range is ignored.
void KxOglContext::SetClipPlane(int32_t index, const double plane[4]) {
    if (index < 0 || index >= kMaxClipPlanes) return;
    std::copy(plane, plane + 4, clipPlanes[index]);
}

// The driver's count does not change: asked once, not at every frame and pass (a query may wait
// for a threaded driver to catch up).
int32_t KxOglContext::MaxClipPlanes() {
    // Zero or less means not yet known, so a query that yields nothing is repeated at the next
    // call.
    if (m_maxClipPlanes > 0) return m_maxClipPlanes;
    GLint count = 0;
    glGetIntegerv(GL_MAX_CLIP_PLANES, &count);
    m_maxClipPlanes = int32_t(count);
    return m_maxClipPlanes;
}

// Loads and enables the held planes, disables the rest and returns how many are in use. With 4
// held and 8 offered, planes 0 to 3 are loaded, 4 to 7 disabled, and 4 is returned. OpenGL
// transforms each plane by the modelview matrix current at the call, so that matrix must be in
// place first.
int32_t KxOglContext::ApplyClipPlanes() {
    const int32_t maxPlanes = MaxClipPlanes();
    const int32_t n = std::min(HeldClipPlanes(), maxPlanes);
    for (int32_t i = 0; i < n; ++i) {
        glClipPlane(GLenum(GL_CLIP_PLANE0 + i), clipPlanes[i]);
        glEnable(GLenum(GL_CLIP_PLANE0 + i));
    }
    for (int32_t i = n; i < maxPlanes; ++i) glDisable(GLenum(GL_CLIP_PLANE0 + i));
    clipPlanesEnabled = 1;
    return n;
}

// Brings lighting, colour material and appearances into line with what the next geometry offers,
// and returns the features really in effect, which may be fewer than asked for. Bit 0 of the
// features is lighting, bit 1 vertex colours.
int32_t KxOglContext::ApplyAppearanceFeatures(int32_t features, int32_t colourMaterialMode) {
    features &= allowedFeatures;
    if (lightingAllowed) {
        bool lighting = false;
        if (features & 1) {
            // The first appearance that states a lighting value wins: override, then current, then
            // default.
            const KxOglAppearance* source = defaultAppearance;
            if (requestedOverride && (requestedOverride->flags & KxOglAppearance::kHasLighting))
                source = requestedOverride;
            else if (requestedCurrent && (requestedCurrent->flags & KxOglAppearance::kHasLighting))
                source = requestedCurrent;
            lighting = source->lighting != 0;
        }
        SetLighting(lighting);
        // A caller asking for 3 with lighting off goes on with 2, so colour material is not
        // switched on below.
        if (!lighting) features &= ~1;
    }
    // Unlike the layered properties this has no priority: one appearance of the three asking for
    // it is enough to drop vertex colours.
    const uint32_t ignore = KxOglAppearance::kIgnoreVertexColours;
    if ((requestedOverride && (requestedOverride->flags & ignore)) ||
        (requestedCurrent && (requestedCurrent->flags & ignore)) || (defaultAppearance->flags & ignore))
        features &= ~2;
    // Lighting is managed elsewhere here, so colour material and appearances stay untouched. The
    // requested pointers keep their values and are compared again at a later call.
    if (!lightingAllowed) {
        appliedFeatures = features;
        return features;
    }
    // Colour material matters only when lit geometry also brings vertex colours. In the other
    // cases it is switched off, and only if it is on, unknown or dirty.
    if (features == 3)
        SetColourMaterial(colourMaterialMode);
    else if (cachedColourMaterial != 0 || colourMaterialDirty)
        SetColourMaterial(0);

    // How a material was sent depends on lighting and colour material: unlit it is a glColor, and
    // tracked colours are skipped. When either differs from the state at the last apply, comparing
    // materials is not enough and everything is issued again.
    bool full = appearanceDirty || features != appliedFeatures || cachedLighting != lightingAtApply ||
                cachedColourMaterial != colourMaterialAtApply;
    // A change of just the current or just the override appearance is applied as a difference.
    // When both changed, the full path is taken, because each incremental step assumes the other
    // layer is already applied.
    if (!full && requestedCurrent != appliedCurrent) {
        if (requestedOverride != appliedOverride)
            full = true;
        else
            SetCurrentAppearance(requestedCurrent);
    } else if (!full && requestedOverride != appliedOverride) {
        SetOverrideAppearance(requestedOverride);
    }
    if (full) {
        // Set before the call, because ApplyAllAppearances reads the applied pointers, not the
        // requested ones.
        appliedOverride = requestedOverride;
        appliedCurrent = requestedCurrent;
        ApplyAllAppearances();
        appearanceDirty = 0;
    }
    appliedFeatures = features;
    return features;
}

// Applies the chosen layered properties of one appearance: in full they are issued whatever the
// shadow holds, incrementally only what differs.
void KxOglContext::ApplyProperties(const KxOglAppearance* from, uint32_t properties, bool incremental) {
    if ((properties & KxOglAppearance::kHasMaterial) && from->material) {
        if (incremental)
            ChangeMaterial(from->material);
        else
            ApplyMaterial(from->material);
    }
    if (properties & KxOglAppearance::kHasShadeModel) {
        if (incremental) {
            SetShadeModel(int32_t(from->shadeModel));
        } else {
            glShadeModel(GLenum(from->shadeModel));
            cachedShadeModel = int32_t(from->shadeModel);
        }
    }
    if (properties & KxOglAppearance::kHasPolygonMode) {
        if (incremental) {
            SetPolygonMode(int32_t(from->polygonMode));
        } else {
            glPolygonMode(GL_FRONT_AND_BACK, GLenum(from->polygonMode));
            cachedPolygonMode = int32_t(from->polygonMode);
        }
    }
}

// Gives each property to the highest layer that has it. If the override has a material and the
// current appearance a material and a shade model, the material comes from the override, the shade
// model from the current one and the polygon mode from the default.
void KxOglContext::ApplyAllAppearances() {
    const uint32_t fromOverride = LayeredOf(appliedOverride);
    const uint32_t fromCurrent = LayeredOf(appliedCurrent) & ~fromOverride;
    const uint32_t fromDefault = LayeredOf(defaultAppearance) & ~(fromOverride | fromCurrent);
    if (fromOverride) ApplyProperties(appliedOverride, fromOverride, false);
    if (fromCurrent) ApplyProperties(appliedCurrent, fromCurrent, false);
    ApplyProperties(defaultAppearance, fromDefault, false);
}

void KxOglContext::SetCurrentAppearance(KxOglAppearance* appearance) {
    const uint32_t overridden = LayeredOf(appliedOverride);
    const uint32_t present = LayeredOf(appearance);
    if (appearance) ApplyProperties(appearance, present & ~overridden, true);
    // What the old current appearance supplied and the new one lacks goes back to the default.
    // Going from material plus shade model to material alone resets the shade model; a property
    // held by the override is left alone.
    const uint32_t dropped = LayeredOf(appliedCurrent) & ~present & ~overridden;
    ApplyProperties(defaultAppearance, dropped, true);
    // A later full refresh (a dirty state, other features) applies the same appearance again.
    appliedCurrent = requestedCurrent = appearance;
}

void KxOglContext::SetOverrideAppearance(KxOglAppearance* appearance) {
    const uint32_t present = LayeredOf(appearance);
    if (appearance) ApplyProperties(appearance, present, true);
    // A property the old override gave up falls to the current appearance if that has it,
    // otherwise to the default. The masks do not overlap, so no property is applied twice.
    const uint32_t dropped = LayeredOf(appliedOverride) & ~present;
    const uint32_t fromCurrent = dropped & LayeredOf(appliedCurrent);
    if (fromCurrent) ApplyProperties(appliedCurrent, fromCurrent, true);
    ApplyProperties(defaultAppearance, dropped & ~fromCurrent, true);
    appliedOverride = requestedOverride = appearance;
}

// Issues the whole material without comparing. Lighting and colour material must already be set,
// since they decide which calls are made.
void KxOglContext::ApplyMaterial(const KxOglMaterial* material) {
    SetBlendingForTransparency(transparencyMode == 1 && material->transparency > 0.0f);
    // Transparency 0.25 becomes alpha 0.75.
    const float alpha = 1.0f - material->transparency;
    if (IsLightingOn()) {
        if (!TracksAmbient(cachedColourMaterial)) IssueMaterialColour(GL_AMBIENT, material->ambient, alpha);
        if (!TracksDiffuse(cachedColourMaterial)) IssueMaterialColour(GL_DIFFUSE, material->diffuse, alpha);
        if (cachedColourMaterial != GL_SPECULAR) IssueMaterialColour(GL_SPECULAR, material->specular, alpha);
        if (cachedColourMaterial != GL_EMISSION) IssueMaterialColour(GL_EMISSION, material->emissive, alpha);
        // Shininess is scaled to OpenGL's range, which ends at 128: 0.5 becomes 64.
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, material->shininess * 128.0f);
    } else {
        // Without lighting OpenGL ignores the material, so the diffuse colour becomes the current
        // colour. The copy is kept for ReapplyColour.
        currentColour[0] = material->diffuse[0];
        currentColour[1] = material->diffuse[1];
        currentColour[2] = material->diffuse[2];
        currentColour[3] = alpha;
        glColor4f(currentColour[0], currentColour[1], currentColour[2], currentColour[3]);
    }
    // ApplyAppearanceFeatures compares these with the live values to tell whether this material
    // was sent under the same conditions.
    lightingAtApply = cachedLighting;
    colourMaterialAtApply = cachedColourMaterial;
    materialDirty = 0;
    currentMaterial = material;
}

// Sends only what differs from the material applied last, so currentMaterial must still describe
// what OpenGL holds. With no such material it falls back to the full apply.
void KxOglContext::ChangeMaterial(const KxOglMaterial* material) {
    const KxOglMaterial* previous = currentMaterial;
    if (!previous) {
        ApplyMaterial(material);
        return;
    }
    bool forceDiffuse = false;
    if (materialDirty || material->transparency != previous->transparency) {
        if (transparencyMode == 1) {
            // Blending switches only when transparency crosses zero: 0 to 0.3 turns it on, 0.3 to
            // 0.6 leaves it on, 0.6 to 0 turns it off.
            if (previous->transparency == 0.0f && material->transparency > 0.0f)
                SetBlendingForTransparency(true);
            else if (previous->transparency > 0.0f && material->transparency == 0.0f)
                SetBlendingForTransparency(false);
        }
        // The alpha travels with the diffuse colour, so a changed transparency must send it again
        // even when the RGB is equal. Modes 0 and 2 do not ask for this.
        forceDiffuse = transparencyMode != 0 && transparencyMode != 2;
    }
    const float alpha = 1.0f - material->transparency;
    if (IsLightingOn()) {
        if (!TracksAmbient(cachedColourMaterial) && !SameRgb(material->ambient, previous->ambient))
            IssueMaterialColour(GL_AMBIENT, material->ambient, alpha);
        if (!TracksDiffuse(cachedColourMaterial) &&
            (forceDiffuse || !SameRgb(material->diffuse, previous->diffuse)))
            IssueMaterialColour(GL_DIFFUSE, material->diffuse, alpha);
        if (cachedColourMaterial != GL_SPECULAR && !SameRgb(material->specular, previous->specular))
            IssueMaterialColour(GL_SPECULAR, material->specular, alpha);
        if (cachedColourMaterial != GL_EMISSION && !SameRgb(material->emissive, previous->emissive))
            IssueMaterialColour(GL_EMISSION, material->emissive, alpha);
        if (material->shininess != previous->shininess)
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, material->shininess * 128.0f);
    } else if (forceDiffuse || !SameRgb(material->diffuse, previous->diffuse)) {
        currentColour[0] = material->diffuse[0];
        currentColour[1] = material->diffuse[1];
        currentColour[2] = material->diffuse[2];
        currentColour[3] = alpha;
        glColor4f(currentColour[0], currentColour[1], currentColour[2], currentColour[3]);
    }
    currentMaterial = material;
    materialDirty = 0;
}

// Blending is switched off if the last material left it on, so later drawing starts opaque. The
// dirty flag then makes the next apply a full one and keeps a second call from repeating the
// switch.
void KxOglContext::EndAppearances() {
    if (!appearanceDirty && transparencyMode == 1 && currentMaterial && currentMaterial->transparency > 0.0f)
        SetBlendingForTransparency(false);
    appearanceDirty = 1;
}

// Drawing from a colour array leaves OpenGL's current colour undefined; this restores the last
// unlit material colour from its copy.
void KxOglContext::ReapplyColour() {
    glColor4fv(currentColour);
}

void KxOglContext::LockArrays(int32_t first, int32_t count) {
    if (!glLockArraysEXT || count <= 0) return;
    // OpenGL rejects a lock while another is held, so the old one is ended first.
    if (m_arraysLocked && glUnlockArraysEXT) glUnlockArraysEXT();
    glLockArraysEXT(first, count);
    m_arraysLocked = true;
}

// May be called at any time: the flag keeps an unlock without a matching lock from reaching
// OpenGL.
void KxOglContext::UnlockArrays() {
    if (!m_arraysLocked) return;
    if (glUnlockArraysEXT) glUnlockArraysEXT();
    m_arraysLocked = false;
}

// Does nothing without multitexturing, where unit 0 is the only one.
void KxOglContext::ClientActiveTexture(int32_t unit) {
    if (glClientActiveTextureARB) glClientActiveTextureARB(uint32_t(GL_TEXTURE0_ARB + unit));
}

// Returns 0, which is never a generated query name, when occlusion queries are absent.
uint32_t KxOglContext::GenQuery() {
    uint32_t name = 0;
    if (glGenQueriesARB) glGenQueriesARB(1, &name);
    return name;
}

void KxOglContext::DeleteQuery(uint32_t name) {
    if (glDeleteQueriesARB) glDeleteQueriesARB(1, &name);
}

void KxOglContext::BeginQuery(uint32_t name) {
    if (glBeginQueryARB) glBeginQueryARB(GL_SAMPLES_PASSED_ARB, name);
}

void KxOglContext::EndQuery() {
    if (glEndQueryARB) glEndQueryARB(GL_SAMPLES_PASSED_ARB);
}

// Zero bits means that samples cannot be counted, whether the driver says so or the entry point is
// absent.
int32_t KxOglContext::GetQueryCounterBits() {
    int32_t bits = 0;
    if (glGetQueryivARB) glGetQueryivARB(GL_SAMPLES_PASSED_ARB, GL_QUERY_COUNTER_BITS_ARB, &bits);
    return bits;
}

// OpenGL waits here until the result is ready; ask IsQueryResultAvailable first to avoid the
// stall. Without the entry point the answer is 0, the same as for a fully hidden object.
uint32_t KxOglContext::GetQueryResult(uint32_t name) {
    uint32_t result = 0;
    if (glGetQueryObjectuivARB) glGetQueryObjectuivARB(name, GL_QUERY_RESULT_ARB, &result);
    return result;
}

// Stays false when queries are absent, so a loop waiting on it needs another way out.
bool KxOglContext::IsQueryResultAvailable(uint32_t name) {
    uint32_t available = 0;
    if (glGetQueryObjectuivARB) glGetQueryObjectuivARB(name, GL_QUERY_RESULT_AVAILABLE_ARB, &available);
    return available != 0;
}

uint32_t KxOglContext::GenBuffer() {
    uint32_t name = 0;
    if (glGenBuffersARB) glGenBuffersARB(1, &name);
    return name;
}

// Arrays left pointing into a buffer end before any other buffer call: the call could take their
// buffer from under them.
void KxOglContext::DeleteBuffer(uint32_t name) {
    EndBufferArrays();
    if (glDeleteBuffersARB) glDeleteBuffersARB(1, &name);
}

void KxOglContext::BindBuffer(uint32_t target, uint32_t name) {
    // Only the vertex binding matters to the arrays left on; binding an index buffer leaves them
    // as they are.
    if (target == GL_ARRAY_BUFFER_ARB) EndBufferArrays();
    if (glBindBufferARB) glBindBufferARB(target, name);
}

void KxOglContext::BufferData(uint32_t target, intptr_t size, const void* data, uint32_t usage) {
    if (glBufferDataARB) glBufferDataARB(target, size, data, usage);
}

// Draws strips that lie one after another, from the indices or, when these are null, straight from
// the arrays. False means nothing was drawn and the caller has to draw the strips itself.
bool KxOglContext::DrawStrips(uint32_t mode, const uint16_t* lengths, int32_t strips,
                              const uint16_t* indices) {
    if (!(indices ? glMultiDrawElementsEXT != nullptr : glMultiDrawArraysEXT != nullptr) || strips <= 0)
        return false;
    // One strip is one call either way.
    if (strips == 1) {
        if (indices) {
            glDrawElements(mode, lengths[0], GL_UNSIGNED_SHORT, indices);
        } else {
            glDrawArrays(mode, 0, lengths[0]);
        }
        return true;
    }
    const size_t n = size_t(strips);
    // The three lists grow together and never shrink, so testing one size is enough. Entries past
    // the strip count are stale and are not read.
    if (m_stripCounts.size() < n) {
        m_stripFirsts.resize(n);
        m_stripCounts.resize(n);
        m_stripIndices.resize(n);
    }
    int32_t p = 0;
    // Each strip starts where the one before it ended: lengths 4, 6 and 5 give starts 0, 4 and 10.
    for (size_t s = 0; s < n; ++s) {
        m_stripFirsts[s] = p;
        m_stripCounts[s] = lengths[s];
        m_stripIndices[s] = indices ? indices + p : nullptr;
        p += lengths[s];
    }
    if (indices) {
        glMultiDrawElementsEXT(mode, m_stripCounts.data(), GL_UNSIGNED_SHORT, m_stripIndices.data(), strips);
    } else {
        glMultiDrawArraysEXT(mode, m_stripFirsts.data(), m_stripCounts.data(), strips);
    }
    return true;
}

// Switches off the client arrays recorded in bufferArrays and unbinds their buffer. Returns at
// once when none are recorded, so callers need not check.
void KxOglContext::EndBufferArrays() {
    if (bufferArrays == 0) return;
    if (bufferArrays & eKxOglBufferColours) glDisableClientState(GL_COLOR_ARRAY);
    if (bufferArrays & eKxOglBufferNormals) glDisableClientState(GL_NORMAL_ARRAY);
    // The division moves the texture unit bits down to bit 0. A result of 5, binary 101, means
    // units 0 and 2; a result of 1 means unit 0 alone, which needs no unit switch.
    const uint32_t units = bufferArrays / eKxOglBufferTexUnit0;
    if (units > 1) {
        for (int32_t u = 0; (units >> u) != 0; ++u) {
            if (!((units >> u) & 1)) continue;
            ClientActiveTexture(u);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        // Texture coordinate calls elsewhere act on the selected unit, so unit 0 is selected
        // again.
        ClientActiveTexture(0);
    } else if (units == 1) {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (bufferArrays & eKxOglBufferPositions) glDisableClientState(GL_VERTEX_ARRAY);
    // Cleared before BindBuffer, which calls back into this method for the vertex target; the
    // empty mask ends that second call at once.
    bufferArrays = 0;
    arrayBuffer = 0;
    BindBuffer(GL_ARRAY_BUFFER_ARB, 0);
}

// All four calls are needed to create, fill and free a buffer. The multi-draw calls are not part
// of the answer.
bool KxOglContext::HasVertexBufferObjects() const {
    return glGenBuffersARB && glBindBufferARB && glBufferDataARB && glDeleteBuffersARB;
}

// The context owns the block: callers must not delete it, and a pointer from an earlier call is
// invalid once a larger request replaces it. A first request for 20 allocates 500 elements, which
// a following request for 300 reuses.
KxOglScratchElement* KxOglContext::GetScratch(int32_t n) {
    if (n < scratchCount) return scratch;
    const int32_t count = std::max(n, kMinScratch);
    // The old contents are not carried over; callers fill the block afresh.
    delete[] scratch;
    scratch = new KxOglScratchElement[size_t(count)];
    scratchCount = count;
    return scratch;
}

// Kind 1 passes the given mode through, kind 2 yields 1 whatever the mode, and other kinds yield
// 0.
int32_t KxOglContext::SelectColourMaterialMode(int32_t kind, int32_t mode) {
    if (kind == 1) return mode;
    return kind == 2 ? 1 : 0;
}
