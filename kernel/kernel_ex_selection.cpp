// The extended kernel's selection queries and commands over whole models, and its calls into the
// grid overlay and the export plug-ins.
#include <unordered_set>

#include "formats/plugins/export_plugin.h"
#include "kernel/command_edit.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_export.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "selection/selection.h"
#include "selection/selection_element.h"
#include "tools/grid_render_handler.h"

void KxOpKernelEx::SelectAll() {
    // Declared before the editor and so destroyed after it: the editor finishes its change while
    // the edit is still open, and both make one undo step.
    KxOpCommandEdit edit(this);
    KxOpSelectionEditor editor(this, 0);
    if (KxOpSelection* selection = editor.GetSelection()) SelectAllModels(selection);
}

bool KxOpKernelEx::CoversAllModels(const KxUPtrVector<KxOaInstanceLink>& paths) {
    KxOaPartition* scene = GetScene();
    if (!scene || paths.IsEmpty()) return false;
    // A set makes the order of the paths and any duplicates irrelevant.
    std::unordered_set<const KxOaInstanceLink*> listed(paths.Begin(), paths.End());
    KxOaPath scratch;
    int32_t model = -1;
    for (KxOaLinkIterator it(scene->GetFirstLink()); it.current;) {
        model = ModelIndexInWalk(it, model, &scratch);
        // A link above the models belongs to none of them, so the walk goes on into its children.
        if (model < 0) {
            it.Next();
            continue;
        }
        if (!listed.count(it.current)) return false;
        // The first link met in a model is its root. Once that is listed, nothing below it needs a
        // look.
        it.SkipChildren();
    }
    return true;
}

bool KxOpKernelEx::IsIsolated(const KxOpSelection* selection) {
    if (!GetScene() || !selection || selection->GetCount() == 0) return false;
    // Outside the selection lies exactly its complement: isolated when that is there and hidden.
    KxUPtrVector<KxOaInstanceLink> outside(selection->GetPaths().Begin(), selection->GetPaths().End());
    Complement(&outside);
    return AllHidden(outside);
}

// Any path inside a model yields that model's index, so the index alone is not enough: the path
// must also be the very link the model has as its root.
bool KxOpKernelEx::IsModelRoot(KxOaInstanceLink* path) {
    if (!path) return false;
    KxOaPath nodes;
    KxOaLinkGetNodePath(path, &nodes, nullptr);
    const int32_t model = GetModelIndexOfPath(&nodes);
    return model >= 0 && GetModelRootLink(model) == path;
}

KxOpGridSystem* KxOpKernelEx::GetGridObject() const {
    return m_gridHandler ? m_gridHandler->GetActiveSystem() : nullptr;
}

int32_t KxOpKernelEx::ExportWithPlugin(KxOpKernel* document, const char* pluginName, const char16_t* text) {
    return KxOpExportWithPlugin(document, pluginName, text);
}

void KxOpKernelEx::CallExportPluginHook24(const char* pluginName, void* value) {
    // A name that finds no exporter, null included, makes the call do nothing.
    if (KxOpExportPlugin* exporter = KxOpFindExportPlugin(pluginName)) exporter->OnKernelValueA(value);
}

void KxOpKernelEx::CallExportPluginHook25(const char* pluginName, void* value) {
    if (KxOpExportPlugin* exporter = KxOpFindExportPlugin(pluginName)) exporter->OnKernelValueB(value);
}
