/*
 * Shows a figure in the viewer's place when the camera is in third-person mode. KxOaAvatarSet
 * loads model files, measures them and picks the one that suits a viewpoint; KxOaAvatarRig hangs
 * that model, or a plain collision volume when no set matches the avatar name, under one group in
 * the scene and moves it through a single transform. ComputeExtent must run before ChooseModel,
 * which divides by the tallest height and widest half width found there; Load sees to that.
 */
#include "scene/avatar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "math/matrix.h"
#include "math/transform.h"
#include "runtime/sys_file.h"
#include "scene/core_shape.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/material_attribute.h"
#include "scene/partition.h"
#include "scene/transform_attribute.h"
#include "scene/volume_geometry.h"
#include "viewer/camera.h"
#include "viewer/collision_volume.h"
#include "viewer/viewpoint.h"

namespace {

// Display-byte bits of the volume node and of avatar partitions: drawn first, never clipped.
constexpr uint8_t kAvatarExtraBits = 0x02 | 0x04;
// Kernel results from here on are failures.
constexpr int32_t kAvatarFirstFailure = 64;
// How far above the viewpoint's actual height a scaled model may still reach.
constexpr double kAvatarHeightSlack = 1.0001;
// The override colour of a non-zero appearance mode, ambient and diffuse.
constexpr float kAvatarModeColour[3] = {1.0f, 0.25f, 0.0f};

// Calls visit for every core shape listed by the geometry occurrences at and below link.
template <typename Visit>
void AvatarForEachShape(KxOaInstanceLink* link, Visit visit) {
    if (!link) return;
    for (KxOaLeafIterator leaves(link); leaves.current; leaves.Next()) {
        const KxUPtrVector<KxOaCoreShape>& shapes = KxOaLinkAsGeometry(leaves.current)->shapes;
        for (int32_t i = 0; i < shapes.GetLength(); ++i) visit(shapes.GetAt(i));
    }
}

// Avatars are closed figures: their geometry draws with back faces culled, and their shapes
// report every kind of content.
void AvatarWrapShape(KxOaCoreShape* shape) {
    KxOglGeometry* geometry = shape->GetGeometry();
    // A shape that already has a wrapper keeps it, so wrapping twice does not nest. The local
    // reference holds the new wrapper until the shape has taken it over.
    if (geometry && !KxOaGLWrapperGeometry::IsWrapper(geometry)) {
        auto* wrapper = new KxOaGLWrapperGeometry(geometry);
        wrapper->AddRef();
        shape->ReplaceGeometry(wrapper);
        KxOglNode::Release(wrapper);
    }
    shape->flags |= KxOcBaseTraversable::eKindMask;
    shape->MarkDirty(KxOaCoreShape::kKindChange);
}

// Ambient and diffuse the colour, emissive a quarter of it.
void AvatarSetColours(KxOaExMaterial* material, double r, double g, double b) {
    KxOaMaterialValues& values = material->Values();
    const double colour[3] = {r, g, b};
    for (int32_t i = 0; i < 3; ++i) {
        values.ambient[i] = colour[i];
        values.diffuse[i] = colour[i];
        values.emissive[i] = colour[i] / 4;
    }
}

// No reference is taken on the material; attaching it to a node is left to the caller. For red,
// (1, 0, 0), emissive becomes (0.25, 0, 0).
KxOaExMaterial* AvatarNewMaterial(double r, double g, double b) {
    auto* material = new KxOaExMaterial;
    material->EnableDependents(true);
    AvatarSetColours(material, r, g, b);
    return material;
}

bool AvatarSameName(const KxUString8& name, const char* avatar) {
    return avatar && std::strcmp(name.GetData() ? name.GetData() : "", avatar) == 0;
}

// The rotation that turns a model's front (+z) away from the camera's view and its top to the
// camera's up: the rows are the images of the model's axes.
void AvatarHeadingRotation(const KxNvCamera& camera, KxLMatrix3f* out) {
    const KxLVec3f view = camera.GetViewDir();
    // A view of (0, 0, -1) with up (0, 1, 0) gives the identity. Up is computed again from the
    // other two axes, so a camera up that is not square to the view still yields a rotation; it
    // must not be parallel to the view, or side has no direction.
    const KxLVec3f back = KxLVec3fUnitOf({-view.x, -view.y, -view.z});
    const KxLVec3f side = KxLVec3fUnitOf(KxLVec3fCrossOf(camera.GetUpDir(), back));
    const KxLVec3f up = KxLVec3fCrossOf(back, side);
    const KxLVec3f rows[3] = {side, up, back};
    for (int32_t i = 0; i < 3; ++i) {
        out->m[3 * i] = rows[i].x;
        out->m[3 * i + 1] = rows[i].y;
        out->m[3 * i + 2] = rows[i].z;
    }
}

}  // namespace

