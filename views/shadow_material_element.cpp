/*
 * Carries out appearance changes on fragments while keeping a permanent appearance and temporary
 * values apart. The static calls build an operation object and hand it to ApplyOperation or
 * ClearTemp, which find the kernel's element, take the locks and set override appearances. An
 * operation's Apply yields the permanent appearance and may change the leaf's record in m_temp;
 * Effective then turns both into what the fragments show. While a leaf has a record, that record
 * holds its permanent appearance, because the fragments show the combined result. Persistence has
 * two forms: a copy of the whole scene, or one index for a single locked fragment. Init must have
 * run before Of can find an element.
 */
#include "views/shadow_material_element.h"

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "kernel/auto_lock.h"
#include "kernel/command_edit.h"
#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "kernel/model_action.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "storage/object_stream.h"
#include "views/shadow_material_copy.h"
#include "views/shadow_material_ops.h"

KxOpElementClass* KxOpShadFragMaterialElement::s_class = nullptr;
// Counts Init calls not yet matched by Term; the class stays registered while this is above zero.
int32_t KxOpShadFragMaterialElement::s_initCount = 0;

namespace {

// All ones also has the top bit set, so a reader must test for this value before it masks off
// kModelOwnBit.
constexpr uint32_t kNoAppearance = 0xFFFFFFFF;
// Marks the index of an appearance that was the fragment's own from the model. Records carry
// appearances by value: read back on a fragment overridden since, a marked one restores that very
// object, so that the fragment is no longer overridden, while an override that merely equals the
// model's own in value stays an override.
constexpr uint32_t kModelOwnBit = 0x80000000;

KxOpElement* CreateShadFragMaterialElement() {
    return new KxOpShadFragMaterialElement;
}

// Visits the leaves that have at least one shape. A false result from visit ends the whole walk,
// over the remaining links as well. Nothing removes duplicates: a link listed twice has its leaves
// visited twice.
template <typename Visit>
void ForEachLeaf(const KxOpLinkList& links, Visit visit) {
    for (int32_t i = 0; i < links.GetLength(); ++i) {
        if (!links[i]) continue;
        for (KxOaLeafIterator it(links[i]); it.current; it.Next()) {
            KxOaGeometryLink* leaf = KxOaLinkAsGeometry(it.current);
            if (leaf && leaf->shapes.GetLength() && !visit(leaf)) return;
        }
    }
}

// A null kernel, a missing root or a root without a first link gives an empty list, on which every
// later walk does nothing.
KxOpLinkList WholeScene(KxOpKernel* kernel) {
    KxOpLinkList links;
    KxOaNode* root = kernel ? kernel->GetCurrentSceneRoot() : nullptr;
    if (root && root->GetFirstLink()) links.PushBack(root->GetFirstLink());
    return links;
}

// A null link goes in as it is, because ForEachLeaf skips null entries; ApplyCopy relies on this
// when it has no scene root.
KxOpLinkList One(KxOaInstanceLink* link) {
    KxOpLinkList links;
    links.PushBack(link);
    return links;
}

// Taking the operation by rvalue reference lets callers pass a temporary, which lives until
// ApplyOperation has returned.
void Run(KxOpKernel* kernel, const KxOpLinkList& links, KxOpShadFragMaterialOperation&& op) {
    if (kernel) KxOpShadFragMaterialElement::ApplyOperation(kernel, links, op);
}

// Needs no kernel test of its own: ClearTemp asks Of, which answers null for a null kernel.
void RunClear(KxOpKernel* kernel, KxOpShadFragMaterialClearTempOperation&& op) {
    KxOpShadFragMaterialElement::ClearTemp(kernel, op);
}

KxOaGeometryLink* LeafWithFragments(KxOaInstanceLink* link) {
    KxOaGeometryLink* leaf = KxOaLinkAsGeometry(link);
    return leaf && leaf->shapes.GetLength() ? leaf : nullptr;
}

// The record belongs to the element's dictionary, and resetting or clearing temporary values can
// delete it, so the pointer must not be kept across such a call.
const KxOpShadFragTempValues* RecordOf(KxOpKernel* kernel, KxOaInstanceLink* link) {
    KxOpShadFragMaterialElement* element = KxOpShadFragMaterialElement::Of(kernel);
    KxOaGeometryLink* leaf = KxOaLinkAsGeometry(link);
    return element && leaf ? KxOpShadFragFindRecord(element->GetTempDict(), leaf) : nullptr;
}

// The flag decides: a material pointer without kHasMaterial counts as no material.
const KxOglMaterial* MaterialOf(const KxOglAppearance* appearance) {
    return appearance && (appearance->flags & KxOglAppearance::kHasMaterial) ? appearance->material : nullptr;
}

// What the fragment shows when nothing overrides it.
KxOglAppearance* ModelAppearanceOf(KxOaFragment* fragment) {
    // Once a fragment is bound, the model's appearance is kept behind the override; until then the
    // fragment's current appearance is the model's.
    return fragment->IsBound() ? fragment->GetModelAppearance() : fragment->GetAppearance();
}

}  // namespace

