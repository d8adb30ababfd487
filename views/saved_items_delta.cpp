// Saved-item tree changes as undo records: what each holds, its binary form and its rename report.
#include "views/saved_items_delta.h"

#include "kernel/element_context.h"
#include "kernel/element_item_path.h"
#include "kernel/kernel.h"
#include "runtime/string.h"
#include "storage/object_stream.h"
#include "views/group_item.h"
#include "views/saved_items_element.h"

namespace {

// Positions read from outside bytes: room for this many first, more only as they arrive.
constexpr int32_t kReservedPositions = 64;

void WritePath(KxUWriteStream* stream, const KxUIntVector& path) {
    stream->WriteInt32Value(path.GetLength());
    for (int32_t i = 0; i < path.GetLength(); ++i) stream->WriteInt32Value(path.GetAt(i));
}

// Old positions are dropped first. After a failure the path holds only what arrived, so callers
// test the error before using it.
void ReadPath(KxUReadStream* stream, KxUIntVector* path) {
    path->Resize(0);
    const int32_t count = stream->ReadCount();
    path->Reserve(count < kReservedPositions ? count : kReservedPositions);
    // Testing the error at each step ends a false count with the data: a count of 1000000 with
    // three positions present reserves 64 and stores 3.
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        const int32_t position = stream->ReadInt32();
        if (stream->error) break;
        path->PushBack(position);
    }
    // Running out of positions means a bad record, not a short stream.
    if (stream->error) stream->error = 16;
}

// Null without a document, and also when the element at that index is of another class.
KxOpSavedItemsElement* ElementOf(KxOpKernel* document, int32_t classIndex) {
    return document ? dynamic_cast<KxOpSavedItemsElement*>(document->GetElement(classIndex)) : nullptr;
}

}  // namespace

KxOpSavedItemsDelta::~KxOpSavedItemsDelta() {
    if (OwnsItem()) delete item;
}

void KxOpSavedItemsDelta::SetItem(int32_t newAction, KxOpSavedItem* newItem) {
    // OwnsItem speaks for the old item, so it is asked before action and item change. The pointer
    // test lets the same item take a new action without being deleted.
    if (OwnsItem() && item != newItem) delete item;
    action = newAction;
    item = newItem;
}

KxOpSavedItem* KxOpSavedItemsDelta::TakeItem() {
    // The caller owns the item from here; the destructor then finds null, which delete ignores.
    KxOpSavedItem* taken = item;
    item = nullptr;
    return taken;
}

void KxOpSavedItemsDelta::ApplyModelAction(KxOpModelAction& modelAction) {
    if (OwnsItem() && item) item->OnModelAction(modelAction);
}

void KxOpSavedItemsDelta::OnLock(KxOpKernel* document, KxOpElementTableContext* context) {
    if (!item || !context) return;
    if (action != eReplace && !(action == eModify && (parts & KxOpSavedItem::ePartName))) return;
    KxOpSavedItemsElement* element = ElementOf(document, classIndex);
    // The item in the tree already has the new name, while the record's item holds the old one.
    KxOpSavedItem* current = element ? element->GetRoot()->GetItemAtPath(path) : nullptr;
    if (!current) return;
    // GetName gives null for an empty name, so both become real strings for the comparison and for
    // Append.
    const char16_t* oldName = item->GetName() ? item->GetName() : u"";
    const char16_t* newName = current->GetName() ? current->GetName() : u"";
    if (KxUWcsCompare(oldName, newName) == 0) return;
    KxOpElementItemPath oldPath;
    oldPath.kind.Assign(context->className);
    // Rebuilds the path as it was before the rename: parent path, line feed, old name. With groups
    // "top" and "sub" and old name "a" that is top, sub and a on three lines. An empty parent path
    // gets no line feed, which would otherwise stand for an empty first name.
    KxOpSavedItem::GetPathText(current->GetParent(), &oldPath.path);
    if (oldPath.path.GetLength() > 0) oldPath.path.AppendChar(u'\n');
    oldPath.path.Append(oldName);
    KxOpElementTable::NotifyItemRenamed(context, oldPath, newName);
}

void KxOpSavedItemsDelta::Write(KxOpElementWriteContext& context) {
    KxUWriteStream* stream = context.GetStream();
    stream->WriteKind11Word(uint32_t(action));
    WritePath(stream, path);
    switch (action) {
        case eInsert:
        case eReplace:
            KxOpSavedItem::WriteItem(*stream, item);
            break;
        case eMove: {
            // The moved item is in the tree, so the record stores its present position instead of
            // its content. Read looks that position up again and needs a tree of the same shape.
            KxUIntVector current;
            KxOpSavedItem::GetIndexPath(item, &current);
            WritePath(stream, current);
            break;
        }
        case eModify:
            stream->WriteKind11Word(uint32_t(parts));
            KxOpSavedItem::WriteItem(*stream, item);
            break;
        case eError:
            stream->WriteKind11Word(uint32_t(errorCode));
            break;
        default:
            break;
    }
}

void KxOpSavedItemsDelta::Read(KxOpElementReadContext& context) {
    KxUReadStream* stream = context.GetStream();
    // Lets go of the former item and sets the action to 0, so an early return leaves a record
    // without an item.
    SetItem(0, nullptr);
    const int32_t readAction = int32_t(stream->ReadKind11Word());
    if (stream->error || readAction < eInsert || readAction > eError) return;
    ReadPath(stream, &path);
    if (stream->error) return;
    switch (readAction) {
        case eInsert:
        case eReplace:
            SetItem(readAction, KxOpSavedItem::ReadItem(*stream, &context));
            break;
        case eMove: {
            KxUIntVector current;
            ReadPath(stream, &current);
            if (stream->error) return;
            KxOpSavedItemsElement* element = ElementOf(context.document, classIndex);
            KxOpSavedItem* moved = element ? element->GetRoot()->GetItemAtPath(current) : nullptr;
            // An empty path is the root, which has no group to be moved from; a null result means
            // that the record does not fit this tree.
            if (!moved || current.IsEmpty()) {
                stream->SetError(16);
                return;
            }
            SetItem(eMove, moved);
            break;
        }
        case eModify:
            parts = int32_t(stream->ReadKind11Word());
            if (!stream->error) SetItem(eModify, KxOpSavedItem::ReadItem(*stream, &context));
            break;
        case eRemove:
            action = eRemove;
            break;
        default:
            errorCode = int32_t(stream->ReadKind11Word());
            action = eError;
            break;
    }
    // A record whose action owns an item is useless without one, so a null that came back without
    // an error becomes error 16.
    if (!stream->error && action != eError && OwnsItem() && !item) stream->SetError(16);
}
