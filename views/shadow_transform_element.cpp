/*
 * Keeps the transform overrides of fragments: it applies, resets and serialises them, and holds
 * temporary transforms in a store beside the permanent ones. Changes run as operations over the
 * leaves below a link, with edits and fragment locks when a kernel is passed on and without them
 * otherwise. Serialising has two forms, a record for one locked fragment and a copy of the whole
 * scene. A whole copy from a document or file set stays pending until EndRead, while other
 * purposes apply it at once.
 */
#include "views/shadow_transform_element.h"

#include "kernel/auto_lock.h"
#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "kernel/model_action.h"
#include "kernel/temp_transform_backup.h"
#include "runtime/component.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "storage/object_stream.h"
#include "views/shadow_transform_copy.h"

namespace {

KxUComponent g_transform_component;
KxOpElementClass* g_transform_class = nullptr;

KxOpElement* CreateTransformElement() {
    return new KxOpShadFragTransformElement;
}

// Null for a null kernel, an unregistered class or a missing element, so callers have to be ready
// to work without a store.
KxOpShadFragTransformStore* StoreOf(KxOpKernel* kernel) {
    KxOpShadFragTransformElement* element = KxOpShadFragTransformElement::Of(kernel);
    return element ? element->GetStore() : nullptr;
}

KxOaInstanceLink* LeafOf(KxOaFragment* fragment) {
    return static_cast<KxOaCoreShape*>(fragment)->link;
}

// For these purposes Read keeps the copy pending and leaves applying it to EndRead.
bool IsWholeSceneRead(int32_t purpose) {
    return purpose == KxOpElementRWContext::ePurposeDocument ||
           purpose == KxOpElementRWContext::ePurposeFileSet;
}

// The fragment a per-fragment record names; the element's classes lock fragments by kind 2.
KxOaFragment* LockedFragment(const KxOpElementRWContext& context) {
    return static_cast<KxOaFragment*>(context.lockObject);
}

// Applies the operation to a fragment, under a lock of the operation's flags when a kernel is given.
void ApplyLocked(KxOpKernel* kernel, KxOaFragment* fragment, KxOpShadFragOperation& op) {
    if (!kernel) {
        op.ApplyToFragment(nullptr, fragment);
        return;
    }
    KxOpAutoLock lock = KxOpAutoLock::LockFragment(fragment, kernel, op.flags, nullptr);
    // Without a registration the lock was not obtained, and the fragment is left as it is.
    if (lock.GetRegistration()) op.ApplyToFragment(kernel, fragment);
}

// A document stores its shapes where they were shown, their overrides inside their placements, and
// reads them back as not overridden: the overrides are taken out again, so that the fragments' model
// positions are the ones they had before the save and applying the overrides shows them once.
void TakeOverridesOutOfPlacements(const KxOpShadFragTransformElementCopy& copy) {
    for (int32_t i = 0; i < copy.leaves.GetLength(); ++i) {
        const KxLTransform3f applied = copy.GetOverride(i);
        KxLTransform3f taken;
        // If a shape's own position is 5 and its override moves it by 3, the document holds 8.
        // Multiplying by the inverse, -3, gives 5 again, and applying the override later shows 8
        // and not 11.
        KxLTransform3f::Inverse(&applied, &taken);
        const KxOaGeometryLink* leaf = KxOaLinkAsGeometry(copy.leaves[i]);
        // Every shape of the leaf gets the same correction, as the copy holds one override for
        // each leaf.
        for (int32_t k = 0; k < leaf->shapes.GetLength(); ++k) {
            KxOaCoreShape* shape = leaf->shapes[k];
            KxLTransform3f model;
            shape->GetTransform(&model);
            KxLTransform3f::Multiply(&model, &taken);
            shape->SetTransform(&model);
            // The shape has moved, so bounds computed from its former position no longer hold.
            shape->MarkDirty(KxOaCoreShape::eBoundsDirty);
        }
    }
}

KxOpLinkList OneLink(KxOaInstanceLink* link) {
    KxOpLinkList links;
    links.PushBack(link);
    return links;
}

}  // namespace

