#include "views/anim_view.h"

#include "runtime/string.h"

void KxOpAnimView::GetAnimationName(KxUString* out, KxOpKernel*) const {
    out->Assign(GetName() ? GetName() : u"");
}

bool KxOpAnimView::IsAnimationChildType(int32_t typeId) {
    return typeId == eTypeView || typeId == eTypeAnimation || typeId == eTypeCutView || typeId == eTypeFolder;
}
