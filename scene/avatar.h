#pragma once
#include <cstdint>

#include "math/box.h"
#include "runtime/api.h"
#include "runtime/string.h"
#include "runtime/vector.h"

class KxLTransform3f;
class KxNvCamera;
class KxNvViewPoint;
class KxOaExGroup;
class KxOaExMaterial;
class KxOaExTransform;
class KxOaNode;
class KxOaPartition;
class KxOaViewerCollisionVolume;
class KxOaVolumeGeometry;

// The kernel's model loading as the avatar sets use it: path to a result (below 64 is success)
// and the loaded partition, held by nobody yet.
using KxOaAvatarModelLoader = int32_t (*)(const char16_t* path, KxOaPartition** model, void* data);

// One loaded avatar figure: its partition (counted), its box, and the height and half width that
// model choice scales by (the height is at least twice the half width).
struct KX_API KxOaAvatarModel {
    KxOaPartition* model;
    KxLBox3f box;
    double height;
    double halfWidth;
};

// A named list of avatar models of one figure in several sizes, loaded from one folder. Owns its
// models; destroying the set releases their partitions.
class KX_API KxOaAvatarSet {
public:
    KxOaAvatarSet() = default;
    ~KxOaAvatarSet();
    KxOaAvatarSet(const KxOaAvatarSet&) = delete;
    KxOaAvatarSet& operator=(const KxOaAvatarSet&) = delete;

    // A new set of every ".zor" file of the folder (any case) that loads, in name order, with its
    // extent computed; null when no model was kept.
    static KxOaAvatarSet* Load(const char16_t* folder, KxOaAvatarModelLoader load, void* data);
    // Appends the partition as a model: its shapes drawn closed and one-sided, the partition taken
    // apart into fragments for the scene that shows it. A partition whose box is empty or flat in
    // x and z cannot be scaled to a viewpoint: it is dropped (released when nobody else holds it)
    // and false answered.
    bool AddModel(KxOaPartition* partition);
    // The tallest height and widest half width over the models; false without models.
    bool ComputeExtent();
    // The model that fits the viewpoint's avatar height, with the transform that stands it at the
    // camera, top at the eye height above the eye and turned to the camera; null without models.
    const KxOaAvatarModel* ChooseModel(const KxNvViewPoint& viewpoint, const KxNvCamera& camera,
                                       KxLTransform3f* out) const;

    const KxUPtrVector<KxOaAvatarModel>& Models() const { return m_models; }
    double GetTallestHeight() const { return m_tallestHeight; }
    double GetWidestHalfWidth() const { return m_widestHalfWidth; }

    KxUString8 name;  // what viewpoints name the avatar by
    KxUString displayName;

private:
    KxUPtrVector<KxOaAvatarModel> m_models;
    double m_tallestHeight = 0;
    double m_widestHalfWidth = 0;
};

// The third-person figure in the kernel's scene partition: a group carrying a transform and a
// material whose one child is the chosen avatar model or the volume node that draws the viewer's
// collision volume. The group, its transform and material belong to the scene; the rig holds the
// volume node and the avatar sets.
class KX_API KxOaAvatarRig {
public:
    // The group joins the scene at once; the scene must outlive the rig.
    explicit KxOaAvatarRig(KxOaPartition* scene);
    ~KxOaAvatarRig();
    KxOaAvatarRig(const KxOaAvatarRig&) = delete;
    KxOaAvatarRig& operator=(const KxOaAvatarRig&) = delete;

    // Shows the figure for a third-person viewpoint and answers the node placed; null outside
    // third person, or when the named set has no model, and then nothing changes.
    KxOaNode* Place(const KxOaViewerCollisionVolume& viewer, const KxNvViewPoint& viewpoint);
    void Hide();
    // Takes the current model out of the group.
    void ClearModel();
    // The figure has no animation yet: nothing to refresh or reset, and none ever runs.
    void Update() {}
    void ResetAnimation() {}
    bool IsAnimationRunning() const { return false; }
    // The override appearance of the appearance mode and transparency for every shape of node's
    // first occurrence.
    void ApplyAppearance(KxOaNode* node);
    // The rig owns the set from here on.
    void AddAvatarSet(KxOaAvatarSet* set) { m_avatarSets.PushBack(set); }

    KxOaExGroup* GetRigGroup() const { return m_rigGroup; }
    KxOaExTransform* GetRigTransform() const { return m_rigTransform; }
    KxOaExMaterial* GetRigMaterial() const { return m_rigMaterial; }
    const KxUPtrVector<KxOaAvatarSet>& AvatarSets() const { return m_avatarSets; }
    KxOaVolumeGeometry* GetVolumeNode() const { return m_volumeNode; }
    KxOaNode* GetCurrentModel() const { return m_currentModel; }
    double GetTransparency() const { return m_transparency; }
    int32_t GetAppearanceMode() const { return m_appearanceMode; }

private:
    KxOaPartition* m_scene;
    KxOaExGroup* m_rigGroup;
    KxOaExTransform* m_rigTransform;
    KxOaExMaterial* m_rigMaterial;
    KxUPtrVector<KxOaAvatarSet> m_avatarSets;
    KxOaVolumeGeometry* m_volumeNode;
    KxOaNode* m_currentModel = nullptr;
    double m_transparency = 0;
    int32_t m_appearanceMode = 0;
};
