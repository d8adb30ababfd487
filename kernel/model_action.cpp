// Model actions: one object carries the filter, the collection or the transform through every
// element, and its visited set keeps shared data (element records) from being handled twice.
#include "kernel/model_action.h"

#include "kernel/element_context.h"
#include "scene/path.h"
#include "scene/path_dict.h"
#include "scene/path_index_table.h"
#include "scene/stream_context.h"
#include "storage/object_stream.h"

KxOpModelAction::KxOpModelAction(int32_t kind) : kind(kind) {}

KxOpModelAction::KxOpModelAction(const KxLTransform3f& transform, int32_t value)
    : kind(eTransform), transform(transform), value(value) {}

KxOpModelAction::KxOpModelAction(KxOaPathDict* pathTable, KxOpElementRWContext* context, void* object)
    : kind(eCollect), pathTable(pathTable), context(context), object(object) {}

// A null context is allowed and leaves the action without an index table.
KxOpModelAction::KxOpModelAction(KxOpElementRWContext* context, void* object)
    : kind(eCollect), indexTable(context ? context->pathTable : nullptr), context(context), object(object) {}

KxOpModelAction::~KxOpModelAction() = default;

// Every link passes here, so FilterLinks removes nothing when this Accept is the one called.
bool KxOpModelAction::Accept(KxOaInstanceLink*) {
    return true;
}

// The two tables are tested separately, as a collecting action may have just one of them; AddPath
// and AddNode work the same way.
void KxOpModelAction::AddLink(KxOaInstanceLink* link) {
    if (!link) return;
    if (pathTable) pathTable->AddLink(link);
    if (indexTable) indexTable->RegisterLink(link);
}

void KxOpModelAction::AddPath(const KxOaPath& path) {
    if (pathTable) pathTable->AddPath(path);
    if (indexTable) indexTable->RegisterPath(path);
}

void KxOpModelAction::AddNode(KxOaNode* node) {
    if (!node) return;
    if (pathTable) pathTable->AddNode(node);
    if (indexTable) indexTable->RegisterNode(node);
}

void KxOpModelAction::FilterLinks(KxUPtrVector<KxOaInstanceLink>* links) {
    if (kind == eFilter) {
        // Walks backwards so that erasing an entry shifts only those already checked. With three
        // links, erasing index 1 moves the old index 2 down, and the loop goes on to index 0.
        for (int32_t i = links->GetLength() - 1; i >= 0; --i)
            if (!Accept((*links)[i])) links->EraseAt(i);
    } else if (kind == eCollect) {
        for (int32_t i = 0; i < links->GetLength(); ++i) AddLink((*links)[i]);
    }
}

// Does for dictionary keys what FilterLinks does for a link list: a filter validates them, a
// collector adds them to its tables, and a transform action leaves the dictionary alone.
void KxOpModelAction::FilterDictionary(KxOaPathVoidPtrDict* dict) {
    if (kind == eFilter) {
        dict->Validate(this);
    } else if (kind == eCollect) {
        if (pathTable) dict->AddKeysTo(pathTable);
        if (indexTable) {
            // Context and stream settings may each be missing; the keys are then registered with a
            // null stream context.
            const KxUStreamSettings* stream = context ? context->GetStreamSettings() : nullptr;
            dict->RegisterKeys(stream ? KxOaStreamContext::Get(*stream) : nullptr, indexTable, nullptr);
        }
    }
}

// The address is the key, so an object must stay alive while the action is in use: another one
// allocated at the same address would count as already visited.
bool KxOpModelAction::Visit(const void* object) {
    return visited.AddInt(reinterpret_cast<uintptr_t>(object), const_cast<void*>(object));
}
