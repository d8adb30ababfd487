/*
 * Saves and loads a document's selection sets in the form that the stream's schema version calls
 * for. From eZoneSetVersion on, the base element's item form is used unchanged; below it, the
 * root's zone sets are swapped for explicit copies while writing. Collecting paths for such an
 * older stream evaluates the zone sets beforehand, because the later write may have no document
 * and then falls back on the cached results. Below eItemFormVersion a flat list of sets is written
 * and read, preceded by a path dictionary below ePathDictVersion.
 */
#include "selection/selection_sets_element.h"

#include <memory>

#include "kernel/element_context.h"
#include "kernel/element_item_path.h"
#include "kernel/kernel.h"
#include "kernel/model_action.h"
#include "kernel/state.h"
#include "scene/path_dict.h"
#include "scene/path_fit.h"
#include "selection/selection_set.h"
#include "storage/object_stream.h"
#include "views/group_item.h"

namespace {

// Null for a child that is no selection set, such as a folder, so a caller tests the result or
// asks IsZoneSet first.
KxOpSelectionSet* SetAt(const KxOpGroupItem* root, int32_t index) {
    return dynamic_cast<KxOpSelectionSet*>(root->GetChild(index));
}

// A folder fails the cast and so counts as no zone set.
bool IsZoneSet(const KxOpSavedItem* item) {
    const auto* set = dynamic_cast<const KxOpSelectionSet*>(item);
    return set && set->GetSource().IsZone();
}

// The explicit set that stands for a zone set in an old stream: the same item with the zone
// set's current objects (evaluated through the document when the context has one, else its
// cached result, else none) and no references.
std::unique_ptr<KxOpSelectionSet> ExplicitCopy(KxOpSelectionSet& set, KxOpState* document) {
    auto copy = std::make_unique<KxOpSelectionSet>(set);
    KxOpSelectionSetSource& source = copy->GetSource();
    // Emptied first, so that a zone set with neither a document nor a cached result is written
    // empty instead of with the selection it was copied with.
    source.selection.Clear();
    if (document)
        source.selection.Assign(set.GetSelection(document));
    else if (set.GetSource().evaluated)
        source.selection.Assign(set.GetSource().selection);
    source.specification.Clear();
    source.zones.Clear();
    source.evaluated = 0;
    return copy;
}

// A document takes precedence; the context's own scene root serves only reads without one.
KxOaNode* SetsReadRoot(const KxOpElementReadContext& context) {
    return context.document ? context.document->GetCurrentSceneRoot() : context.sceneRoot;
}

}  // namespace

void KxOpSelectionSetsElement::Init() {
    KxOpSavedItemsElement::Init();
    KxOpRecordedElement::Init();
    KxOpSelectionSet::Init();
}

// Runs in the reverse order of Init, so that the set class goes before the element classes that
// were set up ahead of it.
void KxOpSelectionSetsElement::Term() {
    KxOpSelectionSet::Term();
    KxOpRecordedElement::Term();
    KxOpSavedItemsElement::Term();
}

// Also null while the class has no record, or when the element at the record's index is of another
// type.
KxOpSelectionSetsElement* KxOpSelectionSetsElement::Find(KxOpState* document) {
    const KxOpElementClass* record = GetClass();
    return record && document ? dynamic_cast<KxOpSelectionSetsElement*>(document->GetElement(record->index))
                              : nullptr;
}

// The new path starts as a copy of the old one; if Rename fails, no set is told.
void KxOpSelectionSetsElement::OnItemRenamed(const KxOpElementItemPath& item, const char16_t* newName) {
    KxOpElementItemPath renamed(item);
    if (KxOpElementItemPath::Rename(&renamed, item, newName)) GetRoot()->OnItemPathRenamed(item, renamed);
}

// The returned selections are dropped: the calls are made for the result each set keeps in its
// source, which FilterByAction and ExplicitCopy use later.
void KxOpSelectionSetsElement::EvaluateZoneSets(KxOpState* document) {
    const KxOpGroupItem* root = GetRoot();
    for (int32_t i = 0; i < root->GetChildCount(); ++i)
        if (IsZoneSet(root->GetChild(i))) SetAt(root, i)->GetSelection(document);
}

void KxOpSelectionSetsElement::ApplyModelActionToState(KxOpModelAction& action) {
    const KxUStreamSettings* settings = action.context ? action.context->GetStreamSettings() : nullptr;
    if (action.kind == KxOpModelAction::eCollect && settings && settings->schemaVersion < eZoneSetVersion) {
        if (action.context->document) EvaluateZoneSets(action.context->document);
        const KxOpGroupItem* root = GetRoot();
        // Runs after the evaluation, so the action filters the fresh results. Without a document
        // it gets whatever each source holds already.
        for (int32_t i = 0; i < root->GetChildCount(); ++i)
            if (IsZoneSet(root->GetChild(i))) SetAt(root, i)->GetSource().selection.FilterByAction(action);
    }
    KxOpSavedItemsElement::ApplyModelActionToState(action);
}