KxOaAvatarSet::~KxOaAvatarSet() {
    for (int32_t i = 0; i < m_models.GetLength(); ++i) {
        KxOaBase::Release(m_models.GetAt(i)->model);
        delete m_models.GetAt(i);
    }
}

// Gives null when no file yields a usable model, also for a folder with no .zor files; otherwise
// the caller owns the set. A bad file is skipped and does not stop the rest.
KxOaAvatarSet* KxOaAvatarSet::Load(const char16_t* folder, KxOaAvatarModelLoader load, void* data) {
    std::vector<std::u16string> paths;
    KxUSysFileFind* find = KxUSysFile::FindFirst(folder);
    KxUString path;
    for (; find && KxUSysFile::FindHasEntry(find); KxUSysFile::FindNext(find)) {
        const KxUSysFileEntry* entry = find->entry;
        if ((entry->attributes & KxUSysFileEntry::eDirectory) ||
            !KxUSysFile::HasExtension(entry->name.GetData(), u".zor"))
            continue;
        KxUSysFile::JoinPath(folder, entry->name.GetData(), &path, true);
        paths.emplace_back(path.GetData());
    }
    KxUSysFile::FindCloseIfOpen(find);
    // Directory order differs between file systems; the set's order should not.
    std::sort(paths.begin(), paths.end());

    auto* set = new KxOaAvatarSet;
    for (const std::u16string& file : paths) {
        KxOaPartition* model = nullptr;
        // A result below 64 counts as loaded, but only with a model in hand. AddModel takes charge
        // of the model even when it refuses it, so it is not dropped a second time here.
        const int32_t result = load(file.c_str(), &model, data);
        if (result < kAvatarFirstFailure && model)
            set->AddModel(model);
        else
            KxOaBase::DropFloating(model);
    }
    if (!set->ComputeExtent()) {
        delete set;
        return nullptr;
    }
    return set;
}

// The partition is dropped on failure and referenced on success. A box of 0.6 by 1.8 by 0.4 gives
// half width 0.3 and height 1.8; one only 0.2 tall gets height 0.6, since the height never falls
// below the full width.
bool KxOaAvatarSet::AddModel(KxOaPartition* partition) {
    KxLBox3f box;
    partition->ComputeBoundingBox(false, &box);
    KxLVec3f size;
    KxLBox3fSize(&box, &size);
    const double halfWidth = std::max(size.x, size.z) / 2;
    // An empty box has negative sizes, a flat one zero, a broken one no finite size: none can be
    // scaled to a viewpoint.
    if (!(halfWidth > 0) || !KxLVec3fIsFinite(&size)) {
        KxOaBase::DropFloating(partition);
        return false;
    }
    auto* model = new KxOaAvatarModel{partition, box, std::max(size.y, 2 * halfWidth), halfWidth};
    partition->AddRef();
    AvatarForEachShape(partition->GetFirstLink(), AvatarWrapShape);
    // Kept aside with its fragments, so that each scene build that shows the model takes copies.
    partition->SyncHierarchy(1, 0);
    partition->SetExtraBits(true, kAvatarExtraBits);
    m_models.PushBack(model);
    return true;
}

// Has to run after the last AddModel, since the two maxima set the scale for the whole set.
bool KxOaAvatarSet::ComputeExtent() {
    if (m_models.IsEmpty()) return false;
    m_tallestHeight = 0;
    m_widestHalfWidth = 0;
    for (int32_t i = 0; i < m_models.GetLength(); ++i) {
        m_tallestHeight = std::max(m_tallestHeight, m_models.GetAt(i)->height);
        m_widestHalfWidth = std::max(m_widestHalfWidth, m_models.GetAt(i)->halfWidth);
    }
    return true;
}

