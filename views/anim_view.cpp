/*
 * Stores, merges and names a saved animation, leaning on the group item for its children. The two
 * settings travel with the item through merging and through the binary stream.
 */
#include "views/anim_view.h"

#include "runtime/string.h"
#include "storage/object_stream.h"

bool KxOpAnimView::GetLocation(KxLVec3f* out) const {
    const KxOpSavedItem* view = FindByType(eTypeView);
    return view && view->GetLocation(out);
}

void KxOpAnimView::MergeFrom(KxOpSavedItem& other) {
    KxOpGroupItem::MergeFrom(other);
    // Another kind of item still merges as a group but leaves the settings alone.
    if (const auto* animation = dynamic_cast<const KxOpAnimView*>(&other)) {
        loop = animation->loop;
        smooth = animation->smooth;
    }
}

void KxOpAnimView::WriteBinary(KxUWriteStream& stream) const {
    // The base item's form is written directly and the children last, because the settings stand
    // between them; ReadBinary has to follow the same order.
    KxOpSavedItem::WriteBinary(stream);
    stream.WriteKind12Word(loop);
    stream.WriteKind11Word(smooth);
    WriteChildrenBinary(stream);
}

void KxOpAnimView::ReadBinary(KxUReadStream& stream, void* context) {
    KxOpSavedItem::ReadBinary(stream, context);
    loop = stream.ReadKind12Word();
    smooth = stream.ReadKind11Word();
    ReadChildrenBinary(stream, context);
}

void KxOpAnimView::GetAnimationName(KxUString* out, KxOpKernel*) const {
    out->Assign(GetName() ? GetName() : u"");
}

bool KxOpAnimView::IsAnimationChildType(int32_t typeId) {
    return typeId == eTypeView || typeId == eTypeAnimation || typeId == eTypeCutView || typeId == eTypeFolder;
}
