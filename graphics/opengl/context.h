#pragma once
#include <cstdint>
#include <vector>

#include "graphics/opengl/graphics.h"
#include "runtime/api.h"

class KxOglAppearance;
class KxOglMaterial;
struct KxOglViewParameters;

// One element of the context's reusable scratch array.
struct KxOglScratchElement {
    float values[4];
};
static_assert(sizeof(KxOglScratchElement) == 16, "16-byte elements");

// The client arrays a draw from a buffer object leaves enabled, for KxOglContext::bufferArrays.
enum : uint32_t {
    eKxOglBufferArraysSet = 1,  // the state below is known
    eKxOglBufferPositions = 2,
    eKxOglBufferNormals = 4,
    eKxOglBufferColours = 8,
    eKxOglBufferTexUnit0 = 16,  // unit u is this bit shifted left by u
};

// The engine's record of one OpenGL rendering context: the extension entry points probed once,
// and a shadow of the fixed-function state that geometry changes most, so that each setter calls
// OpenGL only when the value really changes. Reset puts OpenGL and the shadow into a known state
// at the start of a frame, Release ends the frame. Nothing is reported: an absent extension leaves
// its entry points null and its wrappers do nothing. Used only on the thread that owns the context.
class KX_API KxOglContext : public KxOglGraphicsContext {
public:
    // Component "KxOglContext": error reporting, the node types "KxOglMaterial" and then
    // "KxOglAppearance", and the OpenGL feature options; the last Term ends them.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // Reads disable_extensions and disable_lock_arrays; makes the default appearance. Needs the
    // component.
    KxOglContext();
    // A default material, lighting on, GL_SMOOTH, GL_FILL; held once for the caller.
    static KxOglAppearance* NewDefaultAppearance();
    // Releases the default appearance and the list space, frees the scratch array.
    ~KxOglContext() override;
    // Holds appearance as the default in place of the one held; nothing of the context points into
    // the old one afterwards, which may go with this call.
    void SetDefaultAppearance(KxOglAppearance* appearance);

    // Starts a frame: stores the identifier, marks the context active, numbers the frame and sets
    // the known state; the first Reset also probes the extensions (unless the options disabled
    // them).
    void Reset(int32_t id);
    // Ends the frame: ends the arrays left pointing into a buffer, frees the scratch array,
    // inactive, contextId -1, frameSerial 0.
    void Release();

    // The shadow values MarkUnknown can forget.
    enum ShadowValue : uint32_t {
        eShadowCullFace = 0x1,
        eShadowColourMaterial = 0x2,
        eShadowTwoSided = 0x4,
        eShadowNormalize = 0x8,
        eShadowLighting = 0x10,
        eShadowPointSize = 0x20,
        eShadowShadeModel = 0x40,
        eShadowPolygonMode = 0x80,
        eShadowFrontFace = 0x100,
        eShadowClipPlanes = 0x200,
        eShadowAll = 0x3FF,
    };
    static constexpr int32_t kUnknown = -1;  // an int shadow value OpenGL may no longer hold

    // For code that changed OpenGL state behind the shadow: the named values become unknown (-1,
    // the point size NaN), so that the next setter of any value issues its call.
    void MarkUnknown(uint32_t values);

    // Cached setters: each compares with its shadow value and calls OpenGL only on a change.
    void SetCullFace(int32_t face);  // 0 turns culling off
    void SetLighting(bool on);
    bool IsLightingOn() const;  // the shadow, or OpenGL while the shadow does not know
    void SetNormalize(bool on);
    void SetFrontFace(int32_t mode);
    void SetTwoSidedLighting(bool on);
    void SetPointSize(float size);
    void SetPolygonMode(int32_t mode);  // front and back
    void SetShadeModel(int32_t mode);
    void SetColourMaterial(int32_t mode);  // front and back; 0 off; also re-issued while dirty
    // Culling and two-sided lighting for geometry that is closed or not, by cullMode.
    void ApplyCullMode(bool closed);
    void SetTransparencyMode(int32_t mode);
    void EnableClipPlanes(bool on);
    void ReapplyClipPlaneEnables(bool on);  // EnableClipPlanes without the comparison
    // Stores an OpenGL plane equation; an index outside 0-5 stores nothing.
    void SetClipPlane(int32_t index, const double plane[4]);
    // Loads and enables planes 0 to n-1, disables the others up to GL_MAX_CLIP_PLANES; n is
    // clipPlaneCount bounded by 0 and the six planes the context holds (and the driver's count).
    int32_t ApplyClipPlanes();

