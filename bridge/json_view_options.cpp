// The view options object over a viewer's navigator and its current viewpoint.
#include "bridge/json_view_options.h"

#include "bridge/json_enum.h"
#include "bridge/json_keys.h"
#include "storage/json_stream.h"
#include "viewer/navigator.h"
#include "viewer/viewer.h"
#include "viewer/viewpoint.h"

namespace {

using Data = KxOpJsonViewOptions::Data;

// Indexed by the Key enum, so the order here must follow it: entry 0 is eRenderStyle and entry 6
// is eLighting. A key added in only one of the two places shifts the texts or leaves a null entry.
constexpr const char* kKeys[KxOpJsonViewOptions::eKeyCount] = {
    "RenderStyle",      "RenderedPrimitives", "CameraMode", "GravityEnabled",
    "CollisionEnabled", "CrouchEnabled",      "Lighting",
};
// What a viewpoint without its primitives part draws.
constexpr int32_t kAllPrimitives = 255;

// A missing member leaves both the value and its flag alone, which is why Read clears the flags
// first.
void ReadFlag(KxUJsonStream* stream, Data* data, int32_t key, bool* out) {
    if (!stream->HasMember(kKeys[key])) return;
    *out = stream->ReadBool();
    data->present[key] = true;
}

// Presence decides, not the value: a flag that was read as false is still written as false, and
// one that was never given leaves no key.
void WriteFlag(KxUJsonStream* stream, const Data& data, int32_t key, bool value) {
    if (data.present[key]) KxOpJsonKeys::WriteBool(stream, kKeys[key], value);
}

}  // namespace

KxOpJsonViewOptions::KxOpJsonViewOptions() : KxOpJsonObject("ViewOptions", 1) {}

KxOpJsonViewOptions::~KxOpJsonViewOptions() = default;

// Valid indices are 0 to 6; -1 or 7 gives null, so a caller can count up until null comes back.
const char* KxOpJsonViewOptions::GetKey(int32_t index) {
    return index >= 0 && index < eKeyCount ? kKeys[index] : nullptr;
}

void KxOpJsonViewOptions::Read(KxUJsonStream* stream) {
    // Only the flags are reset. The values keep what an earlier read or gather left, so a value
    // means something only while its flag is set.
    for (bool& present : m_data.present) present = false;
    stream->EnterObject();
    ReadHeader(stream);
    KxOpJsonRenderStyleTypeConversion().ReadMember(stream, kKeys[eRenderStyle], &m_data.renderStyle,
                                                   &m_data.present[eRenderStyle]);
    if (stream->HasMember(kKeys[eRenderedPrimitives])) {
        // Primitives are a set of flags rather than one choice, so they go through ReadFlagValues
        // and mark their presence here, where the enum conversions do it inside ReadMember.
        m_data.primitives = KxOpJsonPrimitiveTypesConversion().ReadFlagValues(stream);
        m_data.present[eRenderedPrimitives] = true;
    }
    KxOpJsonCameraModeTypeConversion().ReadMember(stream, kKeys[eCameraMode], &m_data.cameraMode,
                                                  &m_data.present[eCameraMode]);
    ReadFlag(stream, &m_data, eGravityEnabled, &m_data.gravity);
    ReadFlag(stream, &m_data, eCollisionEnabled, &m_data.collision);
    ReadFlag(stream, &m_data, eCrouchEnabled, &m_data.crouch);
    KxOpJsonLightingTypeConversion().ReadMember(stream, kKeys[eLighting], &m_data.lighting,
                                                &m_data.present[eLighting]);
    stream->LeaveObject();
}

// Keys come out in this fixed order, whatever order the text that was read had.
void KxOpJsonViewOptions::Write(KxUJsonStream* stream, int32_t version) {
    stream->BeginObject();
    WriteHeader(stream, version);
    if (m_data.present[eRenderStyle])
        KxOpJsonRenderStyleTypeConversion().WriteMember(stream, kKeys[eRenderStyle], m_data.renderStyle);
    if (m_data.present[eRenderedPrimitives]) {
        // WriteFlagValues gets no key, so the name must be set on the stream just before it.
        stream->SetName(kKeys[eRenderedPrimitives]);
        KxOpJsonPrimitiveTypesConversion().WriteFlagValues(stream, m_data.primitives);
    }
    if (m_data.present[eCameraMode])
        KxOpJsonCameraModeTypeConversion().WriteMember(stream, kKeys[eCameraMode], m_data.cameraMode);
    WriteFlag(stream, m_data, eGravityEnabled, m_data.gravity);
    WriteFlag(stream, m_data, eCollisionEnabled, m_data.collision);
    WriteFlag(stream, m_data, eCrouchEnabled, m_data.crouch);
    if (m_data.present[eLighting])
        KxOpJsonLightingTypeConversion().WriteMember(stream, kKeys[eLighting], m_data.lighting);
    stream->EndObject();
}