void KxOpShadFragTransformElement::Init() {
    if (!KxUComponent::Init(&g_transform_component, "KxOpShadFragTransformElement")) return;
    // The base is set up before the class is registered, and Term goes the other way round:
    // unregister first, then the base.
    KxOpElement::Init();
    g_transform_class = KxOpElementClass::Register("KxOpShadFragTransformElement2", u"", eClassFlags,
                                                   CreateTransformElement, eNotifyBit, 0);
}

void KxOpShadFragTransformElement::Term() {
    if (!KxUComponent::Term(&g_transform_component)) return;
    KxOpElementClass::Unregister(g_transform_class);
    // Cleared so that Of, and StoreOf through it, answer null after the class is gone instead of
    // using its index.
    g_transform_class = nullptr;
    KxOpElement::Term();
}

int32_t KxOpShadFragTransformElement::IsInitialised() {
    return g_transform_component.initCount;
}

KxOpElementClass* KxOpShadFragTransformElement::GetClass() {
    return g_transform_class;
}

KxOpShadFragTransformElement* KxOpShadFragTransformElement::Of(KxOpKernel* kernel) {
    if (!kernel || !g_transform_class) return nullptr;
    return static_cast<KxOpShadFragTransformElement*>(kernel->GetElement(g_transform_class->index));
}

KxOpShadFragTransformElement::KxOpShadFragTransformElement() = default;
KxOpShadFragTransformElement::~KxOpShadFragTransformElement() = default;

void KxOpShadFragTransformElement::CopyFrom(const KxOpElement& other) {
    const auto& source = static_cast<const KxOpShadFragTransformElement&>(other);
    // Only the store of temporary transforms is taken over; a copy still waiting for EndRead stays
    // with its own element.
    m_store = source.m_store;
}

void KxOpShadFragTransformElement::Write(KxOpElementWriteContext& context, int32_t) {
    // A locked fragment in the context selects the short form. Read makes the same test, so both
    // sides have to run with the same kind of context to agree on the layout.
    if (KxOaFragment* fragment = LockedFragment(context)) {
        WriteFragment(&m_store, fragment, context.GetStream());
        return;
    }
    KxOpShadFragTransformElementCopy copy(g_transform_class);
    // Without a scene root nothing is captured, and the empty copy is written as a count of zero.
    SaveToCopy(copy, context.sceneRoot);
    copy.Write(context);
}

void KxOpShadFragTransformElement::Read(KxOpElementReadContext& context, int32_t) {
    if (KxOaFragment* fragment = LockedFragment(context)) {
        ReadFragment(&m_store, fragment, context.GetStream());
        return;
    }
    m_read = std::make_unique<KxOpShadFragTransformElementCopy>(g_transform_class);
    m_read->Read(context);
    // For all other purposes the copy is applied here, and EndRead clears the pending copy, so a
    // later call finds nothing to do.
    if (!IsWholeSceneRead(context.purpose)) EndRead(context);
}

bool KxOpShadFragTransformElement::EndRead(KxOpElementReadContext& context) {
    if (!m_read) return true;
    // Has to come before ApplyCopy. The placements must be back to their state without overrides
    // when the overrides are applied, or each would count twice.
    if (context.purpose == KxOpElementRWContext::ePurposeDocument) TakeOverridesOutOfPlacements(*m_read);
    ApplyCopy(*m_read, context.document ? context.document->GetCurrentSceneRoot() : context.sceneRoot, 0);
    // Dropping the copy makes a second EndRead harmless, as it returns at the first test.
    m_read.reset();
    return true;
}