    // Before geometry draws: resolves lighting and colour material for the wanted attribute
    // features (1 normals for lighting, 2 colours for colour material) from the override, current
    // and default appearances, applies what changed, and returns the features to use.
    int32_t ApplyAppearanceFeatures(int32_t features, int32_t colourMaterialMode);
    void SetCurrentAppearance(KxOglAppearance* appearance);   // incremental
    void SetOverrideAppearance(KxOglAppearance* appearance);  // incremental
    void ApplyAllAppearances();                               // override, then current, then default
    void ApplyMaterial(const KxOglMaterial* material);        // full
    void ChangeMaterial(const KxOglMaterial* material);       // only what differs from the current one
    void EndAppearances();
    void ReapplyColour();

    // Extension wrappers; each does nothing (or answers 0) while its entry point is absent.
    // A lock of 0 vertices locks nothing; UnlockArrays ends only a lock in force.
    void LockArrays(int32_t first, int32_t count);
    void UnlockArrays();
    bool AreArraysLocked() const { return m_arraysLocked; }
    void ClientActiveTexture(int32_t unit);
    int32_t GetTextureUnits() const { return textureUnits; }
    uint32_t GenQuery();
    void DeleteQuery(uint32_t name);
    void BeginQuery(uint32_t name);  // samples passed
    void EndQuery();
    int32_t GetQueryCounterBits();  // 0 without occlusion queries
    uint32_t GetQueryResult(uint32_t name);
    bool IsQueryResultAvailable(uint32_t name);
    uint32_t GenBuffer();
    void DeleteBuffer(uint32_t name);
    void BindBuffer(uint32_t target, uint32_t name);
    void BufferData(uint32_t target, intptr_t size, const void* data, uint32_t usage);
    bool HasVertexBufferObjects() const;
    // Strips of mode one after another in the client arrays from vertex 0, or by the unsigned-short
    // indices one after another, in one call: a multi-draw call for the calls of one glDrawArrays
    // or glDrawElements a strip (that one call for a single strip). False, with nothing drawn,
    // without the multi-draw entry points.
    bool DrawStrips(uint32_t mode, const uint16_t* lengths, int32_t strips, const uint16_t* indices);

    // Disables the client arrays that draws from a buffer object left enabled (bufferArrays) and
    // binds no array buffer; nothing when none are left.
    void EndBufferArrays();

    // From now on the context's display lists live in space, which it holds (the window layer
    // gives the spaces of contexts that share their lists); the space it held is released.
    void ShareListSpace(int32_t space);

    // The existing array when n is below its count, else a new one of max(n, 500) elements.
    KxOglScratchElement* GetScratch(int32_t n);
    // Kind 1 gives mode, kind 2 gives 1, any other kind 0.
    static int32_t SelectColourMaterialMode(int32_t kind, int32_t mode);

    using LockArraysProc = void (*)(int32_t first, int32_t count);
    using VoidProc = void (*)();
    using EnumProc = void (*)(uint32_t target);
    using GenNamesProc = void (*)(int32_t n, uint32_t* names);
    using DeleteNamesProc = void (*)(int32_t n, const uint32_t* names);
    using BindNameProc = void (*)(uint32_t target, uint32_t name);
    using GetQueryProc = void (*)(uint32_t target, uint32_t pname, int32_t* params);
    using GetQueryObjectProc = void (*)(uint32_t name, uint32_t pname, uint32_t* params);
    using BufferDataProc = void (*)(uint32_t target, intptr_t size, const void* data, uint32_t usage);
    using MultiDrawArraysProc = void (*)(uint32_t mode, const int32_t* firsts, const int32_t* counts,
                                         int32_t n);
    using MultiDrawElementsProc = void (*)(uint32_t mode, const int32_t* counts, uint32_t type,
                                           const void* const* indices, int32_t n);

