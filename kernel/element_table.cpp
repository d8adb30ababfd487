// The operations on a document's element table: slots by class index, each owning its element,
// and the merge of two tables that open, append, merge and reset use.
#include <new>

#include "kernel/auto_lock.h"
#include "kernel/element.h"
#include "kernel/state_watcher.h"
#include "runtime/string.h"

namespace {

// What the first loop of Merge notes for a slot, so that its second loop knows which finish call
// is due. Slots that were empty, taken, exchanged or replaced are not written and count as kNone,
// which relies on Resize leaving new entries zero.
enum MergeOutcome : int32_t { kNone = 0, kMerged = 1, kAppended = 2 };

// Only lengthens, and the new slots must read as null. Shortening goes through
// KxOpElementTable::Resize, which deletes the elements being cut off first.
void Grow(KxOpElementVector* table, int32_t count) {
    if (table->GetLength() < count) table->Resize(count);
}

// An empty slot or an element without a class answers 0, so it adds no bits when SwapFlagged ORs
// both sides.
int32_t FlagsOf(KxOpElement* element) {
    const KxOpElementClass* record = element ? element->GetElementClass() : nullptr;
    return record ? record->flags : 0;
}

// The copy comes from the factory of the class at the index, not from the source's own CreateNew,
// so the source has to be an element of that class for CopyFrom to fit. Null means either no
// source or a factory that made nothing.
KxOpElement* CopyOf(const KxOpElement* source, int32_t index) {
    if (!source) return nullptr;
    KxOpElement* copy = KxOpElementClass::CreateElement(index);
    if (copy) copy->CopyFrom(*source);
    return copy;
}

}  // namespace

// Null stands both for an index outside the table and for an empty slot. The element still belongs
// to the table.
KxOpElement* KxOpElementTable::Get(const KxOpElementVector* table, int32_t index) {
    if (index < 0 || index >= table->GetLength()) return nullptr;
    return (*table)[index];
}

// The table grows before the factory is asked, so a failed creation still leaves it longer: index
// 7 on a table of two slots gives eight slots and a null result.
KxOpElement* KxOpElementTable::GetOrCreate(KxOpElementVector* table, int32_t index) {
    if (index < 0) return nullptr;
    if (index >= table->GetLength()) table->Resize(index + 1);
    // The reference is bound after the resize, since growing may move the slots.
    KxOpElement*& slot = (*table)[index];
    if (!slot) slot = KxOpElementClass::CreateElement(index);
    return slot;
}

// The slot is emptied but the length stays, because the position of an element is its class index.
// Deleting an empty slot does nothing.
void KxOpElementTable::Delete(KxOpElementVector* table, int32_t index) {
    if (index < 0 || index >= table->GetLength()) return;
    delete (*table)[index];
    (*table)[index] = nullptr;
}

void KxOpElementTable::DeleteAll(KxOpElementVector* table) {
    for (int32_t i = 0; i < table->GetLength(); ++i) Delete(table, i);
}

// The old element has to go first, or GetOrCreate would simply return it. Pointers to the old
// element are dead afterwards.
KxOpElement* KxOpElementTable::Recreate(KxOpElementVector* table, int32_t index) {
    if (index < 0) return nullptr;
    Delete(table, index);
    return GetOrCreate(table, index);
}

// Swapping with an empty local vector gives up the slots as well; they go when the local is
// destroyed. The elements are deleted before that, while the table still lists them.
void KxOpElementTable::Free(KxOpElementVector* table) {
    DeleteAll(table);
    KxOpElementVector empty;
    table->Swap(empty);
}

// Elements past the new end are deleted before the cut: going from five slots to two deletes 2, 3
// and 4. When growing, the loop does not run, and a negative count empties the table.
void KxOpElementTable::Resize(KxOpElementVector* table, int32_t count) {
    if (count < 0) count = 0;
    for (int32_t i = count; i < table->GetLength(); ++i) Delete(table, i);
    table->Resize(count);
}

// If the other table has no element there, the slot ends up empty, so this can remove as well as
// replace. The copy is made before the old element is deleted, so the same table may be passed
// twice.
void KxOpElementTable::CopyOne(KxOpElementVector* table, const KxOpElementVector* other, int32_t index) {
    if (index < 0) return;
    Grow(table, index + 1);
    KxOpElement* copy = CopyOf(Get(other, index), index);
    delete (*table)[index];
    (*table)[index] = copy;
}

