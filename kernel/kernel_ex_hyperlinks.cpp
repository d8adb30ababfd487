// The extended kernel's hyperlink commands over the hyperlink override element.
#include "kernel/command_edit.h"
#include "kernel/kernel_ex.h"
#include "scene/url_attribute.h"
#include "tools/hyperlinks_override_element.h"

using Links = KxOpHyperlinksOverrideElement;

// Clears out before looking, so a false result leaves it empty and not with the links of an
// earlier node. The caller gets copies of the entries, while the list found stays with the
// element.
bool KxOpKernelEx::GetHyperlinks(KxOaInstanceLink* node, KxOaURLEntryVector* out) {
    out->Clear();
    const KxOaURLEntryVector* found = Links::GetLinks(this, node, true);
    if (!found) return false;
    KxOpHyperlinkList::CopyEntries(*found, out);
    return true;
}

void KxOpKernelEx::SetHyperlinks(const KxUPtrVector<KxOaInstanceLink>& paths,
                                 const KxOaURLEntryVector& list) {
    if (paths.IsEmpty()) return;
    // The edit spans the whole loop, so the changes to all paths belong together.
    KxOpCommandEdit edit(this);
    for (int32_t i = 0; i < paths.GetLength(); ++i) Links::SetLinks(this, paths.GetAt(i), list);
}

void KxOpKernelEx::ClearHyperlinks(const KxUPtrVector<KxOaInstanceLink>& paths) {
    if (paths.IsEmpty()) return;
    KxOpCommandEdit edit(this);
    for (int32_t i = 0; i < paths.GetLength(); ++i) Links::ClearLinks(this, paths.GetAt(i));
}

void KxOpKernelEx::ResetHyperlinks(const KxUPtrVector<KxOaInstanceLink>& paths) {
    // Unlike in SetHyperlinks and ClearHyperlinks, an empty list here stands for the whole
    // document.
    if (paths.IsEmpty()) {
        if (KxOpElementClass* linksClass = Links::GetClass()) ResetElementClass(linksClass->index);
        return;
    }
    const Links* element = Links::Find(this);
    // Without a modified element there is nothing to revert, so no edit is opened.
    if (!element || !element->modified) return;
    KxOpCommandEdit edit(this);
    for (int32_t i = 0; i < paths.GetLength(); ++i) Links::RevertLinks(this, paths.GetAt(i));
}
