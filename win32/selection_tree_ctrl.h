#pragma once
#include <cstdint>
#include <vector>

#include "runtime/string.h"
#include "selection/find.h"
#include "selection/selection.h"
#include "selection/selection_tree.h"
#include "win32/tree_ctrl.h"

class KxOpFindLocator;
class KxOpProgress;
class KxOpState;
class wxWindow;

// The document's model tree on a tree control: the items are answered by a model-tree interface
// (owned) by index path, children are inserted on expansion and discarded on collapse, and the
// control listens to the interface as its owner. Gestures in the tree write the document's current
// selection; selection changes made elsewhere mark the items and reveal them. Without an interface,
// a document or a loaded scene every answer is empty and input is refused.
class KxOwSelectionTreeCtrl : public KxOmWin32TreeCtrl, public KxOpSelectionTreeOwner {
public:
    enum : int32_t { eMaxReveals = 200 };

    KxOwSelectionTreeCtrl();
    ~KxOwSelectionTreeCtrl() override;

    // Never called: the window is attached after its creation.
    int32_t OnCreate() override { return -1; }
    int32_t OnLButtonDown(uint64_t keyState, int32_t x, int32_t y) override;
    int32_t OnRButtonDown(uint64_t, int32_t, int32_t) override { return 0; }
    int32_t OnKeyDown(uint32_t virtualKey) override;
    void ClearSelectionMarks() override;
    void GetItemInfo(KxOmWin32TreeItem* item, KxOmWin32TreeItemInfo* info) override;
    int32_t CanExpand(KxOmWin32TreeItem* item, int32_t k) override;
    void OnItemExpanded(KxOmWin32TreeItem* item, int32_t k) override;
    void OnSelectionEnd(int32_t replaced) override;
    void OnSelectionBegin(int32_t replacing) override;
    void OnItemSelected(KxOmWin32TreeItem* item) override;
    void OnSelectionCleared() override;
    bool IsActive() override;
    void OnPaintBegin() override;
    void OnPaintEnd() override;

    virtual void BeginUpdate();
    virtual void EndUpdate(bool changed);
    virtual KxOpSelectionTreeInterface* CreateInterface(KxOpState* state);
    virtual int32_t BeginSelectionEdit() { return 1; }
    virtual void EndSelectionEdit() {}
    virtual void AddChildren(KxOmWin32TreeItem* parent, KxOpTreeIndexPath* path, void* handle);
    virtual KxOmWin32TreeItem* InsertItem(KxOmWin32TreeItem* parent, KxOmWin32TreeItem* after, int32_t index);

    // The interface's report: 0x34 repaints, 1 rebuilds the items, 2 follows the selection.
    void OnTreeChanged(uint32_t flags, KxOpSelectionTreeInterface* tree, uint32_t extra) override;

    // The control takes the interface, deleting the one it had.
    void SetInterface(KxOpSelectionTreeInterface* tree);
    KxOpSelectionTreeInterface* GetInterface() const { return m_interface; }
    // The document selection's occurrences, as the tree reads and writes them.
    void SetDocumentSelection(KxOpSelection* selection, KxOpFindLocator* locator);
    bool GetAutoCollapse() const { return m_autoCollapse != 0; }
    void SetAutoCollapse(bool on) { m_autoCollapse = on ? 1 : 0; }
    bool GetRevealSelection() const { return m_revealSelection != 0; }
    void SetRevealSelection(bool on) { m_revealSelection = on ? 1 : 0; }
    int32_t GetAutoExpandedCount() const { return int32_t(m_autoExpanded.size()); }
    int32_t GetRevealCount() const { return m_revealCount; }  // items revealed at the last change

    // The item's index path: the item data from its top-level ancestor down to it.
    void GetIndexPath(const KxOmWin32TreeItem* item, KxOpTreeIndexPath* out) const;
    // Expands the tree along the path; the item, or null when the path does not lead to one.
    KxOmWin32TreeItem* RevealPath(const KxOpTreeIndexPath& path);
    // Collapses the branches opened to reveal a selection, unless a button press waits.
    void CollapseAutoExpanded();
    // Every marked shown item's occurrences into target, in display order.
    void CollectSelectedPaths(KxOpSelection* target, KxOpProgress* progress);
    // The selection announced again to the document's watchers, unchanged.
    void RecommitSelection();
    // Makes the tree's marks the document selection: kind 1 adds every marked item, kind 2 also
    // removes every unmarked shown item.
    void SyncSelectionToDocument(int32_t kind);

protected:
    // The collapse of an item with its children dropped at once.
    void DiscardChildren(KxOmWin32TreeItem* item);
    // The child with that index; null for none.
    KxOmWin32TreeItem* FindChild(KxOmWin32TreeItem* parent, int32_t index) const;
    // The shown item at the path, expanding nothing; null when it is not there.
    KxOmWin32TreeItem* FindShown(const KxOpTreeIndexPath& path) const;
    // Refills the items from the interface's top level and expands the first.
    void RebuildItems();
    void FollowSelection();
    bool BuildLocator();
    bool RestoreFromLocator() { return false; }
    bool HasDocumentSelection() const { return m_selection != nullptr; }
    KxOpState* GetDocument() const;

