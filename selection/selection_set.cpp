// Selection sets: the source's kinds, evaluation on demand, the stream and archive forms of every
// version, and the unhide command.
#include "selection/selection_set.h"

#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "kernel/model_action.h"
#include "kernel/node_overrides_element.h"
#include "kernel/progress.h"
#include "kernel/state.h"
#include "runtime/component.h"
#include "scene/instance_link.h"
#include "scene/path_index_table.h"
#include "storage/object_stream.h"
#include "storage/xml_stream.h"
#include "views/group_item.h"

namespace {

// Counts the Init calls. Init and Term below do their work only when this component lets them
// pass, and return early otherwise.
KxUComponent g_selection_set_component;

// Null and empty text count as equal, so a set that never had a text matches one whose text is
// empty.
bool SameText(const char16_t* a, const char16_t* b) {
    return KxUWcsEqual(a ? a : u"", b ? b : u"");
}

// Compares position by position, so the same comments in another order differ. The count check
// keeps the index within the second list.
bool SameComments(const KxOpCommentList& a, const KxOpCommentList& b) {
    if (a.GetCount() != b.GetCount()) return false;
    for (int32_t i = 0; i < a.GetCount(); ++i)
        if (!a.GetAt(i)->Equals(*b.GetAt(i))) return false;
    return true;
}

// Streams without a path table can carry only empty selections: every link is unknown to it.
const KxOaPathIndexTable& SetTableOf(const KxOpElementRWContext* context, const KxOaPathIndexTable& empty) {
    // May return a reference to the caller's own empty table, so that object has to live as long
    // as the result is used; both callers keep it on their stack for the whole call.
    return context && context->pathTable ? *context->pathTable : empty;
}

// Tests the link's own hidden state, whereas IsLinkHidden also answers true for a hidden ancestor.
// The two are needed together: one finds what blocks the view, the other finds which link to
// change.
bool IsOwnHidden(KxOpState* kernel, const KxOaInstanceLink* link) {
    const KxOpNodeOverridesElement* element = KxOpNodeOverridesElement::Find(kernel);
    return (KxOpNodeOverridesElement::OwnEffectiveBits(element, link) & KxOpNodeOverridesElement::eHidden) !=
           0;
}

// Every hidden link strictly below the link becomes visible, depth first in child order.
void ShowBelow(KxOpKernel* kernel, KxOpNodeOverridesHelper& helper, KxOaInstanceLink* link) {
    KxOaLinkIterator walk(link);
    // The first Next steps off the start link, which is left to ShowUpwards.
    for (walk.Next(); walk.current; walk.Next())
        if (IsOwnHidden(kernel, walk.current)) helper.SetHidden(walk.current, false);
}

// The link shows; every hidden link above it shows too, and the siblings along the way hide.
void ShowUpwards(KxOpKernel* kernel, KxOpNodeOverridesHelper& helper, KxOaInstanceLink* link) {
    // A link that already shows needs nothing, and returning here also keeps its siblings from
    // being hidden.
    if (!KxOpSelectionSet::IsLinkHidden(kernel, link)) return;
    if (IsOwnHidden(kernel, link)) helper.SetHidden(link, false);
    // The child trails one level behind current and marks the branch that must stay visible. For a
    // hidden group G with children X and Y, showing X clears G and hides Y. The climb stops at the
    // first ancestor that is not hidden, so G's own siblings stay as they are when G's parent
    // shows.
    KxOaInstanceLink* child = link;
    for (KxOaInstanceLink* current = link->parent; current && KxOpSelectionSet::IsLinkHidden(kernel, current);
         child = current, current = current->parent) {
        if (IsOwnHidden(kernel, current)) helper.SetHidden(current, false);
        for (KxOaInstanceLink* other = current->firstChild; other; other = other->nextSibling)
            if (other != child && !IsOwnHidden(kernel, other)) helper.SetHidden(other, true);
    }
}

}  // namespace

// The evaluated mark travels with the selection, so the copy of an evaluated search does not
// search again.
KxOpSelectionSetSource::KxOpSelectionSetSource(const KxOpSelectionSetSource& other)
    : selection(other.selection),
      specification(other.specification),
      zones(other.zones),
      evaluated(other.evaluated) {}

