#include "formats/plugins/comment_plugin.h"

#include "runtime/string.h"

KxOpCommentPlugin::KxOpCommentPlugin(const char* name, uint32_t capabilities, int32_t version)
    : KxOpPlugin(ePLUGIN_COMMENT, capabilities, name, version) {}

KxOpCommentPlugin::~KxOpCommentPlugin() = default;

bool KxOpCommentPlugin::HasNoCategory() {
    return false;
}

void KxOpCommentPlugin::GetCategoryText(KxUString* out) {
    KxUString::FromUtf8(GetName(), -1, out);
}
