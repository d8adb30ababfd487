// Node overrides: the override words and the effective bits they give, the element's stream forms
// by version, the snapshot copy of saved views, batched hiding and the watcher that pushes the
// effective bits into the core shapes.
#include "kernel/node_overrides_element.h"

#include <vector>

#include "formats/scenes/scene.h"
#include "kernel/auto_lock.h"
#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "kernel/model_action.h"
#include "runtime/component.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "scene/path_dict.h"
#include "scene/path_fit.h"
#include "selection/selection.h"
#include "storage/object_stream.h"

namespace {

KxUComponent g_node_overrides_component;
KxOpElementClass* g_node_overrides_class;

// Applied to both stored bytes, the overridden bits and their values.
constexpr uint32_t kStoredByteMask = 0xEF;  // bit 0x10 never travels
// Clears bit 0x04 as well as 0x10: a word 0x17 is written as 0x03 with this mask and as 0x07 with
// the next.
constexpr uint32_t kCopyWriteMaskBefore78 = 0xFFFFFFEB;
constexpr uint32_t kCopyWriteMask = 0xFFFFFFEF;
constexpr uint32_t kCopyReadMaskBefore78 = 0xFFFFFFFB;

// The dictionary's value pointer is the override word itself and points at nothing. Word 0 is the
// null pointer, the same answer as a missing key, so an entry that overrides nothing is removed
// and not stored.
uint32_t WordOf(const void* value) {
    return uint32_t(reinterpret_cast<uintptr_t>(value));
}

void* ValueOf(uint32_t word) {
    return reinterpret_cast<void*>(uintptr_t(word));
}

// Values are the override words themselves: nothing to free, copy or filter.
class NodeOverridesProtocol : public KxOaPathVoidPtrDictOwner {
public:
    void Release(void*) override {}
    // The overridden bits go first and their values second: word 0x0203 is written as 0x03, then
    // 0x02.
    void WriteValue(KxUWriteStream* stream, void* value) override {
        const uint32_t word = WordOf(value);
        stream->WriteUInt8(uint8_t(word & kStoredByteMask));
        stream->WriteUInt8(uint8_t((word >> 8) & kStoredByteMask));
    }
    void* ReadValue(KxUReadStream* stream) override {
        // Read into separate locals because C++ does not fix the order of two calls inside one
        // expression, and swapped bytes would exchange bits and values.
        const uint32_t overridden = stream->ReadUInt8();
        const uint32_t values = stream->ReadUInt8();
        return ValueOf(values << 8 | overridden);
    }
    bool IsFiltering(void*, void*, void*) override { return false; }
    bool Accept(void*, void*) override { return true; }
    void* Clone(void* value) override { return value; }
};

// Has no state, so one object can serve all elements; being static, it outlives those that are
// created and deleted at run time.
NodeOverridesProtocol g_protocol;

KxOpElement* CreateNodeOverridesElement() {
    return new KxOpNodeOverridesElement;
}

// An entry keeps the mask of overridden bits in bits 0 to 7 and the values they take in bits 8 to
// 15.
uint32_t Overridden(uint32_t entry) {
    return entry & 0xFF;
}

uint32_t Values(uint32_t entry) {
    return (entry >> 8) & 0xFF;
}

// The byte with the entry's overridden bits (those of 0x17) taking their values.
uint32_t Apply(uint32_t byte, uint32_t entry) {
    // For byte 0x01 and entry 0x0203, g is 0x03, so both low bits come from the entry and the
    // result is 0x02. Bits outside g pass through from the byte.
    const uint32_t g = Overridden(entry) & KxOpNodeOverridesElement::eOverridableBits;
    return (Values(entry) & g) | (byte & ~g);
}

// Without stream settings the current file version is assumed.
int32_t VersionOf(const KxUStreamSettings* settings) {
    return settings ? settings->schemaVersion : KxOpElementClass::eCurrentFileVersion;
}

KxOaInstanceLink* FirstLinkOf(const KxOaNode* node) {
    return node ? node->GetFirstLink() : nullptr;
}

// Shape display flags in the order of the override bits, with the change code of each.
struct ShapeFlag {
    uint32_t flag;
    uint32_t change;
};
constexpr ShapeFlag kShapeFlags[] = {
    {KxOcBaseTraversable::eHidden, 8},
    {KxOcBaseTraversable::eDrawFirst, 16},
    {KxOcBaseTraversable::eIgnoreClip, 64},
    {KxOcBaseTraversable::eUnpickable, 128},
};

// Brings a geometry link's shapes in line with its effective bits.
void ApplyToShapes(KxOaGeometryLink* link, uint32_t effective) {
    const uint32_t wanted = KxOaCoreShapeDisplayFlags(effective);
    for (int32_t i = 0; i < link->shapes.GetLength(); ++i) {
        KxOaCoreShape* shape = link->shapes.GetAt(i);
        // XOR leaves the display flags that differ. A shape that already agrees is not marked
        // dirty, so repeating a refresh costs no rebuild.
        const uint32_t changed = (shape->flags ^ wanted) & KxOaCoreShape::kDisplayFlags;
        if (!changed) continue;
        for (const ShapeFlag& bit : kShapeFlags) {
            if (!(changed & bit.flag)) continue;
            shape->SetFlag(bit.flag, (wanted & bit.flag) != 0);
            shape->MarkDirty(bit.change);
        }
    }
}

// Pre-order from start, the effective bits of each link carried down from its parent's, so that
// no link is walked up again: each link costs its own bits and one look-up.
void RefreshDown(const KxOpNodeOverridesElement* element, KxOaInstanceLink* start, uint32_t inherited) {
    // Used when the document has no element: the look-ups then find nothing and the nodes' own
    // bits decide.
    const KxOaPathVoidPtrDict empty(nullptr);
    const KxOpPathDictLinkTable overrides(element ? element->GetDict() : empty);
    // Holds the inherited bits of the levels above the current link: pushed on the way down,
    // popped on the way up. An explicit stack keeps deep models off the call stack.
    std::vector<uint32_t> above;
    KxOaInstanceLink* link = start;
    uint32_t parentBits = inherited;
    for (;;) {
        const uint32_t own = KxOpNodeOverridesElement::OwnBits(link);
        const uint32_t entry = WordOf(overrides.Find(link));
        // The parent's bits are ORed in last, so an override can switch off a link's own bit but
        // not an inherited one: with parent bits 0x01 and an own result of 0, the link still gets
        // 0x01.
        const uint32_t bits =
            parentBits | ((entry ? Apply(own, entry) : own) & KxOpNodeOverridesElement::eOverridableBits);
        if (KxOaGeometryLink* geometry = KxOaLinkAsGeometry(link)) ApplyToShapes(geometry, bits);
        if (link->firstChild) {
            above.push_back(parentBits);
            parentBits = bits;
            link = link->firstChild;
            continue;
        }
        // Climbs to the nearest level with a sibling left, restoring the bits that level
        // inherited. It stops at start, so the siblings of start are not touched.
        while (link != start && !link->nextSibling) {
            link = link->parent;
            parentBits = above.back();
            above.pop_back();
        }
        // Reached after the whole subtree, or at once when start has no children.
        if (link == start) return;
        link = link->nextSibling;
    }
}

}  // namespace