const KxOaAvatarModel* KxOaAvatarSet::ChooseModel(const KxNvViewPoint& viewpoint, const KxNvCamera& camera,
                                                  KxLTransform3f* out) const {
    if (m_models.IsEmpty()) return nullptr;
    const KxNvViewerSettings& settings = viewpoint.viewer;
    const double h = settings.actualHeight;
    // One height scale serves the whole set, so models keep their relative sizes. With a height of
    // 1.8 and a tallest model of 2, s is 0.9. If the actual height is 0.9, the model of 2 would
    // reach 1.8 and is passed over, while one of 1 reaches 0.9 and fits.
    double s = settings.height / m_tallestHeight;
    const double limit = h * kAvatarHeightSlack;
    const KxOaAvatarModel* chosen = nullptr;
    const KxOaAvatarModel* shortest = nullptr;
    for (int32_t i = 0; i < m_models.GetLength(); ++i) {
        const KxOaAvatarModel* model = m_models.GetAt(i);
        if (!shortest || model->height < shortest->height) shortest = model;
        if (model->height * s <= limit && (!chosen || model->height > chosen->height)) chosen = model;
    }
    double offset = 0;
    if (chosen) {
        // Negative for a model that stays below h: its top is lowered by the difference, so that
        // the feet keep their level. A scaled height of 0.45 under an h of 0.9 gives -0.45.
        offset = s * chosen->height - h;
    } else {
        chosen = shortest;
        // Nothing fits, so the shortest model gets a scale of its own that brings it to exactly h,
        // and offset stays 0.
        s = h / chosen->height;
    }
    // With a radius of 0.5 and a widest half width of 1, a model of half width 0.8 ends at 0.4.
    const double w = settings.radius / m_widestHalfWidth;

    const KxLBox3f& box = chosen->box;
    const KxLVec3f topCentre = {-(box.min.x + box.max.x) / 2, -box.max.y, -(box.min.z + box.max.z) / 2};
    const KxLVec3f scale = {w, s, w};
    const KxLVec3f lift = {0, offset + settings.eyeHeight, 0};
    KxLMatrix3f scaling;
    KxLMatrix3fSetScale(&scaling, &scale);
    KxLMatrix3f heading;
    AvatarHeadingRotation(camera, &heading);
    *out = KxLTransform3f();
    // The order matters. The top centre of the box moves to the origin first, so that scaling
    // leaves it in place; the lift then raises it to eye height plus offset; the rotation turns
    // the model about the eye, and the camera position comes last.
    KxLTransform3f::Translate(out, &topCentre);
    KxLTransform3f::MultiplyLinear(out, &scaling, eKxLTraitsGeneralLinear);
    KxLTransform3f::Translate(out, &lift);
    KxLTransform3f::MultiplyLinear(out, &heading, eKxLTraitsRotation);
    KxLTransform3f::Translate(out, &camera.position);
    return chosen;
}

KxOaAvatarRig::KxOaAvatarRig(KxOaPartition* scene)
    : m_scene(scene),
      m_rigGroup(new KxOaExGroup),
      m_rigTransform(new KxOaExTransform),
      m_rigMaterial(AvatarNewMaterial(1, 0, 0)),
      m_volumeNode(new KxOaVolumeGeometry) {
    m_scene->AddChild(m_rigGroup);
    m_rigTransform->EnableDependents(true);
    m_rigGroup->AddAttribute(m_rigTransform);
    m_rigGroup->AddAttribute(m_rigMaterial);
    // The volume node moves in and out of the group, so the rig keeps a reference of its own,
    // released in the destructor.
    m_volumeNode->AddRef();
    m_volumeNode->SetExtraBits(true, kAvatarExtraBits);
    m_volumeNode->AddAttribute(AvatarNewMaterial(0, 0, 1));
}

KxOaAvatarRig::~KxOaAvatarRig() {
    KxOaBase::Release(m_volumeNode);
    for (int32_t i = 0; i < m_avatarSets.GetLength(); ++i) delete m_avatarSets.GetAt(i);
}

