/*
 * Keeps a tree interface for each selection-tree plug-in that yields one, and turns their changes
 * into one event for followers. The constructor makes none: a reset notification fills the list,
 * and each later one empties it and walks the plug-in registry again. Each tree made gets the
 * watcher as owner, so its changes come back through OnTreeChanged.
 */
#include "selection/selection_tree_watcher.h"

#include "formats/plugins/plugin_registry.h"
#include "runtime/component.h"
#include "runtime/string.h"
#include "selection/selection_tree_plugin.h"

namespace {

KxUComponent g_tree_watcher_component;

// The tree changes that concern the watcher's followers: structure, selection, content.
constexpr uint32_t kPassedOn = 7;

}  // namespace

void KxOpSelectionTreeInterfaceWatcher::Init() {
    if (!KxUComponent::Init(&g_tree_watcher_component, "KxOpSelectionTreeInterfaceWatcher")) return;
    KxOpStateWatcher::Init();
    KxOpSelectionTreePlugin::Init();
}

void KxOpSelectionTreeInterfaceWatcher::Term() {
    if (!KxUComponent::Term(&g_tree_watcher_component)) return;
    KxOpSelectionTreePlugin::Term();
    KxOpStateWatcher::Term();
}

int32_t KxOpSelectionTreeInterfaceWatcher::IsInitialised() {
    return g_tree_watcher_component.initCount;
}

KxOpSelectionTreeInterfaceWatcher::KxOpSelectionTreeInterfaceWatcher(KxOpState* kernel)
    : KxOpStateWatcher(kernel, eRebuildMask), KxOpStateEvent("KxOpSelectionTreeInterfaceWatcher") {}

// The interfaces go before the watcher part, while they can still leave the kernel.
KxOpSelectionTreeInterfaceWatcher::~KxOpSelectionTreeInterfaceWatcher() {
    m_interfaces.clear();
}

void KxOpSelectionTreeInterfaceWatcher::Notify(uint32_t flags, int32_t) {
    if (flags & eRebuildMask) Rebuild();
}

void KxOpSelectionTreeInterfaceWatcher::Rebuild() {
    // The old trees go first, so their uses of the plug-ins are released before new ones are
    // taken. Pointers handed out earlier by GetInterface or FindInterface end here.
    m_interfaces.clear();
    KxOpState* kernel = GetState();
    for (int32_t i = 0; i < KxOpPluginRegistry::GetPluginCount(); ++i) {
        KxOpPlugin* plugin = KxOpPluginRegistry::GetPlugin(i);
        if (!plugin || plugin->GetKind() != ePLUGIN_SELECTION_TREE) continue;
        auto* treePlugin = static_cast<KxOpSelectionTreePlugin*>(plugin);
        KxOpSelectionTreeInterface* tree =
            KxOpSelectionTreeInterface::CreateFromPlugin(treePlugin, kernel, 0);
        if (!tree) continue;
        tree->SetTreeOwner(this);
        m_interfaces.emplace_back(tree);
    }
}

void KxOpSelectionTreeInterfaceWatcher::OnTreeChanged(uint32_t flags, KxOpSelectionTreeInterface* tree,
                                                      uint32_t) {
    // Any shared bit is enough: 12 & 7 is 4 and passes, 48 & 7 is 0 and is dropped.
    if (!(flags & kPassedOn)) return;
    // Set before Fire, because followers ask for it from inside their notification.
    m_reported = tree;
    if (KxOpState* kernel = GetState()) Fire(kernel);
    m_reported = nullptr;
}

KxOpSelectionTreeInterface* KxOpSelectionTreeInterfaceWatcher::GetInterface(int32_t index) const {
    return index >= 0 && index < GetInterfaceCount() ? m_interfaces[size_t(index)].get() : nullptr;
}

KxOpSelectionTreeInterface* KxOpSelectionTreeInterfaceWatcher::FindInterface(const char* pluginName) const {
    // The list keeps registry order, so the first plug-in registered wins if two share a name.
    for (const auto& tree : m_interfaces)
        if (tree->GetPlugin() && KxUStrEqual(tree->GetPlugin()->GetName(), pluginName)) return tree.get();
    return nullptr;
}