// Counted through the component: the first call does the work, and the base classes are set up
// before the class is registered.
void KxOpNodeOverridesElement::Init() {
    if (!KxUComponent::Init(&g_node_overrides_component, "KxOpNodeOverridesElement")) return;
    KxOpElement::Init();
    KxOpPathDictElement::Init();
    KxOpSelection::Init();
    // The registered name differs from the C++ class name, so look-ups by name have to use this
    // one.
    g_node_overrides_class = KxOpElementClass::Register("KxOpShadOverridesElement", u"", eClassFlags,
                                                        CreateNodeOverridesElement, 0, 3);
}

void KxOpNodeOverridesElement::Term() {
    if (!KxUComponent::Term(&g_node_overrides_component)) return;
    // Unregistered before the bases are taken down, the reverse of Init.
    KxOpElementClass::Unregister(g_node_overrides_class);
    g_node_overrides_class = nullptr;
    KxOpSelection::Term();
    KxOpPathDictElement::Term();
    KxOpElement::Term();
}

// Returns the count of open Init calls, not just 0 or 1.
int32_t KxOpNodeOverridesElement::IsInitialised() {
    return g_node_overrides_component.initCount;
}

KxOpElementClass* KxOpNodeOverridesElement::GetClass() {
    return g_node_overrides_class;
}

