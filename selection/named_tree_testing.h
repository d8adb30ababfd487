#pragma once
// A selection-tree plug-in for the document tests: the standard tree of the models' occurrences,
// whose items are also reached by their name paths.
#include "selection/find.h"
#include "selection/selection_tree.h"
#include "selection/selection_tree_plugin.h"

namespace named_tree_testing {

class NamedTree : public KxOpStdSelectionTreeInterface {
public:
    explicit NamedTree(KxOpState* kernel) : KxOpStdSelectionTreeInterface(kernel, 0) {}
    bool GetNamePath(KxOpTreeNamePath* names, const KxOpTreeIndexPath& path) override {
        return KxOpSelectionTreeInterface::GetNamePath(names, path);
    }
    bool ResolveNamePath(const KxOpTreeNamePath& names, KxOpTreeIndexPath* path, void** item) override {
        return KxOpSelectionTreeInterface::ResolveNamePath(names, path, item);
    }
    // An item's record: its selection as the scope of a search reporting the items themselves.
    bool GetItemRecord(const KxOpTreeIndexPath& path, void* item, KxOpFindSpec* out) override {
        GetItemSelection(path, item, &out->GetLocator().GetSelection());
        out->SetMode(eFindSelected);
        return true;
    }
};

// Registered under the key "kxtestnamedtree".
class NamedTreePlugin : public KxOpSelectionTreePlugin {
public:
    NamedTreePlugin() : KxOpSelectionTreePlugin(0, "kxtestnamedtree", 1) {}
    KxOpSelectionTreeInterface* CreateTreeInterface(KxOpState* kernel, int32_t) override {
        return new NamedTree(kernel);
    }
};

}  // namespace named_tree_testing
