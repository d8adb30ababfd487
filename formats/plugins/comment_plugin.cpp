#include "formats/plugins/comment_plugin.h"

#include "runtime/string.h"

KxOpCommentPlugin::KxOpCommentPlugin(const char* name) : m_name(name ? KxUStrDup(name) : nullptr) {}

KxOpCommentPlugin::~KxOpCommentPlugin() {
    KxUStrFree(m_name);
}

bool KxOpCommentPlugin::HasNoCategory() {
    return false;
}

void KxOpCommentPlugin::GetCategoryText(KxUString* out) {
    KxUString::FromUtf8(GetName(), -1, out);
}