// Null for no document, for a class not registered, or when the document has no such element;
// callers treat the last case as no overrides.
KxOpNodeOverridesElement* KxOpNodeOverridesElement::Find(KxOpState* document) {
    if (!document || !g_node_overrides_class) return nullptr;
    return dynamic_cast<KxOpNodeOverridesElement*>(document->GetElement(g_node_overrides_class->index));
}

KxOpNodeOverridesElement::KxOpNodeOverridesElement() : KxOpPathDictElement(&g_protocol) {}

// From eDeltaFormVersion on, the base class writes the overrides. Older streams get a single zero
// word when flags are set, and otherwise a snapshot of the bits each occurrence ends up with.
void KxOpNodeOverridesElement::Write(KxOpElementWriteContext& context, int32_t flags) {
    KxUWriteStream* stream = context.GetStream();
    if (stream->schemaVersion >= eDeltaFormVersion) {
        KxOpDeltaElement::Write(context, flags);
    } else if (flags) {
        stream->WriteKind12Word(0);
    } else {
        KxOpNodeOverridesElementCopy copy(GetClass());
        SaveToCopy(copy, context.sceneRoot);
        copy.Write(context);
    }
}

void KxOpNodeOverridesElement::Read(KxOpElementReadContext& context, int32_t flags) {
    KxUReadStream* stream = context.GetStream();
    if (stream->schemaVersion >= eDeltaFormVersion) {
        KxOpDeltaElement::Read(context, flags);
    } else if (flags) {
        // The value is not needed, but the word must be consumed to stay in step with Write.
        stream->ReadKind12Word();
    } else {
        KxOpNodeOverridesElementCopy copy(GetClass());
        copy.Read(context);
        // The snapshot lists resulting bits, so it is turned back into overrides against the nodes
        // as they are now.
        ApplyCopy(copy, context.document ? context.document->GetCurrentSceneRoot() : context.sceneRoot, 0);
    }
}

// Reduces the entries just read to what still differs from the nodes' own bits.
bool KxOpNodeOverridesElement::EndRead(KxOpElementReadContext&) {
    // Results are gathered first and stored after the walk, because storing can remove keys from
    // the dictionary being iterated.
    KxUPtrVector<KxOaInstanceLink> links;
    KxUIntVector entries;
    for (KxUDictIter* it = KxUDictIter::BeginMem(m_dict.GetLinkValues()); it; KxUDictIter::NextMem(it)) {
        auto* link = reinterpret_cast<KxOaInstanceLink*>(it->Key());
        // With entry 0x0103 and own bits 0x03, bit 0x01 already agrees and bit 0x02 differs, so
        // the entry becomes 0x0002: bit 0x02 forced off. When nothing differs the result is 0 and
        // StoreOverride removes the key.
        const uint32_t entry = WordOf(it->Value());
        // Only the four overridable bits count: a stored word may name others, which override nothing.
        const uint32_t differing = Overridden(entry) & (Values(entry) ^ OwnBits(link)) & eOverridableBits;
        links.PushBack(link);
        entries.PushBack(int32_t(differing ? (Values(entry) & differing) << 8 | differing : 0));
    }
    for (int32_t i = 0; i < links.GetLength(); ++i) StoreOverride(links[i], uint32_t(entries[i]));
    return true;
}

void KxOpNodeOverridesElement::ApplyModelAction(KxOpModelAction& action) {
    // True when paths are being collected for a stream that will receive the snapshot form. That
    // form also names occurrences whose bits come from the node alone and have no entry in the
    // dictionary, so the base's collecting would miss their paths.
    const bool copyForm = action.kind == KxOpModelAction::eCollect && action.context && !action.object &&
                          VersionOf(action.context->GetStreamSettings()) < eDeltaFormVersion;
    if (!copyForm) {
        KxOpDeltaElement::ApplyModelAction(action);
        return;
    }
    // Builds the same snapshot that Write will build, from the same root, so the links collected
    // are those later written.
    KxOpNodeOverridesElementCopy copy(GetClass());
    SaveToCopy(copy, action.context->sceneRoot);
    copy.ApplyModelAction(action);
}