    KxOglGraphics* graphics = nullptr;  // the graphics object bound to this context
    int32_t featureBits = 3;            // 1 local viewer, 2 geometry draws from client arrays
    int32_t primitiveMask = 255;        // 1 triangles, 2 lines, 4 points, 8 snap points
    int32_t contextId = -1;             // -1 when no frame is active
    int32_t active = 0;
    int32_t cullMode = 1;  // 0 never cull, 1 cull closed geometry, 2 always cull back faces
    int32_t displayListsAllowed = 0;
    // The display-list space (KxOglListSpaces) the lists of this context are compiled in, one
    // held; a space of its own unless ShareListSpace gave it another.
    int32_t listSpace = 0;
    // Numbers the frames of all contexts from 1, a new one at each Reset; 0 outside a frame.
    uint32_t frameSerial = 0;
    // The client arrays that draws from buffer object arrayBuffer, still bound, left enabled
    // (eKxOglBuffer bits), so that the next such draw changes only what differs; 0 when the
    // arrays are as other draws leave them. Draws from other arrays, the buffer calls, Reset and
    // Release end them.
    uint32_t bufferArrays = 0;
    uint32_t arrayBuffer = 0;
    uint32_t bufferArraysOffset = 0;  // where in arrayBuffer the arrays were pointed last
    // The view of the pass, for geometry whose tessellation follows it; null when none is given.
    const KxOglViewParameters* viewParameters = nullptr;
    int32_t transparencyMode = 0;  // 1: transparent materials blend without depth writes
    int32_t cachedCullFace = 0;    // 0 culling off
    int32_t cachedColourMaterial = 0;
    int32_t cachedTwoSided = 0;
    int32_t cachedNormalize = 0;
    int32_t cachedLighting = 0;
    int32_t lightingAllowed = 1;  // 0 during the hidden-line pass
    int32_t allowedFeatures = 3;  // 1 lighting, 2 colour material
    float cachedPointSize = 1.0f;
    // OpenGL plane equations, apart from the base's planes of the frame.
    int32_t clipPlaneCount = 0;
    double clipPlanes[kMaxClipPlanes][4] = {};
    int32_t clipPlanesEnabled = 0;
    void* levelOfDetail = nullptr;  // renderable geometry's detail data; null after Reset
    int32_t materialDirty = 0;
    int32_t blendDirty = 1;
    int32_t colourMaterialDirty = 1;
    const KxOglMaterial* currentMaterial = nullptr;
    int32_t lightingAtApply = 0;
    int32_t colourMaterialAtApply = 0;
    int32_t cachedShadeModel = 0;
    int32_t cachedPolygonMode = 0;
    int32_t cachedFrontFace = 0;
    KxOglAppearance* defaultAppearance = nullptr;  // one reference
    KxOglAppearance* requestedOverride = nullptr;
    KxOglAppearance* requestedCurrent = nullptr;
    KxOglAppearance* appliedOverride = nullptr;
    KxOglAppearance* appliedCurrent = nullptr;
    int32_t appearanceDirty = 1;
    int32_t appliedFeatures = 0;
    int32_t probeState = 0;  // 0 not probed, 1 disabled by option, 2 probed
    int32_t lockArraysDisabled = 0;
    LockArraysProc glLockArraysEXT = nullptr;
    VoidProc glUnlockArraysEXT = nullptr;
    int32_t textureUnits = 1;
    EnumProc glClientActiveTextureARB = nullptr;
    GenNamesProc glGenQueriesARB = nullptr;
    DeleteNamesProc glDeleteQueriesARB = nullptr;
    BindNameProc glBeginQueryARB = nullptr;
    EnumProc glEndQueryARB = nullptr;
    GetQueryProc glGetQueryivARB = nullptr;
    GetQueryObjectProc glGetQueryObjectuivARB = nullptr;
    GenNamesProc glGenBuffersARB = nullptr;
    BindNameProc glBindBufferARB = nullptr;
    BufferDataProc glBufferDataARB = nullptr;
    DeleteNamesProc glDeleteBuffersARB = nullptr;
    // Looked up with the buffer objects (the draws from them use it) when the driver has
    // "GL_EXT_multi_draw_arrays".
    MultiDrawArraysProc glMultiDrawArraysEXT = nullptr;
    MultiDrawElementsProc glMultiDrawElementsEXT = nullptr;
    int32_t scratchCount = 0;
    KxOglScratchElement* scratch = nullptr;
    float currentColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // set through a material while lighting was off

private:
    void ProbeExtensions();
    void ApplyProperties(const KxOglAppearance* from, uint32_t properties, bool incremental);
    void SetBlendingForTransparency(bool transparent);
    int32_t HeldClipPlanes() const;
    int32_t MaxClipPlanes();  // GL_MAX_CLIP_PLANES, asked until the driver answers

    bool m_arraysLocked = false;
    int32_t m_maxClipPlanes = 0;
    // DrawStrips' arguments, kept from frame to frame.
    std::vector<int32_t> m_stripFirsts;
    std::vector<int32_t> m_stripCounts;
    std::vector<const void*> m_stripIndices;
};