// Only the call that finds the count at zero registers the class. Each further call just raises
// the count and needs a Term of its own.
void KxOpShadFragMaterialElement::Init() {
    if (s_initCount++ > 0) return;
    KxOpElement::Init();
    s_class = KxOpElementClass::Register("KxOpShadFragMaterialElement", u"", eClassFlags,
                                         CreateShadFragMaterialElement, eNotifyBit, 0);
}

// After two Init calls the first Term takes the count from 2 to 1 and leaves the class registered,
// and the second unregisters it. A surplus call finds zero and returns, so the count can't go
// negative. Clearing s_class makes Of answer null from then on.
void KxOpShadFragMaterialElement::Term() {
    if (s_initCount == 0 || --s_initCount > 0) return;
    KxOpElementClass::Unregister(s_class);
    s_class = nullptr;
    KxOpElement::Term();
}

KxOpShadFragMaterialElement* KxOpShadFragMaterialElement::Of(KxOpKernel* kernel) {
    if (!kernel || !s_class) return nullptr;
    // The cast rests on the kernel keeping this class's element in the slot of its registered
    // index.
    return static_cast<KxOpShadFragMaterialElement*>(kernel->GetElement(s_class->index));
}

KxOpShadFragMaterialElement::KxOpShadFragMaterialElement() = default;

KxOpShadFragMaterialElement::~KxOpShadFragMaterialElement() {
    // The dictionary holds bare pointers, so the records have to be freed explicitly.
    KxOpShadFragFreeRecords(&m_temp);
}

// Gives this element records of its own under the same leaf keys, so either element can free its
// records without touching the other's. The source must be another element of this class: the
// records here are freed before the source is walked.
void KxOpShadFragMaterialElement::CopyFrom(const KxOpElement& other) {
    KxOpShadFragFreeRecords(&m_temp);
    const auto& source = static_cast<const KxOpShadFragMaterialElement&>(other);
    for (KxUDictIter* it = KxUDictIter::Begin(source.m_temp); it; KxUDictIter::Next(it)) {
        const auto* from = static_cast<const KxOpShadFragTempValues*>(it->Value());
        auto* record = new KxOpShadFragTempValues(from->permanent);
        for (int i = 0; i < 3; ++i) record->colour[i] = from->colour[i];
        record->transparency = from->transparency;
        record->polygonMode = from->polygonMode;
        m_temp.AddInt(it->Key(), record);
    }
}

// A lock object asks for the state of that one fragment; without one, the scene's permanent layer
// is captured into a short-lived copy and written. Temporary values go into neither form.
void KxOpShadFragMaterialElement::Write(KxOpElementWriteContext& context, int32_t) {
    if (context.lockObject) {
        WriteFragment(context, static_cast<KxOaFragment*>(context.lockObject));
        return;
    }
    KxOpShadFragMaterialElementCopy copy(s_class);
    SaveToCopy(copy, context.sceneRoot);
    copy.Write(context);
}