KxOpElementCopy* KxOpNodeOverridesElement::CreateCopy() {
    return new KxOpNodeOverridesElementCopy(GetClass());
}

// Records the result for each occurrence below the root, own bits and override combined, without
// the bits inherited from ancestors. Occurrences with no bits are left out, which ApplyCopy reads
// as all off.
int32_t KxOpNodeOverridesElement::SaveToCopy(KxOpElementCopy& copy, KxOaNode* sceneRoot) {
    // Has to come before the cast below, which does not check the type.
    if (copy.elementClass != GetClass()) return 0;
    auto& target = static_cast<KxOpNodeOverridesElementCopy&>(copy);
    target.links.Resize(0);
    target.bits.Resize(0);
    for (KxOaLinkIterator it(FirstLinkOf(sceneRoot)); it.current; it.Next()) {
        const uint32_t bits = OwnEffectiveBits(this, it.current);
        if (bits) target.Add(it.current, bits);
    }
    return 1;
}

// Replaces all overrides so that the occurrences below the root show the snapshot's bits. Returns
// 0 and changes nothing for a copy of another class.
int32_t KxOpNodeOverridesElement::ApplyCopy(KxOpElementCopy& copy, KxOaNode* sceneRoot, int32_t) {
    if (copy.elementClass != GetClass()) return 0;
    const auto& source = static_cast<const KxOpNodeOverridesElementCopy&>(copy);
    m_dict.ReleaseAll(true);
    // First every own bit is overridden to off, since a link the snapshot omits must end with
    // none: own bits 0x01 give entry 0x0001.
    for (KxOaLinkIterator it(FirstLinkOf(sceneRoot)); it.current; it.Next()) {
        const uint32_t own = OwnBits(it.current) & eOverridableBits;
        if (own) StoreOverride(it.current, own);
    }
    // Then the snapshot's bits are forced on over that. If the same link is listed with 0x02, its
    // entry grows from 0x0001 to 0x0203, which gives 0x02. In the other order the first loop would
    // overwrite these entries.
    for (int32_t i = 0; i < source.GetCount(); ++i) {
        const uint32_t bits = uint32_t(source.bits[i]) & eOverridableBits;
        if (bits) SetOverride(source.links[i], bits, bits, bits);
    }
    return 1;
}

// Works out a new entry without storing it. mask names the bits to change, bits those of them that
// stay overridden, and values what they take; the entry's other bits are kept. Entry 0x0203 with
// mask 0x01 and bits 0 becomes 0x0202. A mask without overridable bits returns the entry
// unchanged.
uint32_t KxOpNodeOverridesElement::NextOverride(uint32_t entry, uint32_t mask, uint32_t bits,
                                                uint32_t values) {
    const uint32_t d = mask & eOverridableBits;
    if (!d) return entry;
    uint32_t g = mask & bits & eOverridableBits;
    uint32_t h = values & g;
    if (entry) {
        // Nothing stays overridden, so the answer is 0; going on could carry over stray value bits
        // and keep an entry that overrides nothing.
        if (!(Overridden(entry) & ~d) && !g) return 0;
        g |= Overridden(entry) & ~d;
        h |= Values(entry) & ~d;
    } else if (!g) {
        return 0;
    }
    return h << 8 | g;
}

// Returns the node's whole extra byte, which may hold bits that cannot be overridden, so callers
// mask where that matters. A null link or node gives 0.
uint32_t KxOpNodeOverridesElement::OwnBits(const KxOaInstanceLink* link) {
    return link && link->node ? link->node->GetExtraByte() : 0;
}

// Own bits with the override applied, ancestors ignored. A null element means that there are no
// overrides.
uint32_t KxOpNodeOverridesElement::OwnEffectiveBits(const KxOpNodeOverridesElement* element,
                                                    const KxOaInstanceLink* link) {
    const uint32_t own = OwnBits(link);
    const uint32_t entry = element ? element->GetOverride(link) : 0;
    return entry ? Apply(own, entry) : own;
}

