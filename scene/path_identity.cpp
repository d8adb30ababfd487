/*
 * Saves one path as a chain of parent-to-child steps and finds it again by matching those steps
 * against the tree below a given root. Writer and reader must keep one order of flag word, boxes
 * and entries, and a path of zero or one node ends right after its count. The reader loads
 * everything into a KxOaPathFit first and runs the match once at the end.
 */
#include "scene/path_identity.h"

#include <algorithm>

#include "scene/node.h"
#include "scene/object_io.h"
#include "scene/path.h"
#include "scene/path_fit.h"
#include "storage/object_stream.h"

namespace {

// Caps the levels asked for up front: a stored count of 5 asks for 5, a count of 1000000 only for
// 32.
constexpr int32_t kPathIdentityFirstLevels = 32;
// The entry fields; a flag word without any of them makes entries that take no bytes.
constexpr uint32_t kPathIdentityEntryFields = 0x3CF;

}  // namespace

void KxOaPathWriteIdentity(const KxOaPath& path, KxUWriteStream* stream, uint32_t flags) {
    const int32_t count = path.GetLength();
    stream->WriteInt32Value(count);
    if (count <= 1) return;
    // Masked before the word is written, so that the stored word and the fields of the entries
    // agree.
    flags &= KxOaPathFlagMaskForStream(stream);
    KxOaPathFit fit;
    KxOaPathFit::WriteStreamFlags(stream, flags);
    fit.WriteBoxes(stream, flags, path);
    for (int32_t i = 1; i < count; ++i) {
        // Starts afresh for each step, because each step searches another parent; 4 nodes give the
        // pairs 0-1, 1-2 and 2-3.
        int32_t hint = 0;
        fit.WriteEntry(stream, flags, path.GetAt(i - 1), path.GetAt(i), &hint);
    }
}

void KxOaPathWriteIdentityOrNone(const KxOaPath* path, KxUWriteStream* stream, uint32_t flags) {
    if (!path) {
        stream->WriteInt32Value(-1);
        return;
    }
    KxOaPathWriteIdentity(*path, stream, flags);
}

int32_t KxOaPathReadIdentity(KxOaPath* out, KxOaNode* root, KxUReadStream* stream, int32_t count) {
    out->Clear();
    if (count < 0) {
        stream->SetError(16);
        return kKxOaPathStateNotFound;
    }
    if (count == 0) return kKxOaPathStateExact;
    if (count == 1) {
        out->Append(root);
        return kKxOaPathStateExact;
    }
    KxOaPathFit fit(root ? root->GetFirstLink() : nullptr, 0, stream->dataVersion,
                    std::min(count, kPathIdentityFirstLevels));
    fit.ReadStreamFlags(stream);
    fit.ReadBoxes(stream);
    // Empty entries never run into the stream's end, and no model read from a stream is deeper
    // than its nesting limit: such a count stands for nothing that could be matched.
    if (!(fit.GetPathFlags() & kPathIdentityEntryFields) && count - 1 > kKxOaMaxNestedDefinitions) {
        stream->SetError(16);
        return kKxOaPathStateNotFound;
    }
    for (int32_t i = 1; i < count && !stream->error; ++i) fit.ReadEntry(stream);
    int32_t state = kKxOaPathStateNotFound;
    out->Assign(fit.Run(&state));
    return state;
}

int32_t KxOaPathReadIdentityCounted(KxOaPath* out, KxOaNode* root, KxUReadStream* stream) {
    const int32_t count = stream->ReadInt32();
    return KxOaPathReadIdentity(out, root, stream, count);
}

int32_t KxOaPathReadIdentityOrNone(KxOaPath* out, KxOaNode* root, KxUReadStream* stream) {
    const int32_t count = stream->ReadInt32();
    // Has to be caught here, since KxOaPathReadIdentity takes a negative count as an error; -2
    // still ends that way.
    if (count == -1) {
        out->Clear();
        return kKxOaPathStateNone;
    }
    return KxOaPathReadIdentity(out, root, stream, count);
}