void KxOpShadFragMaterialElement::Read(KxOpElementReadContext& context, int32_t) {
    if (context.lockObject) {
        ReadFragment(context, static_cast<KxOaFragment*>(context.lockObject));
        return;
    }
    // Replaces a copy that was read earlier and never applied.
    m_read = std::make_unique<KxOpShadFragMaterialElementCopy>(s_class);
    m_read->Read(context);
    const bool wholeScene = context.purpose == KxOpElementRWContext::ePurposeDocument ||
                            context.purpose == KxOpElementRWContext::ePurposeFileSet;
    // For other purposes nothing is left waiting: the copy is applied at once and m_read is empty
    // again on return.
    if (!wholeScene) EndRead(context);
}

void KxOpShadFragMaterialElement::WriteFragment(KxOpElementWriteContext& context, KxOaFragment* fragment) {
    KxOaGeometryLink* leaf = KxOaLinkAsGeometry(static_cast<KxOaCoreShape*>(fragment)->link);
    const KxOpShadFragTempValues* record = leaf ? KxOpShadFragFindRecord(&m_temp, leaf) : nullptr;
    // Three sources, in this order. While a leaf changes under fragment locks its record already
    // holds the new permanent appearance, so the one saved before the change is written. Otherwise
    // a record knows the permanent appearance, and without a record the fragment shows it itself.
    KxOglAppearance* permanent = leaf && leaf == m_changingLeaf ? m_permanentBefore
                                 : record                       ? record->permanent
                                                                : fragment->GetAppearance();
    uint32_t index = kNoAppearance;
    if (permanent) {
        index = context.WriteTypedNode(permanent);
        // Index 5 becomes 0x80000005. The bound leaves out 0x7FFFFFFF, which with the mark would
        // read as kNoAppearance, and larger values, whose top bit is already in use.
        if (index < kModelOwnBit - 1 && permanent == ModelAppearanceOf(fragment)) index |= kModelOwnBit;
    }
    context.GetStream()->WriteUInt32(index);
}

void KxOpShadFragMaterialElement::ReadFragment(KxOpElementReadContext& context, KxOaFragment* fragment) {
    KxUReadStream* stream = context.GetStream();
    const uint32_t index = stream->ReadUInt32();
    // After a failed read the index means nothing, so the fragment is left as it was.
    if (stream->error) return;
    if (index == kNoAppearance) {
        fragment->SetAppearance(nullptr);
        return;
    }
    // Masking turns 0x80000005 back into table index 5; an index without the mark passes
    // unchanged.
    KxOglNode* node = context.ReadTypedNode(int32_t(index & ~kModelOwnBit));
    // The table can hold nodes of other types, so the type is checked before the cast below; a
    // missing or wrong node becomes a stream error.
    if (!node || !KxOglNode::IsTypeDerivedFrom(node->GetType(), KxOglAppearance::GetClassType())) {
        stream->SetError(16);
        return;
    }
    auto* permanent = static_cast<KxOglAppearance*>(node);
    KxOglAppearance* model = fragment->GetModelAppearance();
    // Without a model appearance, or when it no longer equals the one read, the object read goes
    // on as an ordinary override.
    if ((index & kModelOwnBit) && model && model->IsEqual(*permanent)) permanent = model;
    KxOaGeometryLink* leaf = KxOaLinkAsGeometry(static_cast<KxOaCoreShape*>(fragment)->link);
    KxOpShadFragTempValues* record = leaf ? KxOpShadFragFindRecord(&m_temp, leaf) : nullptr;
    if (!record) {
        fragment->SetOverrideAppearance(permanent);
        return;
    }
    // The temporary values stay over the permanent appearance brought back.
    record->SetPermanent(permanent);
    // No operation is running here to supply Effective, so a provider is made for this one
    // fragment.
    KxOpShadFragCacheProvider derived;
    fragment->SetOverrideAppearance(derived.Effective(permanent, record));
}

// Can be called again without harm: once the copy is applied m_read is empty and the call just
// returns true. Flags of 0 make the copy replace the permanent layer.
bool KxOpShadFragMaterialElement::EndRead(KxOpElementReadContext& context) {
    if (!m_read) return true;
    ApplyCopy(*m_read, context.document ? context.document->GetCurrentSceneRoot() : context.sceneRoot, 0);
    m_read.reset();
    return true;
}