uint32_t KxOpNodeOverridesElement::EffectiveBits(const KxOpNodeOverridesElement* element,
                                                 const KxOaInstanceLink* link) {
    uint32_t bits = 0;
    // Bits are only added on the way up, so the walk can end early once all the overridable ones
    // are set.
    for (; link && bits != eOverridableBits; link = link->parent)
        bits |= OwnEffectiveBits(element, link) & eOverridableBits;
    return bits;
}

uint32_t KxOpNodeOverridesElement::GetOverride(const KxOaInstanceLink* link) const {
    // Skips the search for the common empty dictionary; 0 stands for no override.
    if (!link || m_dict.GetLinkValues().Count() == 0) return 0;
    return WordOf(m_dict.FindLink(link));
}

// The one place that turns entry 0 into a removal, keeping the rule that a stored word is never 0.
void KxOpNodeOverridesElement::StoreOverride(KxOaInstanceLink* link, uint32_t entry) {
    if (entry) {
        m_dict.Set(link, ValueOf(entry));
    } else {
        m_dict.RemoveLink(link);
    }
}

void KxOpNodeOverridesElement::SetOverride(KxOaInstanceLink* link, uint32_t mask, uint32_t bits,
                                           uint32_t values) {
    if (!link) return;
    const uint32_t entry = GetOverride(link);
    const uint32_t next = NextOverride(entry, mask, bits, values);
    // An unchanged entry is not written again.
    if (next != entry) StoreOverride(link, next);
}

void KxOpNodeOverridesElement::SetFlag(KxOaInstanceLink* link, uint32_t bits, bool on) {
    // When the node itself already has the wanted state, the override is dropped instead of
    // stored. With own bits 0x01, switching 0x01 off stores 0x0001, and switching it on again
    // removes the entry.
    const bool ownOn = (OwnBits(link) & bits) == bits;
    SetOverride(link, bits, on == ownOn ? 0 : bits, on ? bits : 0);
}

// Computes the same entry as SetFlag, but hands the change to the base class's SetValue or
// RemoveValue with the document instead of editing the element directly.
void KxOpNodeOverridesElement::SetFlagUndoable(KxOpKernel* document, KxOaInstanceLink* link, uint32_t bits,
                                               bool on) {
    if (!document || !link || !g_node_overrides_class) return;
    const KxOpNodeOverridesElement* element = Find(document);
    const uint32_t entry = element ? element->GetOverride(link) : 0;
    const bool ownOn = (OwnBits(link) & bits) == bits;
    const uint32_t next = NextOverride(entry, bits, on == ownOn ? 0 : bits, on ? bits : 0);
    // Returns before the document is touched, so a call that changes nothing records no change.
    if (next == entry) return;
    const int32_t index = g_node_overrides_class->index;
    if (next) {
        SetValue(document, index, link, ValueOf(next));
    } else {
        RemoveValue(document, index, link);
    }
}

// Switches the given bits off throughout the scene, whether they came from an override or from a
// node. Returns false when the lock or the editable element cannot be had.
bool KxOpNodeOverridesElement::ClearFlags(KxOpKernel* document, uint32_t bits) {
    if (!document || !g_node_overrides_class) return false;
    // Held until the function returns, as the edits below work under its registration.
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(g_node_overrides_class, document, 0, nullptr);
    if (!lock.GetRegistration()) return false;
    auto* element = dynamic_cast<KxOpNodeOverridesElement*>(
        document->GetElementForEdit(g_node_overrides_class->index, lock.GetRegistration()));
    if (!element) return false;
    // The keys are copied out first, because clearing an override may remove its key from the
    // dictionary under the iterator.
    KxUPtrVector<KxOaInstanceLink> links;
    for (KxUDictIter* it = KxUDictIter::BeginMem(element->m_dict.GetLinkValues()); it;
         KxUDictIter::NextMem(it))
        links.PushBack(reinterpret_cast<KxOaInstanceLink*>(it->Key()));
    // With bits 0 the named overrides are dropped and those for other bits stay.
    for (int32_t i = 0; i < links.GetLength(); ++i) element->SetOverride(links[i], bits, 0, 0);
    // Nodes that carry a bit themselves need an override that forces it off: own 0x01 becomes
    // entry 0x0001, whose result is 0.
    for (KxOaLinkIterator it(FirstLinkOf(document->GetCurrentSceneRoot())); it.current; it.Next()) {
        const uint32_t own = OwnBits(it.current) & bits & eOverridableBits;
        if (own) element->SetOverride(it.current, own, own, 0);
    }
    return true;
}

