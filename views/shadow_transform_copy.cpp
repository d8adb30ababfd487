/*
 * Takes a snapshot of the overridden leaves of a scene, writes and reads it, and converts its
 * transforms to and from the frame that old file sets use. Capture and Read both start from an
 * empty copy and fill two parallel arrays, so entry i of one belongs to entry i of the other.
 * Conversion is done on writing, but after reading it waits until GetOverride is called, as it
 * needs the leaf's fragment.
 */
#include "views/shadow_transform_copy.h"

#include "kernel/element_context.h"
#include "kernel/model_action.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/path_fit.h"
#include "scene/path_index_table.h"
#include "storage/object_stream.h"
#include "views/shadow_transform_ops.h"

namespace {

// Either level bit is enough; a missing fragment counts as having none, so its transform passes
// through unconverted.
bool HasPlacementLevels(KxOaFragment* fragment) {
    constexpr uint32_t kLevels = KxOaCoreShape::kLevel1 | KxOaCoreShape::kLevel2;
    return fragment && (static_cast<KxOaCoreShape*>(fragment)->shapeFlags & kLevels) != 0;
}

// A⁻¹·M·A·T, M = B or B⁻¹.
KxLTransform3f Conjugated(KxOaFragment* first, bool inverseB, const KxLTransform3f& transform) {
    const KxLTransform3f a = KxOpFragmentStageTransform(first, 3, 4);
    // Swapping the two stages gives the inverse of B. Converting there and back therefore cancels:
    // A⁻¹·B⁻¹·A times A⁻¹·B·A·T leaves T.
    const KxLTransform3f b = KxOpFragmentStageTransform(first, inverseB ? 3 : 1, inverseB ? 1 : 3);
    KxLTransform3f out;
    KxLTransform3f::Inverse(&a, &out);
    KxLTransform3f::Multiply(&out, &b);
    KxLTransform3f::Multiply(&out, &a);
    KxLTransform3f::Multiply(&out, &transform);
    return out;
}

}  // namespace

// Both conditions are needed: version 239 in a file set uses the legacy frame, while 240, or 239
// for another purpose, does not.
bool KxOpShadFragTransformElementCopy::UsesLegacyFrame(int32_t purpose, int32_t version) {
    return purpose == KxOpElementRWContext::ePurposeFileSet && version < eLegacyFrameVersion;
}

KxLTransform3f KxOpShadFragTransformElementCopy::ToLegacyFrame(KxOaFragment* first,
                                                               const KxLTransform3f& transform) {
    return HasPlacementLevels(first) ? Conjugated(first, false, transform) : transform;
}

KxLTransform3f KxOpShadFragTransformElementCopy::FromLegacyFrame(KxOaFragment* first,
                                                                 const KxLTransform3f& stored) {
    return HasPlacementLevels(first) ? Conjugated(first, true, stored) : stored;
}

KxLTransform3f KxOpShadFragTransformElementCopy::GetOverride(int32_t i) const {
    const KxLTransform3f& stored = transforms[size_t(i)];
    return legacyFrame ? FromLegacyFrame(KxOpFirstFragmentOf(leaves[i]), stored) : stored;
}

void KxOpShadFragTransformElementCopy::Clear() {
    leaves.Resize(0);
    transforms.clear();
    legacyFrame = false;
}

int32_t KxOpShadFragTransformElementCopy::Capture(KxOaNode* sceneRoot) {
    // This comes before the clearing, so a call without a root leaves the copy's earlier entries
    // in place.
    if (!sceneRoot) return 0;
    Clear();
    KxOaNodeLeafIterator it;
    // Passing the root starts the walk, and passing null goes on with it.
    for (it.Next(sceneRoot); it.GetLeaf(); it.Next(nullptr)) {
        KxOaFragment* first = KxOpFirstFragmentOf(it.GetLeaf());
        if (!first || !KxOpFragmentIsOverridden(first)) continue;
        leaves.PushBack(it.GetLeaf());
        transforms.push_back(KxOpFragmentStageTransform(first, 4, 5));
    }
    return 1;
}

void KxOpShadFragTransformElementCopy::Write(KxOpElementWriteContext& context) {
    KxUWriteStream* stream = context.GetStream();
    const bool legacy = UsesLegacyFrame(context.purpose, stream->schemaVersion);
    stream->WriteInt32Value(leaves.GetLength());
    for (int32_t i = 0; i < leaves.GetLength() && !stream->error; ++i) {
        // Tested inside the loop, so an empty copy can be written without a path table; only its
        // zero count goes out.
        if (!context.pathTable) {
            stream->SetError(16);
            return;
        }
        context.pathTable->WriteNodeRef(stream, leaves[i]);
        const KxLTransform3f& transform = transforms[size_t(i)];
        if (legacy) {
            const KxLTransform3f stored = ToLegacyFrame(KxOpFirstFragmentOf(leaves[i]), transform);
            KxLTransform3f::Write(&stored, stream);
        } else {
            KxLTransform3f::Write(&transform, stream);
        }
    }
}

void KxOpShadFragTransformElementCopy::Read(KxOpElementReadContext& context) {
    KxUReadStream* stream = context.GetStream();
    Clear();
    legacyFrame = UsesLegacyFrame(context.purpose, stream->schemaVersion);
    // Entries are appended as they are read: a count larger than the stream holds allocates nothing.
    const int32_t count = stream->ReadCount();
    // The error also keeps the loop from running, which is what allows the body to use the table
    // without testing it.
    if (count && !context.pathTable) stream->SetError(16);
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        const uint32_t number = stream->ReadUInt32();
        KxLTransform3f transform;
        // Read before the entry is judged, so that a dropped entry still leaves the stream at the
        // start of the next one.
        KxLTransform3f::Read(stream, &transform);
        if (stream->error) return;
        int32_t state = kKxOaPathStateNotFound;
        // Comparing unsigned numbers keeps one too large for an int from turning into a negative
        // index.
        KxOaInstanceLink* link = number < uint32_t(context.pathTable->GetEntryCount())
                                     ? context.pathTable->GetEntry(int32_t(number), &state)
                                     : nullptr;
        if (!link || !KxOaLinkAsGeometry(link)) continue;
        leaves.PushBack(link);
        transforms.push_back(transform);
    }
}

uint32_t KxOpShadFragTransformElementCopy::GetSize() {
    return uint32_t(sizeof(*this) + size_t(leaves.GetLength()) * (sizeof(void*) + sizeof(KxLTransform3f)));
}

void KxOpShadFragTransformElementCopy::ApplyModelAction(KxOpModelAction& action) {
    if (action.kind == KxOpModelAction::eCollect) {
        for (int32_t i = 0; i < leaves.GetLength(); ++i) action.AddLink(leaves[i]);
        return;
    }
    if (action.kind != KxOpModelAction::eFilter) return;
    // Closes the gaps in place: with leaves a, b, c and b refused, c moves to slot 1 and two
    // entries are kept. The write position never passes the read position, so no entry is lost,
    // and both arrays move together.
    int32_t kept = 0;
    for (int32_t i = 0; i < leaves.GetLength(); ++i) {
        if (!action.Accept(leaves[i])) continue;
        leaves[kept] = leaves[i];
        transforms[size_t(kept)] = transforms[size_t(i)];
        ++kept;
    }
    leaves.Resize(kept);
    transforms.resize(size_t(kept));
}
