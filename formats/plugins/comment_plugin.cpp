/*
 * Implements the comment plug-in base, whose defaults offer a category named after the plug-in but
 * no comments, and the iterator base that holds a use of its plug-in from construction to
 * destruction. Init and Term count through one component and go on to the plug-in layer only when
 * that component tells them to.
 */
#include "formats/plugins/comment_plugin.h"

#include "runtime/component.h"
#include "runtime/string.h"

namespace {

KxUComponent g_comment_plugin_component;

}  // namespace

void KxOpCommentPlugin::Init() {
    if (!KxUComponent::Init(&g_comment_plugin_component, "KxOpCommentPlugin")) return;
    KxOpPlugin::Init();
}

void KxOpCommentPlugin::Term() {
    if (!KxUComponent::Term(&g_comment_plugin_component)) return;
    KxOpPlugin::Term();
}

int32_t KxOpCommentPlugin::IsInitialised() {
    return g_comment_plugin_component.initCount;
}

KxOpCommentPlugin::KxOpCommentPlugin(const char* name, uint32_t capabilities, int32_t version)
    : KxOpPlugin(ePLUGIN_COMMENT, capabilities, name, version) {}

KxOpCommentPlugin::~KxOpCommentPlugin() = default;

bool KxOpCommentPlugin::HasNoCategory() {
    return false;
}

void KxOpCommentPlugin::GetCategoryText(KxUString* out) {
    KxUString::FromUtf8(GetName(), -1, out);
}

KxOpCommentIt* KxOpCommentPlugin::CreateCommentIterator(KxOpKernel*) {
    return nullptr;
}

KxOpCommentIt::KxOpCommentIt(KxOpPlugin* plugin) : m_plugin(plugin) {
    // A null plug-in is allowed and simply takes no use.
    if (m_plugin) m_plugin->Acquire();
}

// Delegating makes the copy acquire its own use, matching the release in its destructor.
KxOpCommentIt::KxOpCommentIt(const KxOpCommentIt& other) : KxOpCommentIt(other.m_plugin) {}

KxOpCommentIt::~KxOpCommentIt() {
    if (m_plugin) m_plugin->Release();
    m_plugin = nullptr;
}