    KxOpSelectionTreeInterface* m_interface = nullptr;
    KxOpSelection* m_selection = nullptr;
    KxOpFindLocator* m_locator = nullptr;
    KxOpFindSpec* m_searchRecord = nullptr;
    int32_t m_updateNesting = 0;
    int32_t m_changed = 0;
    int32_t m_marksCleared = 0;
    int32_t m_guard = 0;
    int32_t m_paintQueries = 0;  // the interface indexes the selection for the paint
    int32_t m_itemDeselected = 0;
    int32_t m_hadSelection = 0;
    int32_t m_autoCollapse = 1;
    int32_t m_revealSelection = 1;
    std::vector<KxOpTreeIndexPath> m_autoExpanded;  // by path: a collapse by hand may free the items
    int32_t m_revealCount = 0;
    KxOmWin32TreeItem* m_revealHint = nullptr;  // the last item revealed while reveals run
    KxOpTreeIndexPath m_path0;
    KxOpTreeIndexPath m_path1;
    KxOpTreeIndexPath m_path2;
    KxOpTreeIndexPath m_path3;
    KxUString m_text;

private:
    static int32_t RevealCallback(int32_t flag, const KxOpTreeIndexPath& path, void* item, void* data);
};

// The program's model tree: bound to the document's selection element, each gesture one watched
// edit of it, the selection draggable out of the tree, and a right click that selects without an
// undo step.
class KxOwStateSelectionTreeCtrl : public KxOwSelectionTreeCtrl {
public:
    KxOwStateSelectionTreeCtrl();
    ~KxOwStateSelectionTreeCtrl() override;

    // The drag's data: the process id, so that a drop in the same process takes the selection.
    wxDataObject* CreateDragData(uintptr_t wParam, intptr_t lParam) override;
    int32_t OnLButtonDown(uint64_t keyState, int32_t x, int32_t y) override;
    int32_t OnRButtonDown(uint64_t keyState, int32_t x, int32_t y) override;
    int32_t OnContextMenu() override { return 0; }
    KxOpSelectionTreeInterface* CreateInterface(KxOpState* state) override;
    int32_t BeginSelectionEdit() override;
    void EndSelectionEdit() override;
    void OnTreeChanged(uint32_t flags, KxOpSelectionTreeInterface* tree, uint32_t extra) override;

    // The selection element's selection and locator taken again from the document.
    void TakeDocumentSelection();

private:
    void EndPreview();

    int32_t m_inEditEnd = 0;
    KxOpTreeIndexPath m_previewPath;
    void* m_previewHandle = nullptr;
    KxOpFindSpec m_ownSearchRecord;
    KxOmWin32TreeItem* m_menuItem = nullptr;  // the item the last right click was on
};

// A state selection tree in its container window, which fills the parent's client area.
class KxOwSelectionTreeControl {
public:
    static constexpr const char* kContainerName = "KxOmWin32TreeCtrl.Container";

    explicit KxOwSelectionTreeControl(KxOwStateSelectionTreeCtrl* tree) : m_tree(tree) {}
    virtual ~KxOwSelectionTreeControl();
    KxOwSelectionTreeControl(const KxOwSelectionTreeControl&) = delete;
    KxOwSelectionTreeControl& operator=(const KxOwSelectionTreeControl&) = delete;

    // Makes the container at (0, 0) with the parent's client size and attaches the tree to it.
    bool Create(wxWindow* parent);
    void Resize();

    KxOwStateSelectionTreeCtrl* GetTree() const { return m_tree; }
    wxWindow* GetContainer() const { return m_container; }

private:
    KxOwStateSelectionTreeCtrl* m_tree;  // owned
    wxWindow* m_parent = nullptr;
    wxWindow* m_container = nullptr;
};