// True when at least one of the bits is on for this link itself; a bit inherited from an ancestor
// does not count, and bits of 0 give false.
bool KxOpNodeOverridesElement::HasFlags(KxOpState* document, const KxOaInstanceLink* link, uint32_t bits) {
    return bits && (OwnEffectiveBits(Find(document), link) & bits) != 0;
}

// Selects the topmost hidden occurrences: what lies below one is hidden with it and is not added
// again.
void KxOpNodeOverridesElement::SelectHidden(const KxOpNodeOverridesElement* element, KxOaNode* sceneOwner,
                                            KxOpSelection* selection) {
    selection->Clear();
    KxOaInstanceLink* root = FirstLinkOf(sceneOwner);
    if (!root) return;
    // Something above the root hides the whole scene, so the root alone stands for it. Without a
    // parent the bits are 0 and the walk goes on.
    if (EffectiveBits(element, root->parent) & eHidden) {
        selection->AddPath(root, true);
        return;
    }
    // The loop header has no step, since the body picks between skipping a subtree and going into
    // it.
    for (KxOaLinkIterator it(root); it.current;) {
        if (OwnEffectiveBits(element, it.current) & eHidden) {
            selection->AddPath(it.current, true);
            it.SkipChildren();
        } else {
            it.Next();
        }
    }
}

// Adds the overrides stored with each model's scene to one element, in model order; a later entry
// for the same link replaces an earlier one. The class must be registered, which both callers
// check first.
void KxOpNodeOverridesElement::CombineModelOverrides(KxOpKernel* document, KxOpNodeOverridesElement* into) {
    const int32_t index = g_node_overrides_class->index;
    for (int32_t i = 0; i < document->GetModelCount(); ++i) {
        KxOpScene* scene = document->GetModelSource(i);
        const auto* own = scene ? dynamic_cast<const KxOpNodeOverridesElement*>(
                                      KxOpElementTable::Get(scene->GetElements(), index))
                                : nullptr;
        if (!own || own->m_dict.GetLinkValues().Count() == 0) continue;
        // Only keys that are occurrences of the model now are looked up: none is followed.
        for (KxOaLinkIterator it(FirstLinkOf(document->GetModelRoot(i))); it.current; it.Next()) {
            const uint32_t entry = own->GetOverride(it.current);
            if (entry) into->StoreOverride(it.current, entry);
        }
    }
}

bool KxOpNodeOverridesElement::MergeModelNodeOverrides(KxOpKernel* document) {
    if (!document || !g_node_overrides_class) return false;
    KxOpNodeOverridesElement combined;
    // Gathered before the lock is taken, into an element on the stack.
    CombineModelOverrides(document, &combined);
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(g_node_overrides_class, document, 0, nullptr);
    auto* element = dynamic_cast<KxOpNodeOverridesElement*>(
        document->GetElementForEdit(g_node_overrides_class->index, lock.GetRegistration()));
    if (!lock.GetRegistration() || !element) return false;
    // Swapping replaces the document's overrides as a whole; the old entries leave with the local
    // element.
    element->m_dict.Swap(combined.m_dict);
    return true;
}

void KxOpNodeOverridesElement::CollectModelNodeOverrides(KxOpKernel* document, KxOpElementVector* out) {
    // Emptied before the checks, so an early return leaves the caller with an empty vector and not
    // with old elements.
    KxOpElementTable::DeleteAll(out);
    if (!document || !g_node_overrides_class) return;
    auto* element = static_cast<KxOpNodeOverridesElement*>(
        KxOpElementTable::GetOrCreate(out, g_node_overrides_class->index));
    if (element) CombineModelOverrides(document, element);
}

// links and bits run in parallel: index i in both describes one occurrence, so they must grow and
// shrink together.
void KxOpNodeOverridesElementCopy::Add(KxOaInstanceLink* link, uint32_t value) {
    links.PushBack(link);
    bits.PushBack(int32_t(value));
}

