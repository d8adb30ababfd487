// The scene-properties module: the element classes a scene can carry, their defaults for a loaded
// scene, and the views a scene opens with.
#include "formats/scenes/scene.h"
#include "kernel/background_element.h"
#include "kernel/next_comment_id_element.h"
#include "kernel/view_settings.h"
#include "math/rotation.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "scene/partition.h"
#include "scene/unit.h"
#include "selection/selection_element.h"
#include "selection/selection_sets_element.h"
#include "viewer/nav_base.h"
#include "views/saved_views_element.h"
#include "views/view.h"
#include "views/view_value_element.h"

namespace {

// Start and stop of this module hang on this record: Init and Term go on only when the component
// call for it answers true, and the default background and the element classes follow that pair.
// The list and scene methods further down look elements up by class index, so they find nothing
// for a class that has no record.
KxUComponent g_scene_props_component;
// Owned by the module: made as the last step of Init, deleted in Term and null outside that span,
// which is why SetDefaultElements tests it before copying from it.
KxOpBackground* g_defaultBackground = nullptr;

// The navigator tool a loaded scene's viewpoint defaults to: examine.
constexpr int32_t kDefaultNavigationMode = 2;

// The modules in their start order; they stop in reverse.
struct Module {
    void (*init)();
    void (*term)();
};
// Init walks this table forwards and Term walks it backwards, so an entry may rely on the ones
// above it both while starting and while stopping.
constexpr Module kModules[] = {
    {KxOpSavedItemsElement::Init, KxOpSavedItemsElement::Term},
    {KxOpView::Init, KxOpView::Term},
    {KxOpCurrentViewElement::Init, KxOpCurrentViewElement::Term},
    {KxOpPlanViewElement::Init, KxOpPlanViewElement::Term},
    {KxOpSectionViewElement::Init, KxOpSectionViewElement::Term},
    {KxOpCurrentAnimationElement::Init, KxOpCurrentAnimationElement::Term},
    {KxOpHeadlightElement::Init, KxOpHeadlightElement::Term},
    {KxOpSpeedElement::Init, KxOpSpeedElement::Term},
    {KxOpCullingElement::Init, KxOpCullingElement::Term},
    {KxOpBackgroundElement::Init, KxOpBackgroundElement::Term},
    {KxOpSelectionSetsElement::Init, KxOpSelectionSetsElement::Term},
    {KxOpHomeViewElement::Init, KxOpHomeViewElement::Term},
    {KxOpSavedViewsElement::Init, KxOpSavedViewsElement::Term},
    {KxOpSelectionElement::Init, KxOpSelectionElement::Term},
    {KxOpNextCommentIdElement::Init, KxOpNextCommentIdElement::Term},
};

// The -1 for a class without a record is what Find and Ensure test before they touch the element
// table.
int32_t IndexOf(const KxOpElementClass* record) {
    return record ? record->index : -1;
}

// Null means either that the class has no index or that the list holds no such element. The cast
// is unchecked: it relies on the slot at T's index holding a T.
template <typename T>
T* Find(const KxOpElementList* list) {
    const int32_t index = IndexOf(T::GetClass());
    return index < 0 ? nullptr : static_cast<T*>(KxOpElementTable::Get(&list->elements, index));
}

// The list's element of the class, made when missing (then created is set); null while the class
// is not registered.
template <typename T>
T* Ensure(KxOpElementList* list, bool* created) {
    *created = false;
    const int32_t index = IndexOf(T::GetClass());
    if (index < 0) return nullptr;
    // An element already present comes back as it stands with created still false, which keeps
    // loaded values from being overwritten by defaults.
    if (KxOpElement* element = KxOpElementTable::Get(&list->elements, index)) return static_cast<T*>(element);
    *created = true;
    return static_cast<T*>(KxOpElementTable::GetOrCreate(&list->elements, index));
}

// A missing element counts like an empty one. The root's own children are counted, without
// descending into them.
int32_t RootCount(const KxOpSavedItemsElement* element) {
    return element ? element->GetRoot()->GetChildCount() : 0;
}

// The viewpoint with the defaults of a navigator working in `units`: the default camera moves to
// the model's scale, the examine tool and the rest of the navigator's defaults fill what it lacks.
void NormaliseViewPoint(KxNvViewPoint* viewpoint, int32_t units) {
    KxNvNavBase navigator;
    // No scene box here: a fit at each edit's close would put the camera's near and far back to
    // 1 and 10.
    navigator.autoClip = 0;
    navigator.SetNavigationMode(kDefaultNavigationMode);
    // Scaling comes before the viewpoint's parts are copied in, so it reaches the defaults and
    // leaves the values the caller supplied in their own units.
    navigator.ScaleDefaults(KxOaUnit::GetLinearConversion(KxOaUnit::eMetres, units));
    KxNvViewPoint combined = navigator.viewPoint;
    // The mask limits the copy to parts the viewpoint really has; the others keep the navigator's
    // scaled defaults.
    combined.CopyParts(*viewpoint, viewpoint->mask);
    // The result is read back from the navigator, so the caller gets what SetViewPoint made of the
    // combined parts.
    navigator.SetViewPoint(combined);
    *viewpoint = navigator.viewPoint;
}

}  // namespace