void KxOpShadFragMaterialElement::ApplyModelAction(KxOpModelAction& action) {
    if (action.kind == KxOpModelAction::eCollect) {
        // Collecting covers the scene as a whole, so an action aimed at one object, or one without
        // a context, is passed over.
        if (action.object || !action.context) return;
        KxOpShadFragMaterialElementCopy copy(s_class);
        SaveToCopy(copy, action.context->sceneRoot);
        copy.ApplyModelAction(action);
        return;
    }
    if (action.kind != KxOpModelAction::eFilter) return;
    // The surviving records are gathered in a second dictionary, so m_temp isn't altered while it
    // is being walked. They move over by pointer and rejected ones are deleted on the spot, which
    // leaves each record with one owner.
    KxUDict kept;
    for (KxUDictIter* it = KxUDictIter::Begin(m_temp); it; KxUDictIter::Next(it)) {
        auto* leaf = reinterpret_cast<KxOaInstanceLink*>(it->Key());
        if (action.Accept(leaf)) {
            kept.AddInt(it->Key(), it->Value());
        } else {
            delete static_cast<KxOpShadFragTempValues*>(it->Value());
        }
    }
    m_temp.Assign(kept);
}

// The permanent layer as the element holds it: a leaf with temporary values counts with its
// record's permanent appearance, so that captures never take temporary values for permanent ones.
class PermanentLayerProxy : public KxOpFragmentProxy {
public:
    explicit PermanentLayerProxy(const KxUDict* temp) : m_temp(temp) {}
    bool HasAppearance(KxOaFragment* fragment) override {
        const KxOpShadFragTempValues* record = RecordOf(fragment);
        // A fragment with only temporary values is bound too, but its record's permanent
        // appearance is still the model's, so it counts as not overridden. Without a record, being
        // bound means a permanent override.
        return fragment->IsBound() && (!record || record->permanent != fragment->GetModelAppearance());
    }
    KxOglAppearance* GetAppearance(KxOaFragment* fragment) override {
        const KxOpShadFragTempValues* record = RecordOf(fragment);
        return record ? record->permanent : fragment->GetAppearance();
    }

private:
    const KxOpShadFragTempValues* RecordOf(KxOaFragment* fragment) const {
        return KxOpShadFragFindRecord(m_temp,
                                      KxOaLinkAsGeometry(static_cast<KxOaCoreShape*>(fragment)->link));
    }
    // Borrowed from the element, so the dictionary must outlive the proxy.
    const KxUDict* m_temp;
};

KxOpElementCopy* KxOpShadFragMaterialElement::CreateCopy() {
    return new KxOpShadFragMaterialElementCopy(s_class);
}

int32_t KxOpShadFragMaterialElement::SaveToCopy(KxOpElementCopy& copy, KxOaNode* sceneRoot) {
    // A copy of another class is refused before the cast below, and nothing is captured.
    if (copy.elementClass != s_class) return 0;
    PermanentLayerProxy proxy(&m_temp);
    return KxOpShadFragMaterialElementCopy::CaptureCopyWith(
        static_cast<KxOpShadFragMaterialElementCopy&>(copy), sceneRoot, proxy, nullptr);
}