void KxOpShadFragTransformElement::ApplyModelAction(KxOpModelAction& action) {
    if (action.kind == KxOpModelAction::eCollect) {
        // A per-fragment record names its fragment itself; only whole captures carry links.
        if (action.object || !action.context) return;
        KxOaNode* root = action.context->sceneRoot;
        // The element keeps no list of permanently overridden leaves, so the links are found by
        // capturing the scene as it is now.
        KxOpShadFragTransformElementCopy copy(g_transform_class);
        copy.Capture(root);
        copy.ApplyModelAction(action);
        return;
    }
    if (action.kind == KxOpModelAction::eFilter)
        m_store.Filter([&](KxOaInstanceLink* leaf) { return action.Accept(leaf); });
}

KxOpElementCopy* KxOpShadFragTransformElement::CreateCopy() {
    return new KxOpShadFragTransformElementCopy(g_transform_class);
}

int32_t KxOpShadFragTransformElement::SaveToCopy(KxOpElementCopy& copy, KxOaNode* sceneRoot) {
    // The class is compared before the cast, because the cast itself checks nothing.
    if (copy.elementClass != g_transform_class) return 0;
    return static_cast<KxOpShadFragTransformElementCopy&>(copy).Capture(sceneRoot);
}

int32_t KxOpShadFragTransformElement::ApplyCopy(KxOpElementCopy& copy, KxOaNode* sceneRoot, int32_t) {
    if (copy.elementClass != g_transform_class) return 0;
    const auto& source = static_cast<const KxOpShadFragTransformElementCopy&>(copy);
    // Resetting comes first, so that leaves overridden now but absent from the copy lose their
    // override. The scene then shows the copy's state and not a mixture of the two.
    KxOpResetTransform reset;
    RunOnLink(nullptr, false, sceneRoot ? sceneRoot->GetFirstLink() : nullptr, reset);
    for (int32_t i = 0; i < source.leaves.GetLength(); ++i) {
        // The null kernel means no edit, no locks and no store: applying a copy changes the
        // fragments alone and leaves the temporary records to others.
        KxOpApplyTransform apply(source.GetOverride(i));
        RunOnLink(nullptr, false, source.leaves[i], apply);
    }
    return 1;
}

void KxOpShadFragTransformElement::ApplyTransform(KxOpKernel* kernel, KxOaInstanceLink* link,
                                                  const KxLTransform3f& transform) {
    if (!kernel || !link) return;
    KxOpApplyTransform op(transform);
    RunOnLinks(kernel, true, OneLink(link), op);
}

void KxOpShadFragTransformElement::ApplyTempTransform(KxOpKernel* kernel, KxOaInstanceLink* link,
                                                      const KxLTransform3f& transform) {
    if (!kernel || !link) return;
    KxOpApplyTempTransform op(transform);
    RunOnLinks(kernel, true, OneLink(link), op);
}

void KxOpShadFragTransformElement::ApplyTempTransforms(KxOpKernel* kernel,
                                                       const KxOpTempTransformBackup& saved) {
    if (!kernel) return;
    for (int32_t i = 0; i < saved.leaves.GetLength(); ++i) {
        // The lock argument is false, so the operation sees no kernel and opens no edit, but the
        // kernel is still used to find the store that the operation is handed.
        KxOpApplyTempTransform op(saved.temporary[size_t(i)]);
        RunOnLink(kernel, false, saved.leaves[i], op);
    }
}

void KxOpShadFragTransformElement::ResetTransforms(KxOpKernel* kernel, const KxOpLinkList& links) {
    if (!kernel) return;
    KxOpResetTransform op;
    RunOnLinks(kernel, true, links, op);
}