// Replaces all four fields together: the kind follows from the specification and zones, and
// evaluated says whether the selection is their result.
void KxOpSelectionSetSource::Assign(const KxOpSelectionSetSource& other) {
    if (this == &other) return;
    selection.Assign(other.selection);
    specification.Assign(other.specification);
    zones = other.zones;
    evaluated = other.evaluated;
}

// Cached results of computed sources are not compared, so an evaluated search equals an
// unevaluated one with the same specification. A search against a zone set is decided by the
// specifications, since the zone side has no conditions.
bool KxOpSelectionSetSource::IsEqual(const KxOpSelectionSetSource& other) const {
    if (IsComputed() != other.IsComputed()) return false;
    if (IsSearch() || other.IsSearch()) return specification == other.specification;
    if (IsZone()) return zones.Equals(other.zones);
    return selection.IsEqual(other.selection);
}

// For computed sources the cached result is not written, which is why Read resets evaluated to 0
// for them.
void KxOpSelectionSetSource::Write(KxUWriteStream& stream, const KxOaPathIndexTable& table) const {
    if (IsSearch()) {
        stream.WriteKind11Word(eWordSearch);
        specification.WriteBinary(stream, table);
    } else if (IsZone()) {
        stream.WriteKind11Word(eWordZone);
        zones.Write(stream);
    } else {
        stream.WriteKind11Word(eWordExplicit);
        selection.WriteIndexed(stream, table);
    }
}

// Each branch clears the fields of the other kinds, because the kind is derived from content: one
// leftover condition would turn an explicit or zone set into a search.
void KxOpSelectionSetSource::Read(KxUReadStream& stream, const KxOaPathIndexTable& table) {
    const uint32_t word = stream.ReadKind11Word();
    // A word from a failed read must not pick a branch; the source keeps its content.
    if (stream.error) return;
    switch (word) {
        case eWordExplicit:
            selection.ReadIndexed(stream, table);
            specification.Clear();
            zones.Clear();
            break;
        case eWordSearch:
            zones.Clear();
            specification.Clear();
            specification.ReadBinary(stream, table);
            selection.Clear();
            evaluated = 0;
            break;
        case eWordZone:
            specification.Clear();
            zones.Read(stream);
            selection.Clear();
            evaluated = 0;
            break;
        default:
            stream.SetError(16);
            break;
    }
}

// The components the prototype is built on come up first. Ownership of the prototype passes on
// only when registration succeeds, so a refused one is deleted here.
void KxOpSelectionSet::Init() {
    if (!KxUComponent::Init(&g_selection_set_component, "KxOpSelectionSet")) return;
    KxOpSelection::Init();
    KxOpSavedItem::Init();
    auto* prototype = new KxOpSelectionSet;
    if (!RegisterPrototype(prototype, u"selectionset")) delete prototype;
}

// Undoes Init in reverse order. The prototype is found by its type, so no pointer to it has to be
// kept.
void KxOpSelectionSet::Term() {
    if (!KxUComponent::Term(&g_selection_set_component)) return;
    UnregisterPrototype(eTypeSelectionSet);
    KxOpSavedItem::Term();
    KxOpSelection::Term();
}

int32_t KxOpSelectionSet::IsInitialised() {
    return g_selection_set_component.initCount;
}

KxOpSelectionSet::KxOpSelectionSet() : KxOpSavedItem(eTypeSelectionSet) {}

KxOpSelectionSet::KxOpSelectionSet(const KxOpSelectionSet& other)
    : KxOpSavedItem(other), m_source(other.m_source), m_value(other.m_value) {
    m_text.Assign(other.m_text.GetData());
}

// Evaluated stays 0, so the first GetSelection runs the search. A specification without conditions
// makes an explicit, empty set instead.
KxOpSelectionSet::KxOpSelectionSet(const KxOpFindSpec& specification) : KxOpSavedItem(eTypeSelectionSet) {
    m_source.specification.Assign(specification);
}

KxOpSelectionSet::KxOpSelectionSet(const KxOpSelection& selection) : KxOpSavedItem(eTypeSelectionSet) {
    m_source.selection.Assign(selection);
}

KxOpSelectionSet::KxOpSelectionSet(const KxOpZoneSpec& zones) : KxOpSavedItem(eTypeSelectionSet) {
    m_source.zones = zones;
}

KxOpSelectionSet::~KxOpSelectionSet() = default;

