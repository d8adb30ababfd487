#pragma once
#include <cstdint>

#include "math/vector.h"
#include "runtime/api.h"
#include "runtime/vector.h"

// One fixed-function light as the graphics layer collects it.
struct KxOglLightRecord {
    enum Type : int32_t { eNone = 0, eAmbient = 1, eHead = 2, ePoint = 3, eDirectional = 4, eSpot = 5 };

    int32_t type = eNone;
    KxLVec3f ambient = {0, 0, 0};
    KxLVec3f diffuse = {0, 0, 0};
    KxLVec3f specular = {0, 0, 0};
    KxLVec3f position = {0, 0, 0};
    KxLVec3f attenuation = {1, 0, 0};  // constant, linear, quadratic
    KxLVec3f direction = {0, 0, -1};
    double cutOff = 0;    // radians
    double exponent = 0;  // 0..1
    bool eyeFixed = false;
};

// The lights of one level: the record being filled, the model offset at BeginLights (minus the
// camera position) and at most maxLights finished records.
class KX_API KxOglLightSet {
public:
    explicit KxOglLightSet(int32_t maxLights);
    ~KxOglLightSet();
    KxOglLightSet(const KxOglLightSet&) = delete;
    KxOglLightSet& operator=(const KxOglLightSet&) = delete;

    int32_t GetCount() const { return m_count; }
    const KxOglLightRecord& GetRecord(int32_t index) const { return m_records[index]; }
    // A copy of the record being filled, while fewer than maxLights are held; else dropped.
    void AppendFilling();
    void Clear() { m_count = 0; }

    KxOglLightRecord filling;
    KxLVec3f offset = {0, 0, 0};
    const int32_t maxLights;

private:
    KxOglLightRecord* m_records;  // maxLights of them
    int32_t m_count = 0;
};

// The light part of the OpenGL graphics: a stack of light sets with its base set, filled between
// BeginLights and EndLights and applied to GL_LIGHT0 onwards. Needs a current GL context from
// construction on. Lights beyond GL_MAX_LIGHTS are dropped silently.
class KX_API KxOglLightStack {
public:
    KxOglLightStack();  // reads GL_MAX_LIGHTS and pushes the base set
    ~KxOglLightStack();
    KxOglLightStack(const KxOglLightStack&) = delete;
    KxOglLightStack& operator=(const KxOglLightStack&) = delete;

    int32_t GetMaxLights() const { return m_maxLights; }
    int32_t GetDepth() const { return m_sets.GetLength(); }
    const KxOglLightSet* GetTop() const;  // null on an empty stack
    const KxOglLightSet* GetCurrent() const { return m_current; }

    void PushLights();
    // Discards the top set and applies the one below, when there is one.
    void PopLights();
    // The top set becomes the one being built: emptied, its offset minus the camera position.
    void BeginLights(const KxLVec3f& cameraPosition);
    // The Add operations and the colours do nothing outside BeginLights and EndLights.
    void SetLightColours(const KxLVec3f& ambient, const KxLVec3f& diffuse, const KxLVec3f& specular);
    void AddAmbientLight(const KxLVec3f& colour);
    void AddHeadLight();
    void AddPointLight(const KxLVec3f& position, const KxLVec3f& attenuation, bool eyeFixed);
    void AddDirectionalLight(const KxLVec3f& direction, bool eyeFixed);
    void AddSpotLight(const KxLVec3f& position, const KxLVec3f& attenuation, const KxLVec3f& direction,
                      double cutOff, double exponent, bool eyeFixed);
    // Applies the set being built and ends it; the caller turns lighting on.
    void EndLights();

    // Record i configures GL_LIGHT0 + i; the light numbers above the records are disabled.
    static void ApplySet(const KxOglLightSet& set);

private:
    int32_t m_maxLights = 0;
    KxUPtrVector<KxOglLightSet> m_sets;  // owned; the top is the last
    KxOglLightSet* m_current = nullptr;
};