// Writes pairs of a word and a link reference, ended by a zero word. Before eReferenceFormVersion
// a path table comes first and the references point into it.
void KxOpNodeOverridesElementCopy::Write(KxOpElementWriteContext& context) {
    KxUWriteStream* stream = context.GetStream();
    const uint32_t mask = stream->schemaVersion < eFourthBitVersion ? kCopyWriteMaskBefore78 : kCopyWriteMask;
    if (stream->schemaVersion >= eReferenceFormVersion) {
        for (int32_t i = 0; i < GetCount(); ++i) {
            const uint32_t word = uint32_t(bits[i]) & mask;
            // A word that is 0 after masking must be skipped, as the reader would take it for the
            // end of the list.
            if (!word) continue;
            stream->WriteKind12Word(word);
            context.WriteNodeRef(links[i]);
        }
        stream->WriteKind12Word(0);
        return;
    }
    // The table has to be complete before the first reference, hence two passes. Both use the same
    // mask test, so each link referred to below has been added here.
    KxOaPathDict paths;
    paths.SetRootNode(context.sceneRoot);
    for (int32_t i = 0; i < GetCount(); ++i)
        if (uint32_t(bits[i]) & mask) paths.AddLink(links[i]);
    paths.WriteIndexed(stream, KxOaPathFlagMaskForStream(stream));
    for (int32_t i = 0; i < GetCount(); ++i) {
        const uint32_t word = uint32_t(bits[i]) & mask;
        if (!word) continue;
        stream->WriteKind12Word(word);
        paths.WriteLinkRef(stream, links[i]);
    }
    stream->WriteKind12Word(0);
}

void KxOpNodeOverridesElementCopy::Read(KxOpElementReadContext& context) {
    KxUReadStream* stream = context.GetStream();
    // What the copy held before is discarded, even if reading then fails.
    links.Resize(0);
    bits.Resize(0);
    const uint32_t mask = stream->schemaVersion < eFourthBitVersion ? kCopyReadMaskBefore78 : 0xFFFFFFFFu;
    const bool references = stream->schemaVersion >= eReferenceFormVersion;
    KxOaPathDict paths;
    if (!references)
        paths.ReadIndexed(context.document ? context.document->GetCurrentSceneRoot() : context.sceneRoot,
                          stream, 0);
    for (;;) {
        const uint32_t word = stream->ReadKind12Word();
        if (stream->error || word == 0) return;
        int32_t state = kKxOaPathStateNotFound;
        // The reference is read before the entry is judged, so a word or link that is dropped
        // still has its bytes consumed.
        KxOaInstanceLink* link = references ? context.ReadNodeRef() : paths.ReadLinkRef(stream, &state);
        if (stream->error) return;
        // A link that no longer resolves, or a word left with no bits by the mask, is passed over
        // without ending the read.
        if (link && (word & mask)) Add(link, word & mask);
    }
}

// Counts a flat 8 per entry: 3 entries give 24.
uint32_t KxOpNodeOverridesElementCopy::GetSize() {
    return uint32_t(GetCount()) * 8;
}

// Collecting reports all links, filtering drops the rejected ones, and other kinds leave the copy
// as it is.
void KxOpNodeOverridesElementCopy::ApplyModelAction(KxOpModelAction& action) {
    if (action.kind == KxOpModelAction::eCollect) {
        for (int32_t i = 0; i < GetCount(); ++i) action.AddLink(links[i]);
        return;
    }
    if (action.kind != KxOpModelAction::eFilter) return;
    // Kept entries close up in order: one pass, however many go.
    int32_t kept = 0;
    // kept never runs ahead of i, so moving an entry down cannot overwrite one not yet examined.
    for (int32_t i = 0; i < GetCount(); ++i) {
        if (!action.Accept(links[i])) continue;
        links[kept] = links[i];
        bits[kept] = bits[i];
        ++kept;
    }
    links.Resize(kept);
    bits.Resize(kept);
}

// Works from the stored bits alone, without walking the scene, so a hidden link below another
// hidden one is added as well.
bool KxOpNodeOverridesElementCopy::SelectHidden(KxOpSelection* selection) const {
    if (elementClass != KxOpNodeOverridesElement::GetClass()) return false;
    selection->Clear();
    for (int32_t i = 0; i < GetCount(); ++i)
        if (uint32_t(bits[i]) & KxOpNodeOverridesElement::eHidden) selection->AddPath(links[i], true);
    return true;
}