int32_t KxOpSelectionSet::GetKind() const {
    if (m_source.IsSearch()) return eKindSearch;
    return m_source.IsZone() ? eKindZone : eKindExplicit;
}

// Compares content only: names, comments and GUIDs, as well as the index and the listener, play no
// part. An item of another type gives false.
bool KxOpSelectionSet::Reconcile(KxOpSavedItem& other, const KxOpSavedItemIndex&, KxOpMergeListener*) {
    const auto* set = dynamic_cast<const KxOpSelectionSet*>(&other);
    return set && m_source.IsEqual(set->m_source) && SameText(GetText(), set->GetText()) &&
           m_value == set->m_value;
}

// Only zone references are rewritten here. The evaluated mark stays, so a rename does not cause a
// new evaluation.
void KxOpSelectionSet::OnItemPathRenamed(const KxOpElementItemPath& oldPath,
                                         const KxOpElementItemPath& newPath) {
    if (m_source.IsZone()) m_source.zones.OnKeyChange(oldPath, newPath);
}

// From version 82 the base class writes its own part first. Below that, comments and name are
// written here, with the name last. ReadBinary has to follow the same order field by field.
void KxOpSelectionSet::WriteBinary(KxUWriteStream& stream) const {
    const KxOaPathIndexTable empty;
    const KxOaPathIndexTable& table = SetTableOf(KxOpElementWriteContext::Of(&stream), empty);
    if (stream.schemaVersion >= eItemFormVersion) {
        KxOpSavedItem::WriteBinary(stream);
        m_source.Write(stream, table);
        stream.WriteWideString(m_text.GetData());
        stream.WriteUInt64(m_value);
        return;
    }
    m_source.Write(stream, table);
    stream.WriteWideString(m_text.GetData());
    GetComments().Write(stream);
    stream.WriteUInt64(m_value);
    stream.WriteWideString(GetName());
}

void KxOpSelectionSet::ReadBinary(KxUReadStream& stream, void* context) {
    const KxOaPathIndexTable empty;
    const KxOaPathIndexTable& table = SetTableOf(KxOpElementReadContext::Of(&stream), empty);
    if (stream.schemaVersion >= eItemFormVersion) {
        KxOpSavedItem::ReadBinary(stream, context);
        if (stream.error) return;
        m_source.Read(stream, table);
        if (stream.error) return;
        stream.ReadWideString(m_text);
        m_value = stream.ReadUInt64();
        return;
    }
    m_source.Read(stream, table);
    if (stream.error) return;
    stream.ReadWideString(m_text);
    GetComments().Clear();
    GetComments().Read(stream);
    m_value = stream.ReadUInt64();
    // The name is set only if everything before it was read without error, so a stream that breaks
    // off keeps the earlier name.
    KxUString name;
    stream.ReadWideString(name);
    if (!stream.error) SetName(name.GetData());
}

// Below version 5 the value is cut to its low 32 bits: 0x1234567890 is written as 0x34567890.
void KxOpSelectionSet::WriteOld(KxUWriteStream& stream, const KxOaPathDict* dict, KxOpState* kernel) {
    const int32_t version = stream.schemaVersion;
    stream.WriteWideString(m_text.GetData());
    GetComments().Write(stream);
    if (version < eKindWordVersion)
        stream.WriteInt32Value(int32_t(m_value));
    else
        stream.WriteUInt64(m_value);
    stream.WriteWideString(GetName());
    if (version < eKindWordVersion) {
        // This form has no place for a search, so the search runs now and its objects are written.
        // Without a kernel, or after a cancel, evaluated is still 0 and an empty selection is
        // written, not a partial one.
        if (m_source.IsComputed() && kernel) GetSelection(kernel);
        const KxOpSelection empty;
        const bool known = !m_source.IsComputed() || m_source.evaluated;
        (known ? m_source.selection : empty).Write(stream, true, dict);
    } else if (m_source.IsComputed()) {
        stream.WriteKind11Word(KxOpSelectionSetSource::eWordSearch);
        m_source.specification.WriteLegacy(stream, dict);
    } else {
        stream.WriteKind11Word(KxOpSelectionSetSource::eWordExplicit);
        m_source.selection.Write(stream, true, dict);
    }
}