void KxOpSelectionSetsElement::WriteState(KxOpElementWriteContext& context, int32_t flags) {
    KxUWriteStream* stream = context.GetStream();
    const int32_t version = stream->schemaVersion;
    if (version < eItemFormVersion) {
        WriteOldSets(context);
        return;
    }
    if (version >= eZoneSetVersion) {
        KxOpSavedItemsElement::WriteState(context, flags);
        return;
    }
    // Versions 82 to 444 get the child count, then the items in tree order. At version 100, a root
    // holding a folder and a zone set writes 2, the folder, then the explicit copy.
    const KxOpGroupItem* root = GetRoot();
    stream->WriteInt32Value(root->GetChildCount());
    for (int32_t i = 0; i < root->GetChildCount(); ++i) {
        KxOpSavedItem* child = root->GetChild(i);
        // The temporary copy lives until WriteItem returns, so nothing may keep a pointer to it.
        if (IsZoneSet(child))
            KxOpSavedItem::WriteItem(*stream, ExplicitCopy(*SetAt(root, i), context.document).get());
        else
            KxOpSavedItem::WriteItem(*stream, child);
    }
}

void KxOpSelectionSetsElement::WriteOldSets(KxOpElementWriteContext& context) {
    KxUWriteStream* stream = context.GetStream();
    const KxOpGroupItem* root = GetRoot();
    // The sets as they are written: zone sets replaced by their explicit copies.
    std::vector<std::unique_ptr<KxOpSelectionSet>> copies;
    KxUPtrVector<KxOpSelectionSet> sets;
    for (int32_t i = 0; i < root->GetChildCount(); ++i) {
        KxOpSelectionSet* set = SetAt(root, i);
        // Skipped children are why the count written below comes from sets and not from the root.
        if (!set) continue;
        if (set->GetSource().IsZone()) {
            copies.push_back(ExplicitCopy(*set, context.document));
            // The pointer stays valid when copies grows, since only the owning pointers move and
            // not the sets; copies must outlive every use of sets.
            set = copies.back().get();
        }
        sets.PushBack(set);
    }
    if (stream->schemaVersion >= ePathDictVersion) {
        stream->WriteInt32Value(sets.GetLength());
        for (int32_t i = 0; i < sets.GetLength(); ++i) sets.GetAt(i)->WriteBinary(*stream);
        return;
    }
    // Two passes are needed: every set first enters its paths, the finished table is written, and
    // only then do the sets follow, written against that table.
    KxOaPathDict paths;
    paths.SetRootNode(context.sceneRoot);
    for (int32_t i = 0; i < sets.GetLength(); ++i)
        sets.GetAt(i)->InsertIntoPathDict(&paths, *stream, context.document);
    // File sets take the path flags that suit the stream; other purposes write child indices
    // alone.
    const uint32_t mask = context.purpose == KxOpElementRWContext::ePurposeFileSet
                              ? KxOaPathFlagMaskForStream(stream)
                              : kKxOaPathChildIndex;
    paths.WriteIndexed(stream, mask);
    stream->WriteInt32Value(sets.GetLength());
    for (int32_t i = 0; i < sets.GetLength(); ++i) sets.GetAt(i)->WriteOld(*stream, &paths, context.document);
}

void KxOpSelectionSetsElement::ReadState(KxOpElementReadContext& context, int32_t flags) {
    if (context.GetStream()->schemaVersion >= eItemFormVersion) {
        KxOpSavedItemsElement::ReadState(context, flags);
        return;
    }
    // The old form adds sets one by one, so the former items must go first or they would mix with
    // those read.
    KxOpSavedItemsElement::Clear(this);
    ReadOldSets(context);
}

void KxOpSelectionSetsElement::ReadOldSets(KxOpElementReadContext& context) {
    KxUReadStream* stream = context.GetStream();
    const bool withDict = stream->schemaVersion < ePathDictVersion;
    KxOaPathDict paths;
    KxOaNode* root = SetsReadRoot(context);
    // Same order as WriteOldSets: the dictionary precedes the count, and a failed dictionary ends
    // the read before any set is created.
    if (withDict) {
        paths.ReadIndexed(root, stream, 0);
        if (stream->error) return;
    }
    const int32_t count = stream->ReadCount();
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        auto set = std::make_unique<KxOpSelectionSet>();
        if (withDict)
            set->ReadOld(*stream, root, &paths);
        else
            set->ReadBinary(*stream, &context);
        // A set that was only partly read is dropped here, before it can enter the tree.
        if (stream->error) break;
        // Until the item is accepted, the unique_ptr owns the set and deletes it on refusal; after
        // eDone the tree owns it, hence the release.
        if (AddItem(this, set.get()) != eDone) {
            stream->SetError(16);
            break;
        }
        set.release();
    }
}