// Returns the node shown, or null when the viewpoint has no viewer part, is not third person, or
// its set has no model. Null leaves the rig as it was; hiding it is a separate call.
KxOaNode* KxOaAvatarRig::Place(const KxOaViewerCollisionVolume& viewer, const KxNvViewPoint& viewpoint) {
    if (!viewpoint.Has(KxNvViewPoint::eViewer) ||
        viewpoint.viewer.cameraMode != KxNvViewerSettings::eThirdPerson)
        return nullptr;
    const KxOaAvatarSet* set = nullptr;
    for (int32_t i = 0; i < m_avatarSets.GetLength() && !set; ++i)
        if (AvatarSameName(m_avatarSets.GetAt(i)->name, viewpoint.viewer.GetAvatar()))
            set = m_avatarSets.GetAt(i);

    KxOaNode* node = nullptr;
    KxLTransform3f placement;
    if (set) {
        const KxOaAvatarModel* model = set->ChooseModel(viewpoint, viewpoint.camera, &placement);
        if (!model) return nullptr;
        node = model->model;
    } else {
        viewer.SetVolume(viewpoint, m_volumeNode);
        KxOaVolumeGeometry& volume = *m_volumeNode;
        // The centre is read before SetVolume resets it. A volume at (1, 2, 3) gives a placement
        // of (1, 2, 3) and a node at the origin; otherwise the offset would count twice.
        KxLTransform3f::Translate(&placement, &volume.centre);
        // The rig transform carries the volume to its place; the node draws it at the origin.
        volume.SetVolume(volume.shapeMode, volume.radius, volume.height, {0, 0, 0}, volume.axis);
        node = m_volumeNode;
    }

    if (node != m_currentModel) {
        ClearModel();
        m_rigGroup->AddChild(node);
        m_currentModel = node;
    }
    m_rigGroup->SetExtraBits(false, KxOaNode::kHiddenBit);

    KxLAffine3f affine;
    KxLTransform3f::GetAffineMatrix(&placement, &affine);
    m_rigTransform->SetAffine(affine);
    m_rigTransform->UpdateStateFlags();

    const int32_t mode = viewer.GetAppearanceMode();
    const bool modeChanged = mode != m_appearanceMode;
    m_appearanceMode = mode;
    const double transparency = 1 - viewer.GetAvatarOpacity();
    const bool transparencyChanged = !(transparency == m_transparency);
    if (transparencyChanged) m_transparency = transparency;
    if (!modeChanged && !transparencyChanged) return node;
    m_scene->UpdateHierarchy(1, nullptr);
    ApplyAppearance(node);
    return node;
}

// The model stays attached under the hidden group, and Place clears the bit again. A second call
// returns early and saves the hierarchy update.
void KxOaAvatarRig::Hide() {
    if (m_rigGroup->GetExtraByte() & KxOaNode::kHiddenBit) return;
    m_rigGroup->SetExtraBits(true, KxOaNode::kHiddenBit);
    m_scene->UpdateHierarchy(1, nullptr);
}

void KxOaAvatarRig::ClearModel() {
    if (!m_currentModel) return;
    m_rigGroup->RemoveAllChildren();
    m_currentModel = nullptr;
    m_transparency = 0;
}

// A non-zero mode gives all shapes one shared appearance in the mode colour. Mode 0 first restores
// each shape's appearance and then overrides it with a copy that carries the transparency.
void KxOaAvatarRig::ApplyAppearance(KxOaNode* node) {
    const auto transparency = float(m_transparency);
    if (m_appearanceMode != 0) {
        auto* material = new KxOglMaterial;
        for (int32_t i = 0; i < 3; ++i) {
            material->ambient[i] = kAvatarModeColour[i];
            material->diffuse[i] = kAvatarModeColour[i];
        }
        material->transparency = transparency;
        auto* appearance = new KxOglAppearance;
        appearance->AddRef();
        appearance->SetMaterial(material);
        AvatarForEachShape(node->GetFirstLink(),
                           [appearance](KxOaCoreShape* shape) { shape->SetOverrideAppearance(appearance); });
        KxOglNode::Release(appearance);
        return;
    }
    AvatarForEachShape(node->GetFirstLink(), [transparency](KxOaCoreShape* shape) {
        shape->RestoreAppearance();
        if (!shape->appearance) return;
        KxOglAppearance* copy = shape->appearance->Clone();
        copy->AddRef();
        // Without a material there is nowhere to put the transparency, so the copy is dropped and
        // the shape keeps its restored appearance.
        if (copy->material) {
            copy->material->transparency = transparency;
            shape->SetOverrideAppearance(copy);
        }
        KxOglNode::Release(copy);
    });
}