// Copying a table onto itself would replace each element by its own copy and break pointers to it,
// hence the early return. Resize drops whatever lies past the other table's length.
void KxOpElementTable::CopyAll(KxOpElementVector* table, const KxOpElementVector* other) {
    if (table == other) return;
    Resize(table, other->GetLength());
    for (int32_t i = 0; i < other->GetLength(); ++i) CopyOne(table, other, i);
}

// Modes are 0 take, 1 merge, 3 replace and 4 append. Nothing is deleted here: elements change
// places between the tables, and the caller still owns what the source holds afterwards. Slots
// that are empty in the source leave the target's element alone.
void KxOpElementTable::Merge(KxOpElementVector* target, KxOpElementVector* source, int32_t mode, void* data) {
    const int32_t count = source->GetLength();
    Grow(target, count);
    KxUIntVector outcomes;
    outcomes.Resize(count);
    KxOpElementTableContext context;
    context.data = data;
    // The context names the source table, so a broadcast sent with it while preparing reaches the
    // other source elements. One context serves the whole loop, with its class fields rewritten
    // for each element.
    context.table = source;
    for (int32_t i = 0; i < count; ++i) {
        KxOpElement* q = (*source)[i];
        if (!q) continue;
        KxOpElementClass* record = q->GetElementClass();
        context.className = record ? record->name : nullptr;
        context.classIndex = i;
        KxOpElement* r = (*target)[i];
        int32_t m = mode;
        if (!r) {
            // Classes with this flag get an empty target element, and the requested mode then runs
            // against it. For the others there is nothing to merge into, so the source element is
            // taken whatever the mode.
            if (record && (record->flags & KxOpElementClass::eMergeCreates)) {
                r = q->CreateNew();
                (*target)[i] = r;
            } else {
                m = 0;
            }
        }
        // A factory that made nothing leaves only the take.
        if (!r) m = 0;
        switch (m) {
            // The two pointers are exchanged, so each element stays in exactly one table; r may be
            // null here.
            case 0:
                (*target)[i] = q;
                (*source)[i] = r;
                break;
            case 1:
                q->PrepareMerge(r, &context);
                outcomes[i] = kMerged;
                break;
            case 3:
                // With the flag the target object survives and takes over the contents, so
                // pointers to it stay good. Without it the elements are exchanged as in mode 0.
                if (record && (record->flags & KxOpElementClass::eMergeReplaces)) {
                    r->ReplaceFrom(q, data);
                    r->modified = q->modified;
                } else {
                    (*target)[i] = q;
                    (*source)[i] = r;
                }
                break;
            case 4:
                // ORed, so appending an unmodified element does not hide earlier changes in the
                // target.
                r->modified = r->modified || q->modified;
                q->PrepareAppend(r, &context);
                outcomes[i] = kAppended;
                break;
            // Any other mode, such as 2, leaves both elements where they are.
            default:
                break;
        }
    }
    // Finishing waits until every slot has been prepared or moved, so a finish call already finds
    // the other classes' elements in their final tables.
    for (int32_t i = 0; i < count; ++i) {
        if (outcomes[i] == kMerged) {
            (*target)[i]->FinishMerge((*source)[i], data, 0);
        } else if (outcomes[i] == kAppended) {
            (*target)[i]->FinishAppend((*source)[i], data, 3);
        }
    }
}

// Merges from a temporary copy, so the source keeps its elements. Whatever Merge pushes out of the
// target lands in the copies and is deleted with them: in mode 0 the replaced target elements are
// gone on return.
void KxOpElementTable::MergeCopy(KxOpElementVector* target, const KxOpElementVector* source, int32_t mode,
                                 void* data) {
    KxOpElementVector copies;
    CopyAll(&copies, source);
    Merge(target, &copies, mode, data);
    Free(&copies);
}

void KxOpElementTable::SwapOne(KxOpElementVector* a, KxOpElementVector* b, int32_t index) {
    if (index < 0) return;
    Grow(a, index + 1);
    Grow(b, index + 1);
    KxOpElement* held = (*a)[index];
    (*a)[index] = (*b)[index];
    (*b)[index] = held;
}