// Shows the fragments without their temporary transforms, hands the records to the backup if one
// is given, and then empties the store. ApplyTempTransforms can put the temporary parts back from
// that backup.
void KxOpShadFragTransformElement::RemoveTempTransforms(KxOpKernel* kernel, KxOpTempTransformBackup* saved) {
    KxOpShadFragTransformStore* store = StoreOf(kernel);
    if (!store) return;
    // Happens after the store was found, so without a store a backup keeps whatever it held.
    if (saved) saved->Clear();
    for (int32_t i = store->GetCount() - 1; i >= 0; --i) {
        KxOaGeometryLink* leaf = KxOaLinkAsGeometry(store->GetLeaf(i));
        const KxOpShadFragTransformRecord& record = store->GetRecord(i);
        // A leaf with a permanent override goes back to that transform. For one without, the
        // second argument is true, which tells the operation that there is nothing permanent to
        // set.
        KxOpSetTransform op(record.permanentlyOverridden ? record.permanent : KxLTransform3f(),
                            !record.permanentlyOverridden);
        for (int32_t k = 0; leaf && k < leaf->shapes.GetLength(); ++k)
            ApplyLocked(kernel, leaf->shapes[k], op);
    }
    if (saved) {
        // The records are copied before the Clear below, which would otherwise take them away; the
        // three arrays of the backup stay parallel.
        for (int32_t i = 0; i < store->GetCount(); ++i) {
            saved->leaves.PushBack(store->GetLeaf(i));
            saved->permanent.push_back(store->GetRecord(i).permanent);
            saved->temporary.push_back(store->GetRecord(i).temporary);
        }
    }
    store->Clear();
}

int32_t KxOpShadFragTransformElement::GetTempTransform(KxOpKernel* kernel, KxOaInstanceLink* leaf,
                                                       KxLTransform3f* out) {
    KxOpShadFragTransformStore* store = StoreOf(kernel);
    const KxOpShadFragTransformRecord* record = store ? store->Find(leaf) : nullptr;
    // With no record the output is not written, so the caller has to look at the answer first.
    if (!record) return 0;
    KxLTransform3f::Copy(out, &record->temporary);
    return 1;
}

// Drives one operation over a link in a fixed order: BeginLink, then for each leaf ApplyToLeaf,
// its fragments and EndLeaf, and last EndLink. The store is handed over even when the kernel is
// held back.
void KxOpShadFragTransformElement::RunLink(KxOpKernel* kernel, bool lock, KxOpShadFragTransformStore* store,
                                           KxOaInstanceLink* link, KxOpShadFragOperation& op) {
    // This one pointer decides the mode: null switches off the edit and the fragment locks and is
    // also what the operation itself receives.
    KxOpKernel* passed = lock ? kernel : nullptr;
    if (passed) passed->BeginEdit(nullptr);
    op.BeginLink(passed, link);
    for (KxOaLeafIterator it(link); it.current; it.Next()) {
        op.ApplyToLeaf(passed, it.current, store);
        // Leaves that are not geometry have no shapes to change but still get their ApplyToLeaf
        // and EndLeaf calls.
        if (KxOaGeometryLink* leaf = KxOaLinkAsGeometry(it.current))
            for (int32_t k = 0; k < leaf->shapes.GetLength(); ++k) ApplyLocked(passed, leaf->shapes[k], op);
        op.EndLeaf(passed, it.current, store);
    }
    op.EndLink(passed, link);
    if (passed) passed->EndEdit();
}

void KxOpShadFragTransformElement::RunOnLinks(KxOpKernel* kernel, bool lock, const KxOpLinkList& links,
                                              KxOpShadFragOperation& op) {
    if (links.GetLength() == 0) return;
    // Encloses the edits that RunLink opens for the single links, so several links make up one
    // outer edit. Each BeginEdit has its EndEdit on the same condition.
    if (kernel) kernel->BeginEdit(nullptr);
    KxOpShadFragTransformStore* store = StoreOf(kernel);
    for (int32_t i = 0; i < links.GetLength(); ++i)
        if (links[i]) RunLink(kernel, lock, store, links[i], op);
    if (kernel) kernel->EndEdit();
}

