// The extended kernel's transform commands: moves of whole models through their placement, and
// of everything else through the shadow transform element, one edit each.
#include "kernel/command_edit.h"
#include "kernel/kernel_ex.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "selection/selection.h"
#include "views/shadow_node_attribs_element.h"
#include "views/shadow_transform_element.h"

namespace {

// A missing class record, a null name and an empty name all come back as null, so callers handle
// just one "no name" case.
const char16_t* TransformUndoName() {
    const KxOpElementClass* record = KxOpShadFragTransformElement::GetClass();
    return record && record->userName && record->userName[0] ? record->userName : nullptr;
}

// The partition of a loaded model whose root occurrence the link is; null for any other link.
KxOaPartition* ModelRootPartition(KxOpKernel* kernel, KxOaInstanceLink* link) {
    // Only the node's first link counts as the root occurrence; a further link to the same
    // partition gives null, so ApplyTransform sends it to the shadow element.
    if (!link || !link->node || !link->node->IsPartition() || link->node->GetFirstLink() != link)
        return nullptr;
    // Being a partition is not enough: the node must also belong to a model in the scene set.
    const KxUPtrVector<KxOpModel>& models = kernel->GetSceneSet()->models;
    for (int32_t i = 0; i < models.GetLength(); ++i)
        if (models[i]->GetPartition() == link->node) return models[i]->GetPartition();
    return nullptr;
}

}  // namespace

void KxOpKernelEx::ApplyTransform(const KxOpSelection* selection, const KxLTransform3f& transform,
                                  bool moveModels) {
    if (!selection) return;
    KxOpCommandEdit edit(this, TransformUndoName());
    const KxOpLinkList& paths = selection->GetPaths();
    for (int32_t i = 0; i < paths.GetLength(); ++i) {
        // With moveModels false, model roots take the shadow element path too.
        KxOaPartition* model = moveModels ? ModelRootPartition(this, paths[i]) : nullptr;
        if (!model) {
            KxOpShadFragTransformElement::ApplyTransform(this, paths[i], transform);
            continue;
        }
        KxLTransform3f placement;
        // The kind and linear unit are read from the model and handed back unchanged, so only the
        // placement differs.
        const int32_t kind = model->GetLocalTransform(&placement);
        // The product lands in placement; operand order matters, as matrix multiplication does not
        // commute.
        KxLTransform3f::Multiply(&placement, &transform);
        KxOpShadNodeAttribsElement::SetModelTransform(this, model, placement, kind, model->GetLinearUnit());
    }
}

void KxOpKernelEx::ResetTransforms(const KxOpSelection* selection) {
    if (!selection) return;
    KxOpCommandEdit edit(this, TransformUndoName());
    // Model roots get no separate branch here, unlike in ApplyTransform.
    KxOpShadFragTransformElement::ResetTransforms(this, selection->GetPaths());
}

void KxOpKernelEx::ResetAllTransforms() {
    KxOaNode* root = GetCurrentSceneRoot();
    // These checks precede the edit, so nothing is opened without a scene or a linked root.
    if (!GetScene() || !root || !root->GetFirstLink()) return;
    KxOpCommandEdit edit(this, TransformUndoName());
    KxOpLinkList links;
    links.PushBack(root->GetFirstLink());
    KxOpShadFragTransformElement::ResetTransforms(this, links);
}
