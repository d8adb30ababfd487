/*
 * Carries out the permanent, temporary and reset moves on fragments and keeps the store that holds
 * the two parts of a move apart. In the apply and reset operations ApplyToLeaf updates the leaf's
 * record and leaves its findings in the operation's fields, which ApplyToFragment then reads, so
 * the leaf call must come first. Without a store or a record, the permanent move and the reset act
 * on the fragment alone.
 */
#include "views/shadow_transform_ops.h"

#include "scene/core_shape.h"
#include "scene/instance_link.h"

KxLTransform3f KxOpFragmentStageTransform(KxOaFragment* fragment, int32_t from, int32_t to) {
    KxLTransform3f out;
    fragment->GetLevelTransform(from, to, &out);
    return out;
}

bool KxOpFragmentIsMirrored(KxOaFragment* fragment) {
    return static_cast<KxOaCoreShape*>(fragment)->IsMirrored();
}

bool KxOpFragmentIsOverridden(KxOaFragment* fragment) {
    return static_cast<KxOaCoreShape*>(fragment)->IsMoved();
}

// Gives null for a null link, a link that is no geometry leaf and a leaf without shapes.
KxOaFragment* KxOpFirstFragmentOf(KxOaInstanceLink* link) {
    KxOaGeometryLink* leaf = link ? KxOaLinkAsGeometry(link) : nullptr;
    return leaf && leaf->shapes.GetLength() ? leaf->shapes[0] : nullptr;
}

KxOpShadFragTransformRecord* KxOpShadFragTransformStore::Find(const KxOaInstanceLink* leaf) {
    void* position = nullptr;
    if (!m_index.FindInt(reinterpret_cast<uintptr_t>(leaf), &position)) return nullptr;
    return &m_records[reinterpret_cast<uintptr_t>(position) - 1];
}

KxOpShadFragTransformRecord* KxOpShadFragTransformStore::FindOrCreate(KxOaInstanceLink* leaf) {
    // The index holds the position plus one, so an empty slot means a new leaf: the first leaf
    // stores 1 and its record is found at 1 - 1 = 0.
    void** slot = m_index.SlotOfInt(reinterpret_cast<uintptr_t>(leaf));
    if (*slot) return &m_records[reinterpret_cast<uintptr_t>(*slot) - 1];
    m_leaves.PushBack(leaf);
    m_records.emplace_back();
    *slot = reinterpret_cast<void*>(uintptr_t(m_records.size()));
    KxOpShadFragTransformRecord& record = m_records.back();
    // This has to be read before the temporary move reaches the fragment, or that move would be
    // counted as permanent.
    if (KxOaFragment* first = KxOpFirstFragmentOf(leaf)) {
        record.permanent = KxOpFragmentStageTransform(first, 2, 5);
        record.permanentlyOverridden = KxOpFragmentIsOverridden(first);
    }
    return &record;
}

void KxOpShadFragTransformStore::Clear() {
    m_leaves.Resize(0);
    m_records.clear();
    m_index.Clear();
}

void KxOpShadFragTransformStore::Reindex() {
    // The leaves and records must already be in matching order, since positions come from m_leaves
    // alone.
    m_index.Clear();
    for (int32_t i = 0; i < m_leaves.GetLength(); ++i)
        m_index.AddInt(reinterpret_cast<uintptr_t>(m_leaves[i]), reinterpret_cast<void*>(uintptr_t(i + 1)));
}

bool KxOpApplyTransform::ApplyToLeaf(KxOpKernel*, KxOaInstanceLink* leaf, KxOpShadFragTransformStore* store) {
    hasRecord = false;
    KxOpShadFragTransformRecord* record = store ? store->Find(leaf) : nullptr;
    if (!record) return true;
    // The new move goes between the old permanent part and the temporary one; updating the
    // fragment directly would put it after both.
    KxLTransform3f::Multiply(&record->permanent, &transform);
    record->permanentlyOverridden = true;
    KxLTransform3f::Product(&combined, &record->permanent, &record->temporary);
    hasRecord = true;
    return true;
}

bool KxOpApplyTransform::ApplyToFragment(KxOpKernel*, KxOaFragment* fragment) {
    if (hasRecord) {
        fragment->SetPlacementTransform(&combined, KxOpFragmentIsMirrored(fragment), fragment->IsDynamic());
    } else {
        fragment->UpdateTransform(&transform);
    }
    return true;
}

bool KxOpApplyTempTransform::ApplyToLeaf(KxOpKernel*, KxOaInstanceLink* leaf,
                                         KxOpShadFragTransformStore* store) {
    if (store) KxLTransform3f::Multiply(&store->FindOrCreate(leaf)->temporary, &transform);
    return true;
}

bool KxOpApplyTempTransform::ApplyToFragment(KxOpKernel*, KxOaFragment* fragment) {
    fragment->UpdateTransform(&transform);
    return true;
}

bool KxOpResetTransform::ApplyToLeaf(KxOpKernel*, KxOaInstanceLink* leaf, KxOpShadFragTransformStore* store) {
    // Cleared for each leaf, so that the temporary move of an earlier leaf is not applied to one
    // without a record.
    hasRecord = false;
    KxOpShadFragTransformRecord* record = store ? store->Find(leaf) : nullptr;
    if (!record) return true;
    KxOaFragment* first = KxOpFirstFragmentOf(leaf);
    record->permanent = first ? KxOpFragmentStageTransform(first, 2, 4) : KxLTransform3f();
    record->permanentlyOverridden = false;
    KxLTransform3f::Copy(&temporary, &record->temporary);
    hasRecord = true;
    return true;
}

bool KxOpResetTransform::ApplyToFragment(KxOpKernel*, KxOaFragment* fragment) {
    fragment->RevertTransform();
    // Reverting takes the temporary move off as well, so it is put back over the model position.
    if (hasRecord) fragment->UpdateTransform(&temporary);
    return true;
}

bool KxOpSetTransform::ApplyToFragment(KxOpKernel*, KxOaFragment* fragment) {
    if (!reset) {
        fragment->SetPlacementTransform(&permanent, KxOpFragmentIsMirrored(fragment), fragment->IsDynamic());
    } else if (permanent.traits != 0) {
        // Here permanent is relative to the full model position, so it is multiplied onto stages 0
        // to 4 and set as a world transform.
        KxLTransform3f shown = KxOpFragmentStageTransform(fragment, 0, 4);
        KxLTransform3f::Multiply(&shown, &permanent);
        fragment->SetWorldTransform(&shown, KxOpFragmentIsMirrored(fragment), fragment->IsDynamic());
    } else {
        fragment->RevertTransform();
    }
    return true;
}
