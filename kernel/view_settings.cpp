/*
 * Stores, copies and restores the small view-setting elements of a document, and works out a home
 * view for a document that has none. Write and Read form pairs without field tags, so both must
 * handle the same fields in the same order, and where the layout depends on the stream's schema
 * version both must branch alike. The graphics-system class and the default current view are
 * process-wide state, created by the first Init and dropped by the last Term.
 */
#include "kernel/view_settings.h"

#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "kernel/kernel_viewer.h"
#include "kernel/model_action.h"
#include "runtime/component.h"
#include "runtime/resource.h"
#include "scene/partition.h"
#include "storage/object_stream.h"

namespace {

// Owned here; GetDefaultView lends it out, and the pointer is good only until the last Term.
KxOpAnonView* g_defaultCurrentView = nullptr;
KxUComponent g_graphicsSystemComponent;
KxOpElementClass* g_graphicsSystemClass = nullptr;

// Resource keys, indexed by the graphics-system code, so their order must match the codes.
constexpr const char* kGraphicsSystemNames[] = {
    "kxodp_any_graphics_system",
    "kxodp_professional_graphics_system",
    "kxodp_atelier_graphics_system",
};

// An all-zero direction means that none was set. The comparison is exact, so even a tiny vector
// counts as set.
bool IsZero(const KxLVec3f& v) {
    return v.x == 0.0 && v.y == 0.0 && v.z == 0.0;
}

// Takes its argument by value because the library call normalises in place; the caller's vector
// stays as it was.
KxLVec3f Normalised(KxLVec3f v) {
    KxLVec3fNormalise(&v);
    return v;
}

}  // namespace

void KxOpGraphicsSystemElement::Init() {
    // Nested Init calls stop here, so the class is registered once; Term has the matching guard.
    if (!KxUComponent::Init(&g_graphicsSystemComponent, kClassName)) return;
    g_graphicsSystemClass = KxOpElementClass::Register(
        kClassName, u"", eClassFlags, [] { return static_cast<KxOpElement*>(new KxOpGraphicsSystemElement); },
        kNotifyBit, kNotifyKind);
    KxOpElementClass::SetVersions(g_graphicsSystemClass, eMinVersion, eMaxVersion);
}

void KxOpGraphicsSystemElement::Term() {
    if (!KxUComponent::Term(&g_graphicsSystemComponent)) return;
    KxOpElementClass::Unregister(g_graphicsSystemClass);
    // Cleared so that GetClass answers null instead of a record that is no longer registered.
    g_graphicsSystemClass = nullptr;
}

int32_t KxOpGraphicsSystemElement::IsInitialised() {
    return g_graphicsSystemComponent.initCount;
}

KxOpElementClass* KxOpGraphicsSystemElement::GetClass() {
    return g_graphicsSystemClass;
}

void KxOpGraphicsSystemElement::Write(KxOpElementWriteContext& context, int32_t) {
    if (KxUWriteStream* stream = context.GetStream()) stream->WriteUInt32(uint32_t{0});
}

void KxOpGraphicsSystemElement::Read(KxOpElementReadContext& context, int32_t) {
    // The word's value is ignored, but it must be consumed, or whatever follows in the stream
    // would be read four bytes early.
    if (KxUReadStream* stream = context.GetStream()) stream->ReadUInt32();
}