// Bit 1 of the flags sends the copy to the temporary layer, and bit 2 counts only together with
// it. In both layers the whole scene first gets the base appearance or a reset, and the groups
// follow, so a leaf in a group ends with the group's appearance. No lock is taken here.
int32_t KxOpShadFragMaterialElement::ApplyCopy(KxOpElementCopy& copy, KxOaNode* sceneRoot, int32_t flags) {
    if (copy.elementClass != s_class) return 0;
    const auto& source = static_cast<const KxOpShadFragMaterialElementCopy&>(copy);
    const KxOpLinkList root = One(sceneRoot ? sceneRoot->GetFirstLink() : nullptr);
    KxOglAppearance* base = source.baseAppearance;
    if (!(flags & 1)) {
        if (base) {
            KxOpOverrideAppearance op(base);
            ApplyToLinks(this, root, op);
        } else {
            // Without a base, leaves that are in no group must go back to their model appearance;
            // otherwise overrides from before the copy would remain on them.
            KxOpResetAppearance op(KxOpResetAppearance::eWhole);
            ApplyToLinks(this, root, op);
        }
        for (int32_t i = 0; i < source.groups.GetLength(); ++i) {
            KxOpOverrideAppearance op(source.groups[i]->appearance);
            ApplyToLinks(this, source.groups[i]->links, op);
        }
        return 1;
    }
    if (base) {
        KxOpOverrideTempAppearance op(base);
        ApplyToLinks(this, root, op);
    } else {
        KxOpResetTempAppearance op;
        ApplyToLinks(this, root, op);
    }
    // With flags of 3 the permanent colour and transparency are reset as well, before the groups'
    // temporary appearances are laid on.
    if (flags & 2) {
        KxOpResetAppearance op(KxOpResetAppearance::eColour | KxOpResetAppearance::eTransparency);
        ApplyToLinks(this, root, op);
    }
    for (int32_t i = 0; i < source.groups.GetLength(); ++i) {
        KxOpOverrideTempAppearance op(source.groups[i]->appearance);
        ApplyToLinks(this, source.groups[i]->links, op);
    }
    return 1;
}

KxOglAppearance* KxOpShadFragMaterialElement::ResultFor(KxOaGeometryLink* leaf,
                                                        KxOpShadFragMaterialOperation& op) {
    // Apply has to come before the record is looked up, because it can create, change or drop that
    // record.
    KxOglAppearance* permanent = op.Apply(leaf, &m_temp);
    return permanent ? op.Effective(permanent, KxOpShadFragFindRecord(&m_temp, leaf)) : nullptr;
}

void KxOpShadFragMaterialElement::ApplyToLeaf(KxOaGeometryLink* leaf, KxOpShadFragMaterialOperation& op) {
    KxOglAppearance* shown = ResultFor(leaf, op);
    if (!shown) return;
    for (int32_t i = 0; i < leaf->shapes.GetLength(); ++i) {
        KxOaFragment* fragment = leaf->shapes[i];
        // Compares objects, not values: a fragment that already holds this very object is left
        // alone.
        if (fragment->GetAppearance() != shown) fragment->SetOverrideAppearance(shown);
    }
}

void KxOpShadFragMaterialElement::ApplyOperation(KxOpKernel* kernel, const KxOpLinkList& links,
                                                 KxOpShadFragMaterialOperation& op) {
    KxOpShadFragMaterialElement* element = Of(kernel);
    if (!element) return;
    bool mayChange = false;
    // Ends at the first leaf the operation may change. If there is none the call returns before
    // any lock or edit, so a reset of untouched leaves records nothing.
    ForEachLeaf(links, [&](KxOaGeometryLink* leaf) {
        mayChange = op.MayChange(leaf);
        return !mayChange;
    });
    if (!mayChange) return;
    int32_t fragments = 0;
    // Counts only as far as the decision needs. Two leaves of 60000 fragments give 120000 and end
    // the walk; exactly 100000 still takes the path with a lock per fragment.
    ForEachLeaf(links, [&](KxOaGeometryLink* leaf) {
        fragments += leaf->shapes.GetLength();
        return fragments <= eBatchFragments;
    });
    if (fragments > eBatchFragments) {
        // One lock for all: recorded as soon as one leaf's change would be.
        uint32_t flags = op.flags;
        // Flags are asked for while nothing has changed yet. The walk stops at the first leaf
        // whose flags differ from the operation's own, and those are used for the single lock.
        ForEachLeaf(links, [&](KxOaGeometryLink* leaf) {
            flags = op.FlagsFor(leaf, &element->m_temp);
            return flags == op.flags;
        });
        KxOpAutoLock lock = KxOpAutoLock::LockMask(kernel, flags, nullptr);
        if (lock.GetRegistration()) ApplyToLinks(element, links, op);
        return;
    }
    // Encloses the edits that ApplyToLinkLocked opens for each link, so that a list of links makes
    // one step and not one per link.
    KxOpCommandEdit edit(kernel);
    for (int32_t i = 0; i < links.GetLength(); ++i)
        if (links[i]) ApplyToLinkLocked(kernel, links[i], op);
}