void KxOpSceneProps::Init() {
    if (!KxUComponent::Init(&g_scene_props_component, "KxOpSceneProps")) return;
    KxUError::Init();
    for (const Module& module : kModules) module.init();
    // Made after the modules have started and deleted before they stop, so the background exists
    // only while its element class is up.
    g_defaultBackground = new KxOpBackground;
}

void KxOpSceneProps::Term() {
    if (!KxUComponent::Term(&g_scene_props_component)) return;
    delete g_defaultBackground;
    g_defaultBackground = nullptr;
    for (auto it = std::rbegin(kModules); it != std::rend(kModules); ++it) it->term();
    KxUError::Term();
}

int32_t KxOpSceneProps::IsInitialised() {
    return g_scene_props_component.initCount;
}

// The pointer is lent: the module keeps ownership, Term ends its life, and it is null before Init.
const KxOpBackground* KxOpSceneProps::GetDefaultBackground() {
    return g_defaultBackground;
}

void KxOpElementList::SetCurrentViewpoint(KxOpElementList* list, const KxNvViewPoint& viewpoint) {
    bool created = false;
    KxOpCurrentViewElement* current = Ensure<KxOpCurrentViewElement>(list, &created);
    if (!current) return;
    // The viewpoint travels in a fresh view that is set as a whole, so the rest of the view comes
    // from KxOpAnonView's defaults and not from the view held before.
    KxOpAnonView view;
    view.GetViewPoint() = viewpoint;
    current->SetView(view);
}

// Answers 1 whenever the element exists, even if its viewpoint has no camera; ComputeInitialView
// checks that itself. On 0 the caller's viewpoint is untouched.
int32_t KxOpScene::GetInitialView(KxNvViewPoint* viewpoint) {
    const KxOpCurrentViewElement* current = Find<KxOpCurrentViewElement>(this);
    if (!current) return 0;
    *viewpoint = current->GetView().GetViewPoint();
    return 1;
}

// The first default survives when no view is stored. A stored view replaces it entirely, and if
// that one lacks a camera, the default is computed again on top of it. With a stored viewpoint
// holding just an up direction, the second pass turns the default camera to that direction, and
// the answer is 0 because the camera was not stored.
int32_t KxOpScene::ComputeInitialView(KxNvViewPoint* viewpoint) {
    GetDefaultView(viewpoint);
    const int32_t stored = GetInitialView(viewpoint);
    if (viewpoint->Has(KxNvViewPoint::eCamera)) return stored;
    GetDefaultView(viewpoint);
    return 0;
}