// A stored home view wins and is copied whole. Otherwise the camera is built in steps that depend
// on each other: aspect, orientation, then the zoom that fits the scene's box. Without a scene it
// stops after the aspect, leaving the orientation and position as out had them.
void KxOpGetHomeView(KxOpKernel* document, KxOpAnonView* out) {
    KxOpElementClass* homeClass = KxOpHomeViewElement::GetClass();
    // The class record is null while the class is down, so it is tested before its index is used.
    if (const auto* home =
            homeClass ? static_cast<KxOpHomeViewElement*>(document->GetElement(homeClass->index)) : nullptr) {
        out->Assign(home->GetView());
        return;
    }
    KxNvViewPoint& viewpoint = out->GetViewPoint();
    viewpoint.mask = KxNvViewPoint::eCamera;
    KxNvCamera& camera = viewpoint.camera;
    int32_t width = 0;
    int32_t height = 0;
    if (KxOpKernelViewer* viewer = document->GetPrimaryViewer()) viewer->GetWindowSize(&width, &height);
    // With no viewer, or a window without area, the aspect is 1, which avoids a division by zero.
    // A window of 1920 by 1080 gives about 1.78; the casts prevent an integer division, which
    // would give 1.
    camera.aspect = width < 1 || height < 1 ? 1.0 : double(width) / double(height);
    KxOaPartition* scene = document->GetScene();
    if (!scene) return;
    const KxLVec3f* axes = document->GetSceneSet()->axes;
    // Directions the scene leaves unset come from the scene set's axes, entry 0 for up and entry 2
    // for front.
    const KxLVec3f up = IsZero(scene->upDirection) ? axes[0] : scene->upDirection;
    const KxLVec3f front = IsZero(scene->frontDirection) ? axes[2] : scene->frontDirection;
    const KxLVec3f side = Normalised(KxLVec3fCrossOf(up, front));
    // With up (0,1,0) and front (0,0,1) the side is (1,0,0), and the direction is (1,-1,1) scaled
    // to length 1: a diagonal that points down through the scene.
    const KxLVec3f direction =
        Normalised({-up.x + side.x + front.x, -up.y + side.y + front.y, -up.z + side.z + front.z});
    camera.SetOrientation(direction, up);
    // The hierarchy has to be current before the box is computed, or the zoom could fit outdated
    // bounds.
    if (scene->NeedsHierarchyUpdate()) scene->UpdateHierarchy(1, nullptr);
    KxLBox3f box;
    scene->ComputeBoundingBox(false, &box);
    camera.ZoomToBox(box, 0.0);
}

void KxOpSetHomeView(KxOpHomeViewElement* element, const KxOpAnonView& view) {
    element->SetView(view);
}

void KxOpGetGraphicsSystemName(int32_t code, KxUString* out) {
    if (code < 0 || code > 2) return;
    KxUResource::LookUpString(kGraphicsSystemNames[code], out);
}

void KxOpCurrentViewElement::Init() {
    // Tested before the base Init raises the count, so the default view is built for the first
    // user only and exists before the class comes up.
    if (IsInitialised() == 0) {
        g_defaultCurrentView = new KxOpAnonView;
        g_defaultCurrentView->CompleteViewPoint();
    }
    KxOpRecordedElement::Init();
}

void KxOpCurrentViewElement::Term() {
    // The count has to drop first: after two Inits the first Term leaves 1 and keeps the view, and
    // the second leaves 0 and deletes it.
    KxOpRecordedElement::Term();
    if (IsInitialised() != 0) return;
    delete g_defaultCurrentView;
    g_defaultCurrentView = nullptr;
}

const KxOpAnonView* KxOpCurrentViewElement::GetDefaultView() {
    return g_defaultCurrentView;
}

void KxOpCullingElement::CopyFrom(const KxOpElement& other) {
    // The cast is unchecked, so other must be an element of this same class.
    const auto& source = static_cast<const KxOpCullingElement&>(other);
    threshold = source.threshold;
    nearMode = source.nearMode;
    nearDistance = source.nearDistance;
    farMode = source.farMode;
    farDistance = source.farDistance;
    cullingMode = source.cullingMode;
}