void KxOpShadFragMaterialElement::ApplyToLinkLocked(KxOpKernel* kernel, KxOaInstanceLink* link,
                                                    KxOpShadFragMaterialOperation& op) {
    if (!kernel) return;
    KxOpCommandEdit edit(kernel);
    KxOpShadFragMaterialElement* element = Of(kernel);
    ForEachLeaf(One(link), [&](KxOaGeometryLink* leaf) {
        const KxOpShadFragTempValues* record =
            element ? KxOpShadFragFindRecord(&element->m_temp, leaf) : nullptr;
        // Keeps the earlier permanent appearance alive, as the operation may replace it in the
        // record before the fragments are locked.
        KxOpShadFragHeld<KxOglAppearance> before(record ? record->permanent : nullptr);
        // Must precede ResultFor, which changes the dictionary these flags are judged by.
        const uint32_t flags = op.FlagsFor(leaf, element ? &element->m_temp : nullptr);
        KxOglAppearance* shown = element ? element->ResultFor(leaf, op) : op.Apply(leaf, nullptr);
        if (!shown) return true;
        // The operation may have deleted the record by now, so from here on the pointer is only
        // tested for null and never followed.
        if (record) {
            element->m_changingLeaf = leaf;
            element->m_permanentBefore = before.Get();
        }
        for (int32_t i = 0; i < leaf->shapes.GetLength(); ++i) {
            KxOaFragment* fragment = leaf->shapes[i];
            if (fragment->GetAppearance() == shown) continue;
            // The lock is taken before the fragment changes and lasts for this one pass of the
            // loop; without a registration the fragment keeps its appearance.
            KxOpAutoLock lock = KxOpAutoLock::LockFragment(fragment, kernel, flags, nullptr);
            if (lock.GetRegistration()) fragment->SetOverrideAppearance(shown);
        }
        // From here on WriteFragment must go by the records again, and the held appearance is
        // about to be let go.
        if (element) {
            element->m_changingLeaf = nullptr;
            element->m_permanentBefore = nullptr;
        }
        return true;
    });
}

// Sets fragments without locking. ApplyOperation calls it under its document lock, and ApplyCopy
// uses it directly.
void KxOpShadFragMaterialElement::ApplyToLinks(KxOpShadFragMaterialElement* element,
                                               const KxOpLinkList& links, KxOpShadFragMaterialOperation& op) {
    if (!element) return;
    ForEachLeaf(links, [&](KxOaGeometryLink* leaf) {
        element->ApplyToLeaf(leaf, op);
        return true;
    });
}

void KxOpShadFragMaterialElement::ApplyToLink(KxOpShadFragMaterialElement* element, KxOaInstanceLink* link,
                                              KxOpShadFragMaterialOperation& op) {
    ApplyToLinks(element, One(link), op);
}

// Walks the records instead of the scene, so the work grows with the leaves that have temporary
// values. A record with colour and transparency loses only the colour in a colour clear and is
// kept; one with a colour alone becomes empty, is deleted, and its leaf shows the permanent
// appearance.
void KxOpShadFragMaterialElement::ClearTemp(KxOpKernel* kernel, KxOpShadFragMaterialClearTempOperation& op) {
    KxOpShadFragMaterialElement* element = Of(kernel);
    if (!element || element->m_temp.Count() == 0) return;
    KxOpAutoLock lock =
        KxOpAutoLock::LockMask(kernel, KxOpShadFragMaterialOperation::eTemporaryFlags, nullptr);
    if (!lock.GetRegistration()) return;
    KxUDict kept;
    for (KxUDictIter* it = KxUDictIter::Begin(element->m_temp); it; KxUDictIter::Next(it)) {
        auto* leaf = reinterpret_cast<KxOaGeometryLink*>(it->Key());
        auto* record = static_cast<KxOpShadFragTempValues*>(it->Value());
        KxOglAppearance* permanent = record->permanent;
        op.Clear(record);
        KxOglAppearance* shown = permanent;
        if (!record->IsEmpty()) {
            kept.AddInt(it->Key(), record);
            shown = op.Effective(permanent, record);
        }
        // The record may hold the last reference to the permanent appearance, so another is taken
        // before the record is deleted and given back once the fragments have theirs.
        if (shown) shown->AddRef();
        if (record->IsEmpty()) delete record;
        for (int32_t i = 0; i < leaf->shapes.GetLength(); ++i) leaf->shapes[i]->SetOverrideAppearance(shown);
        if (shown) KxOglNode::Release(shown);
    }
    element->m_temp.Assign(kept);
}