// Frames the whole model. The viewpoint is input as well as output: an up direction it already has
// steers the camera. Without a partition it is left unchanged.
void KxOpScene::GetDefaultView(KxNvViewPoint* viewpoint) {
    if (!m_partition) return;
    KxNvCamera camera;
    if (m_partition->GetPlotMode() == 1) camera.projection = 1;
    if (viewpoint->Has(KxNvViewPoint::eUp)) {
        KxLVec3f from = camera.GetUpDir();
        KxLVec3f to = viewpoint->up;
        KxLVec3fNormalise(&from);
        KxLVec3fNormalise(&to);
        KxLRotation turn;
        KxLRotationFromTo(&turn, &from, &to);
        // The old rotation is copied first because the product is written into camera.rotation,
        // which would otherwise be operand and result at once.
        const KxLRotation rotation = camera.rotation;
        KxLRotationMultiply(&rotation, &camera.rotation, &turn);
    }
    KxNvCamera& out = viewpoint->camera;
    out.projection = camera.projection;
    out.position = camera.position;
    out.rotation = camera.rotation;
    out.aspect = camera.aspect;
    out.height = camera.height;
    out.near = camera.near;
    out.far = camera.far;
    viewpoint->mask |= KxNvViewPoint::eCamera;
    KxLBox3f box;
    m_partition->ComputeBoundingBox(false, &box);
    // Zooming must precede the focal distance below, which is measured from the position the zoom
    // leaves.
    out.ZoomToBox(box, 0);
    viewpoint->mask &= ~uint32_t(KxNvViewPoint::eFocal);
    KxLVec3f direction = out.GetViewDir();
    KxLVec3fNormalise(&direction);
    KxLVec3f centre;
    KxLBox3fCentre(&box, &centre);
    // The focal distance is the depth of the box centre along the view direction. With the eye at
    // (0,0,10), direction (0,0,-1) and centre (0,0,0) it is 0 - (-10) = 10.
    viewpoint->focal = KxLVec3fDot(&centre, &direction) - KxLVec3fDot(&out.position, &direction);
    viewpoint->mask |= KxNvViewPoint::eFocal;
}

// Takes one flag at a time: a combination such as 3 falls to the default and gives -1. A known
// flag gives -1 too while its class has no record.
int32_t KxOpScene::ClassIndexForFlag(uint32_t flag) {
    switch (flag) {
        case 1:
            return IndexOf(KxOpSavedViewsElement::GetClass());
        case 2:
            return IndexOf(KxOpBackgroundElement::GetClass());
        case 4:
            return IndexOf(KxOpHeadlightElement::GetClass());
        case 16:
            return IndexOf(KxOpSpeedElement::GetClass());
        case 32:
            return IndexOf(KxOpCullingElement::GetClass());
        case 256:
            return IndexOf(KxOpCurrentViewElement::GetClass());
        case 512:
            return IndexOf(KxOpPlanViewElement::GetClass());
        case 1024:
            return IndexOf(KxOpSectionViewElement::GetClass());
        case 2048:
            return IndexOf(KxOpCurrentAnimationElement::GetClass());
        default:
            return -1;
    }
}

int32_t KxOpScene::SavedViewCount(const KxOpElementList* list) {
    return RootCount(Find<KxOpSavedViewsElement>(list));
}

int32_t KxOpScene::SelectionSetCount(const KxOpElementList* list) {
    return RootCount(Find<KxOpSelectionSetsElement>(list));
}

void KxOpScene::SetDefaultElements(KxOpElementList* list, int32_t units) {
    bool created = false;
    // Testing created also covers the null pointer: Ensure leaves it false for a class that is not
    // registered. The same holds for the blocks below.
    if (auto* headlight = Ensure<KxOpHeadlightElement>(list, &created); created) {
        headlight->ambient = 0.3;
        headlight->intensity = 1.0;
    }
    if (auto* speed = Ensure<KxOpSpeedElement>(list, &created); created) speed->value = 1.0 / 6.0;
    if (auto* culling = Ensure<KxOpCullingElement>(list, &created); created) {
        culling->threshold = 1.0;
        culling->nearMode = 0;
        culling->nearDistance = 0;
        culling->farMode = 0;
        culling->farDistance = 0;
    }
    if (auto* savedViews = Ensure<KxOpSavedViewsElement>(list, &created); created)
        savedViews->GetRoot()->DeleteChildren();
    KxOpCurrentViewElement* current = Ensure<KxOpCurrentViewElement>(list, &created);
    if (created) current->SetView(KxOpAnonView());
    if (auto* background = Ensure<KxOpBackgroundElement>(list, &created); created && g_defaultBackground)
        background->GetBackground().Assign(*g_defaultBackground);
    // Runs for a loaded current view as well as for one made here, so a stored viewpoint with gaps
    // is completed too.
    if (current) NormaliseViewPoint(&current->GetView().GetViewPoint(), units);
}