KxOpNodeOverridesHelper::KxOpNodeOverridesHelper(KxOpKernel* document) : m_document(document) {}

KxOpNodeOverridesHelper::~KxOpNodeOverridesHelper() = default;

// The first call takes the lock and the editable element; later calls reuse both, so hiding many
// links locks once.
bool KxOpNodeOverridesHelper::SetHidden(KxOaInstanceLink* link, bool hidden) {
    KxOpElementClass* record = KxOpNodeOverridesElement::GetClass();
    if (!m_element) {
        // A lock without an element means that an earlier attempt failed; it is not tried again
        // with this helper.
        if (m_lock || !record || !m_document) return false;
        m_lock.reset(new KxOpAutoLock(KxOpAutoLock::LockElementClass(record, m_document, 0, nullptr)));
        if (!m_lock->GetRegistration()) return false;
        m_element = dynamic_cast<KxOpNodeOverridesElement*>(
            m_document->GetElementForEdit(record->index, m_lock->GetRegistration()));
        if (!m_element) return false;
    }
    m_element->SetFlag(link, KxOpNodeOverridesElement::eHidden, hidden);
    return true;
}

KxOpNodeOverridesElementStateWatcher::KxOpNodeOverridesElementStateWatcher(KxOpKernel* document)
    : KxOpStateWatcher(document, eRefreshAllFlag), m_document(document) {
    // A watcher created before Init gets no class watch and hears of override changes through the
    // refresh flag alone.
    if (KxOpNodeOverridesElement::GetClass()) AddElementClassWatch(KxOpNodeOverridesElement::GetClass());
}

void KxOpNodeOverridesElementStateWatcher::Notify(uint32_t flags, int32_t) {
    if (flags & eRefreshAllFlag) RefreshAll();
}

void KxOpNodeOverridesElementStateWatcher::NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags,
                                                              int32_t channel) {
    // A notice for the whole class names no link, so all shapes are brought up to date.
    if (elementClass && elementClass == KxOpNodeOverridesElement::GetClass()) {
        RefreshAll();
        return;
    }
    KxOpStateWatcher::NotifyElementClass(elementClass, flags, channel);
}

void KxOpNodeOverridesElementStateWatcher::NotifyElement(KxOpElementClass* elementClass, KxOpDelta* delta,
                                                         uint32_t flags, int32_t channel) {
    if (!elementClass || elementClass != KxOpNodeOverridesElement::GetClass()) {
        KxOpStateWatcher::NotifyElement(elementClass, delta, flags, channel);
        return;
    }
    auto* change = dynamic_cast<KxOpPathDictElementDelta*>(delta);
    // A delta of another type does not say which link changed.
    if (!change) {
        RefreshAll();
        return;
    }
    KxOaInstanceLink* link = change->GetLink();
    if (!link) return;
    const KxOpNodeOverridesElement* element = KxOpNodeOverridesElement::Find(m_document);
    const void* stored = element ? element->GetDict().FindLink(link) : nullptr;
    // Values are the words themselves, so comparing pointers compares overrides. When the delta's
    // value matches what is stored now, nothing is refreshed.
    if (change->value != stored) Refresh(link);
}

void KxOpNodeOverridesElementStateWatcher::RefreshAll() {
    KxOaNode* root = m_document->GetCurrentSceneRoot();
    // Falls back to the document's scene when there is no current root; with no occurrence either,
    // nothing happens.
    if (!root) root = m_document->GetScene();
    KxOaInstanceLink* link = FirstLinkOf(root);
    if (link) Refresh(link);
}

void KxOpNodeOverridesElementStateWatcher::Refresh(KxOaInstanceLink* link) {
    const KxOpNodeOverridesElement* element = KxOpNodeOverridesElement::Find(m_document);
    // The walk goes downward only, so what the ancestors contribute is worked out once here.
    // Everything below the link is redone because its bits are inherited.
    RefreshDown(element, link, KxOpNodeOverridesElement::EffectiveBits(element, link->parent));
}