void KxOpShadFragMaterialElement::OverrideColour(KxOpKernel* kernel, const KxOpLinkList& links, double r,
                                                 double g, double b) {
    Run(kernel, links, KxOpOverrideColour(r, g, b));
}

void KxOpShadFragMaterialElement::OverrideTransparency(KxOpKernel* kernel, const KxOpLinkList& links,
                                                       double transparency) {
    Run(kernel, links, KxOpOverrideTransparency(transparency));
}

void KxOpShadFragMaterialElement::OverrideLustreMaterial(KxOpKernel* kernel, const KxOpLinkList& links,
                                                         KxOglJsonLustreAsset* asset) {
    Run(kernel, links, KxOpOverrideLustreMaterial(asset));
}

void KxOpShadFragMaterialElement::OverrideTempColour(KxOpKernel* kernel, const KxOpLinkList& links, double r,
                                                     double g, double b) {
    Run(kernel, links, KxOpOverrideTempColour(r, g, b));
}

void KxOpShadFragMaterialElement::OverrideTempTransparency(KxOpKernel* kernel, const KxOpLinkList& links,
                                                           double transparency) {
    Run(kernel, links, KxOpOverrideTempTransparency(transparency));
}

void KxOpShadFragMaterialElement::OverrideTempPolygonMode(KxOpKernel* kernel, const KxOpLinkList& links,
                                                          int32_t mode) {
    Run(kernel, links, KxOpOverrideTempPolygonMode(mode));
}

void KxOpShadFragMaterialElement::ResetAppearance(KxOpKernel* kernel, const KxOpLinkList& links) {
    Run(kernel, links, KxOpResetAppearance(KxOpResetAppearance::eWhole));
}

void KxOpShadFragMaterialElement::ResetColour(KxOpKernel* kernel, const KxOpLinkList& links) {
    Run(kernel, links, KxOpResetAppearance(KxOpResetAppearance::eColour));
}

void KxOpShadFragMaterialElement::ResetTransparency(KxOpKernel* kernel, const KxOpLinkList& links) {
    Run(kernel, links, KxOpResetAppearance(KxOpResetAppearance::eTransparency));
}

void KxOpShadFragMaterialElement::ResetColourAndTransparency(KxOpKernel* kernel, const KxOpLinkList& links) {
    // Both bits go into one operation, so the two resets share one edit where separate calls would
    // make two.
    Run(kernel, links,
        KxOpResetAppearance(KxOpResetAppearance::eColour | KxOpResetAppearance::eTransparency));
}

void KxOpShadFragMaterialElement::ResetLustreMaterial(KxOpKernel* kernel, const KxOpLinkList& links) {
    Run(kernel, links, KxOpResetAppearance(KxOpResetAppearance::eLustreMaterial));
}

void KxOpShadFragMaterialElement::ResetModelAppearance(KxOpKernel* kernel) {
    ResetAppearance(kernel, WholeScene(kernel));
}

void KxOpShadFragMaterialElement::ResetModelColourAndTransparency(KxOpKernel* kernel) {
    ResetColourAndTransparency(kernel, WholeScene(kernel));
}

// Both layers are handled by one operation, so each fragment goes straight to its final
// appearance.
void KxOpShadFragMaterialElement::ResetPermAndTempAppearance(KxOpKernel* kernel, const KxOpLinkList& links) {
    Run(kernel, links, KxOpResetPermAndTempAppearance());
}