void KxOpShadFragTransformElement::RunOnLink(KxOpKernel* kernel, bool lock, KxOaInstanceLink* link,
                                             KxOpShadFragOperation& op) {
    if (!link) return;
    RunLink(kernel, lock, StoreOf(kernel), link, op);
}

// Works out the permanent part from what is shown, and answers false without touching the output
// when the fragment has neither a record nor an override.
bool KxOpShadFragTransformElement::GetPermanentTransform(KxOpShadFragTransformStore* store,
                                                         KxOaFragment* fragment, KxLTransform3f* out) {
    const KxOpShadFragTransformRecord* record = store ? store->Find(LeafOf(fragment)) : nullptr;
    if (!record && !KxOpFragmentIsOverridden(fragment)) return false;
    *out = KxOpFragmentStageTransform(fragment, 2, 5);
    if (record) {
        KxLTransform3f inverse;
        // The shown transform is the permanent one times the temporary one. With a permanent move
        // of 5 and a temporary one of 3 the fragment shows 8, and multiplying by the inverse of 3
        // leaves 5.
        KxLTransform3f::Inverse(&record->temporary, &inverse);
        KxLTransform3f::Multiply(out, &inverse);
    }
    return true;
}

// The counterpart of GetPermanentTransform: a permanent move of 5 set while a temporary one of 3
// is in force updates the record to 5 and shows 8.
void KxOpShadFragTransformElement::SetPermanentTransform(KxOpShadFragTransformStore* store,
                                                         KxOaFragment* fragment,
                                                         const KxLTransform3f& transform) {
    KxOpShadFragTransformRecord* record = store ? store->Find(LeafOf(fragment)) : nullptr;
    KxLTransform3f shown;
    KxLTransform3f::Copy(&shown, &transform);
    if (record) {
        KxLTransform3f::Copy(&record->permanent, &transform);
        // Without this flag RemoveTempTransforms would treat the leaf as having no permanent
        // transform and would not go back to the one just stored.
        record->permanentlyOverridden = true;
        KxLTransform3f::Multiply(&shown, &record->temporary);
    }
    // The mirrored and dynamic states are passed back as the fragment has them, so only its
    // placement changes.
    fragment->SetPlacementTransform(&shown, KxOpFragmentIsMirrored(fragment), fragment->IsDynamic());
}

void KxOpShadFragTransformElement::WriteFragment(KxOpShadFragTransformStore* store, KxOaFragment* fragment,
                                                 KxUWriteStream* stream) {
    KxLTransform3f permanent;
    // The temporary part is taken out before writing, so the record does not depend on a drag or
    // other passing move being shown.
    const bool overridden = GetPermanentTransform(store, fragment, &permanent);
    uint32_t word = KxOpFragmentIsMirrored(fragment) ? eFragmentMirrored : 0u;
    if (fragment->IsDynamic()) word |= eFragmentDynamic;
    if (overridden) word |= eFragmentOverridden;
    stream->WriteKind12Word(word);
    // The matrix follows only when the overridden bit is set; ReadFragment relies on that bit to
    // know whether to read one.
    if (overridden) KxLTransform3f::Write(&permanent, stream);
}

void KxOpShadFragTransformElement::ReadFragment(KxOpShadFragTransformStore* store, KxOaFragment* fragment,
                                                KxUReadStream* stream) {
    const uint32_t word = stream->ReadKind12Word();
    // Leaves the fragment alone, as a word from a failed read could otherwise lead to a revert.
    if (stream->error) return;
    if (!(word & eFragmentOverridden)) {
        // A record without the bit means the fragment had no override when it was written, so the
        // present one is taken off.
        fragment->RevertTransform();
        return;
    }
    KxLTransform3f permanent;
    KxLTransform3f::Read(stream, &permanent);
    // A matrix cut short is dropped and the fragment keeps its placement. Of the word, only the
    // overridden bit is used here.
    if (!stream->error) SetPermanentTransform(store, fragment, permanent);
}