void KxOpSelectionSet::ReadOld(KxUReadStream& stream, KxOaNode* root, const KxOaPathDict* dict) {
    const int32_t version = stream.schemaVersion;
    stream.ReadWideString(m_text);
    GetComments().Clear();
    GetComments().Read(stream);
    // The step through uint32_t prevents sign extension: a stored -1 becomes 0xFFFFFFFF, not 64
    // set bits.
    m_value = version < eKindWordVersion ? uint64_t(uint32_t(stream.ReadInt32())) : stream.ReadUInt64();
    KxUString name;
    stream.ReadWideString(name);
    if (stream.error) return;
    SetName(name.GetData());
    // Sets from these versions always come back explicit, whatever kind they were when written.
    if (version < eKindWordVersion) {
        m_source.selection.Read(stream, root, dict);
        m_source.specification.Clear();
        m_source.zones.Clear();
        return;
    }
    m_source.zones.Clear();
    const uint32_t word = stream.ReadKind11Word();
    if (stream.error) return;
    if (word == KxOpSelectionSetSource::eWordExplicit) {
        m_source.selection.Read(stream, root, dict);
        m_source.specification.Clear();
    } else if (word == KxOpSelectionSetSource::eWordSearch) {
        m_source.specification.Clear();
        m_source.specification.ReadLegacy(stream, root, dict);
        m_source.selection.Clear();
        m_source.evaluated = 0;
    } else {
        // The zone word ends here too: this form knows only explicit and search sets.
        stream.SetError(16);
    }
}

// An explicit set filters its stored links and is done. For a search the action also goes to the
// locator, whose scope may hold links. The cached result of a search or zone set is dropped by a
// filter action, so it cannot keep links the action removes, and the next GetSelection evaluates
// again.
void KxOpSelectionSet::OnModelAction(KxOpModelAction& action) {
    if (m_source.IsSearch()) {
        m_source.specification.GetLocator().OnModelAction(action);
    } else if (!m_source.IsZone()) {
        m_source.selection.FilterByAction(action);
        return;
    }
    if (action.kind == KxOpModelAction::eFilter) {
        m_source.selection.Clear();
        m_source.evaluated = 0;
    }
}

// Only the specification is archived from the source, which fits IsPersistent: it accepts searches
// alone, and only in the eFindAll mode.
void KxOpSelectionSet::SerialiseContent(KxUXMLStream& archive) {
    m_source.specification.Serialise(&archive);
    KxOpSavedItem::SerialiseContent(archive);
}

bool KxOpSelectionSet::IsPersistent() const {
    return m_source.IsSearch() && m_source.specification.GetMode() == eFindAll;
}

bool KxOpSelectionSet::GetLocation(KxOpState* kernel, KxLVec3f* out) {
    KxLBox3f box;
    if (!GetBox(kernel, &box)) return false;
    KxLBox3fCentre(&box, out);
    return true;
}

// Goes through GetSelection, so the first call on a computed set can run a whole search. An empty
// selection still returns true.
bool KxOpSelectionSet::GetBox(KxOpState* kernel, KxLBox3f* out) {
    if (!kernel) return false;
    GetSelection(kernel).ComputeBoundingBox(out, 0);
    return true;
}

// The old result stays in the selection, but evaluated 0 marks it as stale and GetSelection clears
// it before searching.
void KxOpSelectionSet::SetFindSpec(const KxOpFindSpec& specification) {
    m_source.zones.Clear();
    m_source.specification.Assign(specification);
    m_source.evaluated = 0;
}

// Nothing checks that the selection belongs to the specification; GetSelection will return it
// without searching.
void KxOpSelectionSet::SetSearchResult(const KxOpFindSpec& specification, const KxOpSelection& selection) {
    m_source.zones.Clear();
    m_source.specification.Assign(specification);
    m_source.selection.Assign(selection);
    m_source.evaluated = 1;
}

void KxOpSelectionSet::SetZoneReferences(const KxOpZoneSpec& zones) {
    // A condition left behind would keep the set a search, since conditions take precedence over
    // zones.
    m_source.specification.Clear();
    m_source.zones = zones;
    m_source.evaluated = 0;
}

void KxOpSelectionSet::SetZoneResult(const KxOpZoneSpec& zones, const KxOpSelection& selection) {
    // Has to come first, because it resets evaluated to 0.
    SetZoneReferences(zones);
    m_source.selection.Assign(selection);
    m_source.evaluated = 1;
}