// Either side's flag is enough, so an element facing an empty slot moves across too. Both tables
// end at the longer length, even if nothing is swapped.
void KxOpElementTable::SwapFlagged(KxOpElementVector* a, KxOpElementVector* b) {
    const int32_t count = a->GetLength() > b->GetLength() ? a->GetLength() : b->GetLength();
    Grow(a, count);
    Grow(b, count);
    for (int32_t i = 0; i < count; ++i) {
        if ((FlagsOf((*a)[i]) | FlagsOf((*b)[i])) & KxOpElementClass::ePerFile) SwapOne(a, b, i);
    }
}

// Goes by the class of the element found, not by the slot's index, and the lowest slot wins. A
// null name matches nothing.
KxOpElement* KxOpElementTable::FindByName(const KxOpElementVector* table, const char* name) {
    for (int32_t i = 0; i < table->GetLength(); ++i) {
        KxOpElement* element = (*table)[i];
        const KxOpElementClass* record = element ? element->GetElementClass() : nullptr;
        if (record && record->name && name && KxUStrCompare(record->name, name) == 0) return element;
    }
    return nullptr;
}

void KxOpElementTable::BeginWriteAll(const KxOpElementVector* table, KxOpElementWriteContext& context) {
    for (int32_t i = 0; i < table->GetLength(); ++i)
        if (KxOpElement* element = (*table)[i]) element->BeginWrite(context);
}

void KxOpElementTable::EndWriteAll(const KxOpElementVector* table, KxOpElementWriteContext& context) {
    for (int32_t i = 0; i < table->GetLength(); ++i)
        if (KxOpElement* element = (*table)[i]) element->EndWrite(context);
}

void KxOpElementTable::AfterSaveAll(const KxOpElementVector* table) {
    for (int32_t i = 0; i < table->GetLength(); ++i)
        if (KxOpElement* element = (*table)[i]) element->AfterSave();
}

// Stops at the first refusal, so elements in later slots get no EndRead call. A table without
// elements succeeds.
bool KxOpElementTable::EndReadAll(const KxOpElementVector* table, KxOpElementReadContext& context) {
    for (int32_t i = 0; i < table->GetLength(); ++i) {
        KxOpElement* element = (*table)[i];
        if (element && !element->EndRead(context)) return false;
    }
    return true;
}

void KxOpElementTable::ApplyModelActionAll(const KxOpElementVector* table, KxOpModelAction& action) {
    for (int32_t i = 0; i < table->GetLength(); ++i)
        if (KxOpElement* element = (*table)[i]) element->ApplyModelAction(action);
}

// The slot at the context's class index is skipped; className plays no part in the choice. A
// context without a table sends nothing.
void KxOpElementTable::NotifyItemRenamed(KxOpElementTableContext* context, const KxOpElementItemPath& item,
                                         const char16_t* newName) {
    const KxOpElementVector* table = context->table;
    if (!table) return;
    for (int32_t i = 0; i < table->GetLength(); ++i) {
        KxOpElement* element = (*table)[i];
        if (element && i != context->classIndex) element->OnItemRenamed(item, newName);
    }
}

void KxOpElementTable::NotifyItemIdChanged(KxOpElementTableContext* context, const KxUGuid& oldId,
                                           const KxUGuid& newId) {
    const KxOpElementVector* table = context->table;
    if (!table) return;
    for (int32_t i = 0; i < table->GetLength(); ++i) {
        KxOpElement* element = (*table)[i];
        if (element && i != context->classIndex) element->OnItemIdChanged(oldId, newId);
    }
}

// The lock is taken only to be released: it ends when the local goes out of scope, after the
// result has been read from it.
bool KxOpTouchElementClass(KxOpState* document, int32_t classIndex) {
    KxOpElementClass* record = KxOpElementClass::Get(classIndex);
    if (!document || !record) return false;
    const KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, document, 0, nullptr);
    return lock.GetRegistration() != nullptr;
}

// Refuses while the watcher already holds a lock registration, since ending this watch would
// interfere with the one in progress. Otherwise the watch is opened and closed at once.
bool KxOpWatcherTouchElementClass(KxOpStateWatcher* watcher, int32_t classIndex) {
    KxOpElementClass* record = KxOpElementClass::Get(classIndex);
    if (!watcher || !record || watcher->GetLockRegistration()) return false;
    if (!watcher->BeginWatch(eKindElementClass, 0, record)) return false;
    watcher->EndWatch(1, 0);
    return true;
}
