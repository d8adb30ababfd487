/*
 * Finds a free name for a view by gathering the names in the document's whole saved-views tree,
 * and brings the class up and down around its base.
 */
#include "views/saved_views_element.h"

#include <vector>

#include "kernel/state.h"
#include "runtime/dict.h"
#include "runtime/string.h"
#include "views/group_item.h"

void KxOpSavedViewsElement::Init() {
    KxOpSavedItemsElement::Init();
    KxOpRecordedElement::Init();
}

void KxOpSavedViewsElement::Term() {
    KxOpRecordedElement::Term();
    KxOpSavedItemsElement::Term();
}

void KxOpSavedViewsElement::MakeUniqueViewName(KxOpState* document, const char16_t* base, KxUString* out) {
    KxUDict names;
    KxUDict::NewWStringDict(&names);
    std::vector<const KxOpGroupItem*> groups;
    if (KxOpGroupItem* root = document ? document->GetSavedViewsRoot() : nullptr) groups.push_back(root);
    // An explicit stack replaces recursion, so depth costs no call stack; without a document or
    // root the name set stays empty.
    while (!groups.empty()) {
        const KxOpGroupItem* group = groups.back();
        groups.pop_back();
        for (int32_t i = 0; i < group->GetChildCount(); ++i) {
            const KxOpSavedItem* child = group->GetChild(i);
            const char16_t* name = child->GetName();
            // Groups count as well as views; a nameless item occupies the empty name.
            names.AddWString(name ? name : u"", nullptr);
            if (child->IsGroup()) groups.push_back(static_cast<const KxOpGroupItem*>(child));
        }
    }
    KxUDict::MakeUniqueWString(names, out, base ? base : u"", nullptr);
    KxUDict::DestroyWStringDictFreeingKeys(&names);
}
