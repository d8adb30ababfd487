// The kernel's side of the shadow elements that move models and carry the scene's axes: a change
// of either class brings the document's records in line with the scene.
#include "kernel/kernel.h"
#include "kernel/scene_record.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/unit.h"
#include "views/shadow_node_attribs_element.h"
#include "views/shadow_scene_elements.h"

namespace {

// Joins the matrix and translation stored with the model into one transform, the form in which the
// partition gives its own.
KxLTransform3f StoredPlacement(const KxOpSceneRef& model) {
    const KxLAffine3f affine{model.transform, model.translation};
    KxLTransform3f placement;
    KxLTransform3f::SetAffine(&placement, &affine);
    return placement;
}

// The parameters are taken by value so that Validate works on copies and not on the caller's
// placements.
bool SamePlacement(KxLTransform3f a, KxLTransform3f b) {
    KxLTransform3f::Validate(&a, KxLMathsEpsilon());
    KxLTransform3f::Validate(&b, KxLMathsEpsilon());
    return KxLTransform3f::Near(&a, &b, KxLMathsEpsilon());
}

}  // namespace

// True means that the class is one handled here, even if nothing had to be updated; null and other
// classes give false.
bool KxOpKernel::ApplyModelElementChange(KxOpElementClass* record) {
    if (!record) return false;
    if (record == KxOpShadOrientationElement::GetClass()) {
        // Without a current scene the recorded axes stay as they were.
        if (m_currentScene) {
            m_sceneRecord.axes[0] = m_currentScene->upDirection;
            m_sceneRecord.axes[1] = m_currentScene->referenceDirection;
            m_sceneRecord.axes[2] = m_currentScene->frontDirection;
        }
        return true;
    }
    if (record != KxOpShadNodeAttribsElement::GetClass()) return false;
    KxOpShadNodeAttribsElement* element = KxOpShadNodeAttribsElement::Of(this);
    KxOpDelta* delta = element ? element->notifyDelta : nullptr;
    // The delta being notified comes first; only without one is the delta of the element's lock
    // used.
    if (element && !delta) delta = element->GetLockDelta(m_undoMode);
    KxOaNode* node = delta ? static_cast<KxOpShadNodeAttribsDelta*>(delta)->node : nullptr;
    KxOaNode* root = GetCurrentSceneRoot();
    // Only a partition at or below the current scene root matters to the record.
    if (!node || !node->IsPartition() || !root || !root->GetFirstLink() || !node->GetFirstLink() ||
        !KxOaLinkIsAncestorOrSelf(root->GetFirstLink(), node->GetFirstLink()))
        return true;
    // The loop goes on after a match, so several models with the same partition are all updated.
    for (int32_t i = 0; i < m_sceneRecord.models.GetLength(); ++i) {
        KxOpModel* model = m_sceneRecord.models[i];
        if (model->GetPartition() == node) BringModelInLine(model, model->GetPartition());
    }
    return true;
}

void KxOpKernel::BringModelInLine(KxOpModel* model, KxOaPartition* partition) {
    KxLTransform3f placement;
    const int32_t result = partition->GetLocalTransform(&placement);
    // A changed result code is enough to apply the transform again, even when the placement is the
    // same.
    if (!SamePlacement(placement, StoredPlacement(*model)) || result != model->transformResult) {
        model->transformResult = result;
        if (SetModelTransform(model, placement, &m_sceneRecord.elements)) SetModelsToRebuild();
    }
    const int32_t units = int32_t(partition->GetLinearUnit());
    KxLTransform3f loaded;
    KxLTransform3f::SetAffine(&loaded, &model->loadTransform);
    // The load transform is scaled to the partition's present units before the comparison, so that
    // a change of units is not taken for a move.
    KxLTransform3f::ApplyScale(&loaded, KxOaUnit::GetLinearConversion(model->modelUnits, units));
    if (!SamePlacement(placement, loaded)) model->overrideFlags |= KxOpSceneRef::eOverrideTransform;
    if (units != model->units) {
        model->units = units;
        model->overrideFlags |= KxOpSceneRef::eOverrideUnits;
    }
    if (partition == m_currentScene && units != m_sceneRecord.units) {
        // The old units are saved before being overwritten, because SetModelUnits needs both
        // values.
        const int32_t old = m_sceneRecord.units;
        m_sceneRecord.units = units;
        SetModelUnits(old, units);
    }
    // Both flags are set even when the comparisons above found no difference.
    m_modelTransformChanged = true;
    m_needsSave = true;
}
