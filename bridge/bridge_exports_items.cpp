// The item-reference functions: one occurrence, or a selection as a flat list of index and path pairs.
#include "bridge/bridge_exports_internal.h"
#include "bridge/json_item_reference.h"
#include "bridge/quenlith_bridge.h"
#include "kernel/kernel.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "scene/link_positions.h"
#include "selection/selection.h"

// With a null argument the flag is not written. Otherwise it is 1 only if the text was read to its
// end without error and the item exists, which is also when a link is returned.
KxOaInstanceLink* KxOpBridgeReadItemReference(KxOpKernel* kernel, const char* json, uint8_t* found) {
    if (!json || !kernel || !found) return nullptr;
    KxOpBridgeStream stream;
    KxOaInstanceLink* link = nullptr;
    if (stream->Parse(json)) link = KxOpJsonItemReference::Read(stream.Get(), kernel);
    // Called after a failed parse as well, which then counts as not clean. A link found before a
    // later error is not returned.
    const bool clean = stream->EndRead();
    *found = clean && link ? 1 : 0;
    return clean ? link : nullptr;
}

// The result only says that the arguments were there; a write error shows as an empty output.
int32_t KxOpBridgeWriteItemReference(KxOpKernel* kernel, KxOaInstanceLink* item, KxUString8* out) {
    if (!kernel || !item || !out) return 0;
    KxOpBridgeStream writer;
    writer->ResetForWrite();
    KxOpJsonItemReference::Write(writer.Get(), kernel, item);
    kx_bridge::Print(writer.Get(), out);
    return 1;
}

// Returns 1 for any non-null arguments. Errors in the content are left on the reader for its owner
// to check.
int32_t KxOpBridgeReadItemReferences(KxOpKernel* kernel, KxUJsonStream* reader, KxOpSelection* out) {
    if (!kernel || !reader || !out) return 0;
    const int32_t count = reader->EnterArray();
    // An odd count resolves no pair.
    if (count % 2 != 0) reader->SetError();
    // Added at once, duplicates found through a map rather than a scan of the selection per item.
    KxUPtrVector<KxOaInstanceLink> found;
    if (!reader->HasError()) found.Reserve(count / 2);
    KxUString path;
    // Takes two elements per step: four elements give the pairs at 0 and 2.
    for (int32_t i = 0; i + 1 < count && !reader->HasError(); i += 2) {
        const int32_t model = reader->ReadInt32();
        reader->ReadWideString(&path);
        if (reader->HasError()) break;
        // An empty path may have a null buffer, so an empty text is passed instead.
        KxOaInstanceLink* link = kernel->FindLinkByIndexPath(model, path.GetData() ? path.GetData() : u"");
        if (!link) {
            reader->SetError();
            break;
        }
        found.PushBack(link);
    }
    // Runs after an error too, so the pairs resolved before the failing one still enter the
    // selection.
    out->AddPaths(found);
    reader->LeaveArray();
    return 1;
}

int32_t KxOpBridgeReadItemReferencesJson(KxOpKernel* kernel, const char* json, KxOpSelection* out) {
    if (!json || !kernel || !out) return 0;
    KxOpBridgeStream stream;
    if (!stream->Parse(json)) return 0;
    KxOpBridgeReadItemReferences(kernel, stream.Get(), out);
    // The call above returns 1 even for bad content, so the result has to come from the stream.
    return stream->EndRead() ? 1 : 0;
}

int32_t KxOpBridgeWriteItemReferences(KxOpKernel* kernel, const KxOpSelection* selection,
                                      KxUJsonStream* writer) {
    if (!kernel || !selection || !writer) return 0;
    KxUString path;
    // One object serves the whole loop, so sibling positions can be reused between items. The
    // scene must not change while it is in use.
    KxOaLinkPositions positions;
    writer->BeginArray();
    for (int32_t i = 0; i < selection->GetCount(); ++i) {
        // The call returns the model index and fills the path, so the path can be written only
        // after it.
        writer->WriteInt32(kernel->GetItemIndexPath(selection->GetPath(i), &path, &positions));
        writer->WriteWideString(path.GetData() ? path.GetData() : u"");
    }
    writer->EndArray();
    return 1;
}

int32_t KxOpBridgeGetItemReferencesJson(KxOpKernel* kernel, const KxOpSelection* selection, KxUString8* out) {
    if (!kernel || !selection || !out) return 0;
    KxOpBridgeStream writer;
    writer->ResetForWrite();
    KxOpBridgeWriteItemReferences(kernel, selection, writer.Get());
    kx_bridge::Print(writer.Get(), out);
    return 1;
}