const KxOpSelection& KxOpSelectionSet::GetSelection(KxOpState* kernel) {
    if (!m_source.IsComputed() || m_source.evaluated) return m_source.selection;
    m_source.selection.Clear();
    // Marked before the search runs, so a call that comes back to this set meanwhile returns the
    // selection as it stands and does not start a second search.
    m_source.evaluated = 1;
    if (!kernel) return m_source.selection;
    KxOpProgress* progress = kernel->BeginProgress(false, nullptr, nullptr);
    bool cancelled = false;
    if (m_source.IsSearch()) {
        KxOpFind find(kernel, &m_source.specification);
        cancelled = find.FindAll(&m_source.selection) == KxOpFind::eCancelled;
    } else {
        m_source.zones.SelectObjects(kernel, &m_source.selection);
    }
    // Read before EndProgress, which closes the level this object belongs to. It is also the one
    // sign of a cancel for zone sets.
    if (progress && progress->IsCancelled()) cancelled = true;
    kernel->EndProgress();
    if (cancelled) m_source.evaluated = 0;
    return m_source.selection;
}

// Takes over the GUID as well, so both sets then carry the same identity. The comments are cleared
// first because the copies are appended.
void KxOpSelectionSet::Assign(const KxOpSelectionSet& other) {
    if (this == &other) return;
    SetName(other.GetName());
    GetComments().Clear();
    GetComments().AppendCopies(other.GetComments());
    m_text.Assign(other.m_text.GetData());
    m_value = other.m_value;
    m_source.Assign(other.m_source);
    SetGuid(other.GetGuid());
}

// The GUID is left out, so two sets made separately with the same content are equal.
bool KxOpSelectionSet::IsEqual(const KxOpSelectionSet& other) const {
    return SameText(GetName(), other.GetName()) && SameComments(GetComments(), other.GetComments()) &&
           SameText(GetText(), other.GetText()) && m_value == other.m_value &&
           m_source.IsEqual(other.m_source);
}

bool KxOpSelectionSet::IsLinkHidden(KxOpState* kernel, const KxOaInstanceLink* link) {
    if (!link) return false;
    const KxOpNodeOverridesElement* element = KxOpNodeOverridesElement::Find(kernel);
    return (KxOpNodeOverridesElement::EffectiveBits(element, link) & KxOpNodeOverridesElement::eHidden) != 0;
}

void KxOpSelectionSet::Unhide(KxOpKernel* kernel, const char16_t* undoName) {
    if (!kernel) return;
    kernel->BeginEdit(undoName);
    {
        // The helper sits in its own block so that its destructor runs before EndEdit closes the
        // undo step.
        KxOpNodeOverridesHelper helper(kernel);
        const KxOpSelection& selection = GetSelection(kernel);
        for (int32_t i = 0; i < selection.GetCount(); ++i) {
            KxOaInstanceLink* link = selection.GetPath(i);
            if (!link) continue;
            ShowBelow(kernel, helper, link);
            // For X and Y under one hidden group, X's turn shows the group and hides Y. Y's turn
            // then shows Y again, and since the group is visible by now the climb ends without
            // hiding X.
            ShowUpwards(kernel, helper, link);
        }
    }
    kernel->EndEdit();
}

// Has to make the same choices as WriteOld, which writes its links through this dictionary. An
// unevaluated result adds nothing, just as WriteOld then writes an empty selection.
void KxOpSelectionSet::InsertIntoPathDict(KxOaPathDict* dict, const KxUWriteStream& stream,
                                          KxOpState* kernel) {
    if (stream.schemaVersion < eKindWordVersion) {
        if (m_source.IsComputed() && kernel) GetSelection(kernel);
        if (!m_source.IsComputed() || m_source.evaluated) m_source.selection.InsertIntoPathDict(dict);
    } else if (m_source.IsComputed()) {
        const KxOpFindLocator& locator = m_source.specification.GetLocator();
        // A scope given by paths has no links to enter.
        if (!locator.HasPaths()) locator.GetSelection().InsertIntoPathDict(dict);
    } else {
        m_source.selection.InsertIntoPathDict(dict);
    }
}

void KxOpSelectionSet::SerialiseSets(KxOpFolderItem* folder, KxUXMLStream& archive) {
    if (!folder || !archive.BeginElement(u"selectionsets", false)) return;
    folder->SerialiseContent(archive);
    archive.EndElement(u"selectionsets");
}