void KxOpShadFragMaterialElement::ResetTempColour(KxOpKernel* kernel, const KxOpLinkList& links) {
    Run(kernel, links, KxOpResetTempColour());
}

void KxOpShadFragMaterialElement::ResetTempTransparency(KxOpKernel* kernel, const KxOpLinkList& links) {
    Run(kernel, links, KxOpResetTempTransparency());
}

void KxOpShadFragMaterialElement::ResetTempPolygonMode(KxOpKernel* kernel, const KxOpLinkList& links) {
    Run(kernel, links, KxOpResetTempPolygonMode());
}

void KxOpShadFragMaterialElement::ResetTempAppearance(KxOpKernel* kernel, const KxOpLinkList& links) {
    Run(kernel, links, KxOpResetTempAppearance());
}

// The ClearAll calls need no links, since they go through the element's records; the ResetTemp
// calls walk the links they are given.
void KxOpShadFragMaterialElement::ClearAllTemp(KxOpKernel* kernel) {
    RunClear(kernel, KxOpClearTempAll());
}

void KxOpShadFragMaterialElement::ClearAllTempColour(KxOpKernel* kernel) {
    RunClear(kernel, KxOpClearTempColour());
}

void KxOpShadFragMaterialElement::ClearAllTempTransparency(KxOpKernel* kernel) {
    RunClear(kernel, KxOpClearTempTransparency());
}

void KxOpShadFragMaterialElement::ClearAllTempPolygonMode(KxOpKernel* kernel) {
    RunClear(kernel, KxOpClearTempPolygonMode());
}

// Answers with the permanent appearance, even while temporary values cover it. A link that is no
// geometry leaf, or a leaf without shapes, gives null.
KxOglAppearance* KxOpShadFragMaterialElement::GetAppearance(KxOpKernel* kernel, KxOaInstanceLink* link) {
    KxOaGeometryLink* leaf = LeafWithFragments(link);
    if (!leaf) return nullptr;
    KxOpShadFragMaterialElement* element = Of(kernel);
    return KxOpShadFragPermanentOf(element ? element->GetTempDict() : nullptr, leaf);
}

// A leaf without a material yields 0, 0, 0, which the caller can't tell from a black one.
void KxOpShadFragMaterialElement::GetColour(KxOpKernel* kernel, KxOaInstanceLink* leaf, double colour[3]) {
    const KxOglMaterial* material = MaterialOf(GetAppearance(kernel, leaf));
    for (int i = 0; i < 3; ++i) colour[i] = material ? double(material->diffuse[i]) : 0.0;
}

double KxOpShadFragMaterialElement::GetTransparency(KxOpKernel* kernel, KxOaInstanceLink* leaf) {
    const KxOglMaterial* material = MaterialOf(GetAppearance(kernel, leaf));
    return material ? double(material->transparency) : 0.0;
}

// Writes the colour only when it returns true; otherwise the caller's array stays as it was.
bool KxOpShadFragMaterialElement::GetTempColour(KxOpKernel* kernel, KxOaInstanceLink* leaf,
                                                double colour[3]) {
    const KxOpShadFragTempValues* record = RecordOf(kernel, leaf);
    if (!record || !record->HasColour()) return false;
    for (int i = 0; i < 3; ++i) colour[i] = double(record->colour[i]);
    return true;
}

// The target is written only when a temporary transparency exists, and must then be a valid
// pointer.
bool KxOpShadFragMaterialElement::GetTempTransparency(KxOpKernel* kernel, KxOaInstanceLink* leaf,
                                                      double* transparency) {
    const KxOpShadFragTempValues* record = RecordOf(kernel, leaf);
    if (!record || !record->HasTransparency()) return false;
    *transparency = double(record->transparency);
    return true;
}

bool KxOpShadFragMaterialElement::GetTempPolygonMode(KxOpKernel* kernel, KxOaInstanceLink* leaf,
                                                     int32_t* mode) {
    const KxOpShadFragTempValues* record = RecordOf(kernel, leaf);
    if (!record || !record->HasPolygonMode()) return false;
    *mode = record->polygonMode;
    return true;
}