void KxOpJsonViewOptions::Gather(const KxOaViewer* viewer) {
    // Clearing before the navigator check means that a viewer without one leaves no key present,
    // and a later Write gives the header alone.
    for (bool& present : m_data.present) present = false;
    if (viewer && viewer->navigator) Gather(*viewer->navigator);
}

void KxOpJsonViewOptions::Apply(KxOaViewer* viewer) const {
    if (viewer && viewer->navigator) Apply(viewer->navigator);
}

void KxOpJsonViewOptions::Gather(const KxNvNavBase& navigator) {
    const KxNvViewPoint& viewpoint = navigator.viewPoint;
    // The viewpoint's mask tells which parts it holds; a part whose bit is clear is taken from the
    // navigator, not from the viewpoint's field.
    m_data.renderStyle =
        viewpoint.Has(KxNvViewPoint::eRender) ? viewpoint.render : navigator.defaultRenderStyle;
    m_data.primitives =
        viewpoint.Has(KxNvViewPoint::ePrimitives) ? int32_t(viewpoint.primitives) : kAllPrimitives;
    m_data.lighting =
        viewpoint.Has(KxNvViewPoint::eLighting) ? viewpoint.lighting : navigator.defaultLighting;
    m_data.cameraMode = viewpoint.viewer.cameraMode;
    m_data.gravity = viewpoint.viewer.gravity != 0;
    m_data.collision = viewpoint.viewer.collisionDetection != 0;
    m_data.crouch = viewpoint.viewer.autoCrouch != 0;
    // With every flag set, a following Write gives all seven keys, and applying the object
    // elsewhere sets them all.
    for (bool& present : m_data.present) present = true;
}

// Keys that are not present leave the viewpoint's values as they are. No path returns between
// BeginEdit and EndEdit, so the two stay paired even when no key is present.
void KxOpJsonViewOptions::Apply(KxNvNavBase* navigator) const {
    navigator->BeginEdit();
    KxNvViewPoint& viewpoint = navigator->viewPoint;
    if (m_data.present[eRenderStyle]) {
        viewpoint.render = m_data.renderStyle;
        // The value alone is not enough: without its mask bit, Has would answer false and Gather
        // would report the navigator's default instead.
        viewpoint.mask |= KxNvViewPoint::eRender;
    }
    if (m_data.present[eRenderedPrimitives]) {
        viewpoint.primitives = uint32_t(m_data.primitives);
        viewpoint.mask |= KxNvViewPoint::ePrimitives;
    }
    // The four avatar settings share one block and one mask bit, so changing one of them brings in
    // the whole block. With only GravityEnabled given, the camera mode, collision and crouching
    // come from the navigator's default viewer.
    const bool avatar = m_data.present[eCameraMode] || m_data.present[eGravityEnabled] ||
                        m_data.present[eCollisionEnabled] || m_data.present[eCrouchEnabled];
    // A viewpoint without its viewer block takes the navigator's before one of its values changes.
    if (avatar && !viewpoint.Has(KxNvViewPoint::eViewer)) {
        viewpoint.viewer = navigator->defaultViewer;
        viewpoint.mask |= KxNvViewPoint::eViewer;
    }
    // These four follow the block copy above; set earlier, they would be overwritten by the
    // defaults.
    if (m_data.present[eCameraMode]) viewpoint.viewer.cameraMode = m_data.cameraMode;
    if (m_data.present[eGravityEnabled]) viewpoint.viewer.gravity = m_data.gravity ? 1 : 0;
    if (m_data.present[eCollisionEnabled]) viewpoint.viewer.collisionDetection = m_data.collision ? 1 : 0;
    if (m_data.present[eCrouchEnabled]) viewpoint.viewer.autoCrouch = m_data.crouch ? 1 : 0;
    if (m_data.present[eLighting]) {
        viewpoint.lighting = m_data.lighting;
        viewpoint.mask |= KxNvViewPoint::eLighting;
    }
    navigator->EndEdit(0);
}