// The two version limits give three layouts. Below 65 the record is three reals; from 65 to 104
// the culling mode follows them; from 105 on, near and far each have a mode word before their
// distance.
void KxOpCullingElement::Write(KxOpElementWriteContext& context, int32_t) {
    KxUWriteStream* stream = context.GetStream();
    stream->WriteReal(threshold);
    if (stream->schemaVersion >= eModesVersion) {
        stream->WriteKind11Word(uint32_t(nearMode));
        stream->WriteReal(nearDistance);
        stream->WriteKind11Word(uint32_t(farMode));
        stream->WriteReal(farDistance);
    } else {
        // The older layout has no room for the mode, so an automatic plane is written as 0
        // whatever distance it holds. A fixed plane (mode 2) at 5.0 is written as 5.0 and comes
        // back as mode 1.
        stream->WriteReal(nearMode != 0 ? nearDistance : 0.0);
        stream->WriteReal(farMode != 0 ? farDistance : 0.0);
    }
    if (stream->schemaVersion >= eCullingModeVersion) stream->WriteKind11Word(uint32_t(cullingMode));
}

void KxOpCullingElement::Read(KxOpElementReadContext& context, int32_t) {
    KxUReadStream* stream = context.GetStream();
    threshold = stream->ReadReal();
    if (stream->schemaVersion >= eModesVersion) {
        nearMode = int32_t(stream->ReadKind11Word());
        nearDistance = stream->ReadReal();
        farMode = int32_t(stream->ReadKind11Word());
        farDistance = stream->ReadReal();
    } else {
        nearDistance = stream->ReadReal();
        farDistance = stream->ReadReal();
        // The mode is derived from the distance, so both distances must be read first.
        nearMode = nearDistance != 0.0 ? 1 : 0;
        farMode = farDistance != 0.0 ? 1 : 0;
    }
    // Records without the word get 1, the value a new element starts with.
    cullingMode = stream->schemaVersion >= eCullingModeVersion ? int32_t(stream->ReadKind11Word()) : 1;
}

void KxOpHeadlightElement::CopyFrom(const KxOpElement& other) {
    const auto& source = static_cast<const KxOpHeadlightElement&>(other);
    ambient = source.ambient;
    intensity = source.intensity;
}

void KxOpHeadlightElement::Write(KxOpElementWriteContext& context, int32_t) {
    context.GetStream()->WriteReal(ambient);
    context.GetStream()->WriteReal(intensity);
}

void KxOpHeadlightElement::Read(KxOpElementReadContext& context, int32_t) {
    // Ambient comes first, as in Write; two untagged reals would swap unnoticed if the order
    // differed.
    ambient = context.GetStream()->ReadReal();
    intensity = context.GetStream()->ReadReal();
}

void KxOpSpeedElement::CopyFrom(const KxOpElement& other) {
    value = static_cast<const KxOpSpeedElement&>(other).value;
}

void KxOpSpeedElement::Write(KxOpElementWriteContext& context, int32_t) {
    context.GetStream()->WriteReal(value);
}

void KxOpSpeedElement::Read(KxOpElementReadContext& context, int32_t) {
    value = context.GetStream()->ReadReal();
}

void KxOpCurrentAnimationElement::CopyFrom(const KxOpElement& other) {
    const KxOpAnimView& source = static_cast<const KxOpCurrentAnimationElement&>(other).m_animation;
    m_animation.Assign(source);
    // Set explicitly after Assign, so that the copy has the source's loop and smooth settings
    // whatever Assign itself carries over.
    m_animation.loop = source.loop;
    m_animation.smooth = source.smooth;
}

void KxOpCurrentAnimationElement::Write(KxOpElementWriteContext& context, int32_t) {
    if (KxUWriteStream* stream = context.GetStream()) m_animation.WriteBinary(*stream);
}

void KxOpCurrentAnimationElement::Read(KxOpElementReadContext& context, int32_t) {
    // The animation also gets the read context, which its binary form takes in addition to the
    // stream; without a stream it stays unchanged.
    if (KxUReadStream* stream = context.GetStream()) m_animation.ReadBinary(*stream, &context);
}

void KxOpCurrentAnimationElement::ApplyModelAction(KxOpModelAction& action) {
    // The animation is this class's only field, so passing the action on covers all it holds.
    m_animation.OnModelAction(action);
}
