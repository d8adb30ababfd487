#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/state_watcher.h"
#include "runtime/api.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "scene/pointer_map.h"

class KxOaInstanceLink;
class KxOaNode;
class KxOpFindSpec;
class KxOpSelection;
class KxOpSelectionTreeInterface;
class KxOpSelectionTreePlugin;

// Told when a model tree changes. Flags: 1 structure, 2 selection, 4 and 8 together for content
// and appearance, 16 and 32 together for hidden and required states.
class KX_API KxOpSelectionTreeOwner {
public:
    virtual ~KxOpSelectionTreeOwner() = default;
    virtual void OnTreeChanged(uint32_t flags, KxOpSelectionTreeInterface* tree, uint32_t extra) = 0;
};

// An item's address: the root's index, then a child index per level.
using KxOpTreeIndexPath = KxUIntVector;
// An item's address by the display names along the way.
using KxOpTreeNamePath = std::vector<std::u16string>;
// Called once per reported item (flag 0: wholly selected, 1: a leaf partly selected); 0 stops.
using KxOpTreeItemCallback = int32_t (*)(int32_t flag, const KxOpTreeIndexPath& path, void* item, void* data);

// A model tree of items addressed by index paths, each item standing for a set of model objects;
// items handed out are given back through ReleaseItem. Every operation accepts a null item and
// malformed paths and answers null, 0, -1 or false. The base operations are written in terms of
// the abstract ones, so a tree of another kind implements only those.
class KX_API KxOpSelectionTreeInterface : public KxOpStateWatcher {
public:
    // Icon state offsets: three rows of 12 images, normal, hidden, required.
    enum : int32_t { eStateNormal = 0, eStateHidden = 12, eStateRequired = 24 };

    KxOpSelectionTreeInterface(KxOpState* kernel, uint32_t mask);
    explicit KxOpSelectionTreeInterface(KxOpStateWatcherDetached);
    ~KxOpSelectionTreeInterface() override;  // the plug-in's use is released

    virtual int32_t GetRootCount() = 0;
    virtual void* GetItem(const KxOpTreeIndexPath& path);
    virtual void ReleaseItem(const KxOpTreeIndexPath& path, void* item);
    virtual int32_t GetChildCount(const KxOpTreeIndexPath& path, void* item) = 0;
    virtual void GetItemSelection(const KxOpTreeIndexPath& path, void* item, KxOpSelection* out) = 0;
    virtual bool GetItemRecord(const KxOpTreeIndexPath& path, void* item, KxOpFindSpec* out);
    virtual void GetItemName(const KxOpTreeIndexPath& path, void* item, KxUString* out) = 0;
    virtual bool GetItemUserName(const KxOpTreeIndexPath& path, void* item);
    virtual void GetItemColour(const KxOpTreeIndexPath& path, void* item, double* red, double* green,
                               double* blue);
    virtual int32_t GetIconIndex(const KxOpTreeIndexPath& path, void* item);
    virtual int32_t GetSelectedIconIndex(const KxOpTreeIndexPath& path, void* item);
    virtual int32_t Reserved1() { return 0; }
    virtual int32_t Reserved2() { return 0; }
    virtual bool HasRoots();
    virtual bool HasChildren(const KxOpTreeIndexPath& path, void* item);
    // The path ends with the child's index; a null parent asks for a root.
    virtual void* GetChild(const KxOpTreeIndexPath& path, void* parent);
    // Each item wholly selected (flag 0, not descended) and each leaf partly selected (flag 1).
    virtual void ForEachSelectedItem(const KxOpSelection& selection, KxOpTreeItemCallback callback,
                                     void* data);
    // The deepest item whose selection contains the link; the item is the caller's to release.
    virtual bool FindItemForLink(KxOaInstanceLink* link, KxOpTreeIndexPath* path, void** item);
    // The item's links leave the selection (remove) or join it, inside a progress level.
    virtual void SetItemSelected(const KxOpTreeIndexPath& path, void* item, bool remove,
                                 KxOpSelection* selection);
    virtual bool IsItemSelected(const KxOpTreeIndexPath& path, void* item, const KxOpSelection& selection);
    // Until the end, the questions ask about this selection and it stays unchanged, so a tree may
    // index it once instead of searching it per item.
    virtual void BeginSelectionQueries(const KxOpSelection&) {}
    virtual void EndSelectionQueries() {}
    // The selection emptied, then the item's links joined to it.
    void SelectOnly(const KxOpTreeIndexPath& path, void* item, KxOpSelection* selection);
    virtual bool HasSelectedDescendant(const KxOpTreeIndexPath& path, void* item,
                                       const KxOpSelection& selection);
    virtual bool IsInsideSelection(const KxOpTreeIndexPath& path, void* item, const KxOpSelection& selection);
    virtual bool ContainsLink(const KxOpTreeIndexPath& path, void* item, KxOaInstanceLink* link);
    // The index of the one item with that display name; -1 for none, -2 for several.
    virtual int32_t FindRootByName(const char16_t* name);
    virtual int32_t FindChildByName(const KxOpTreeIndexPath& path, void* item, const char16_t* name);
    // The names along the path; false when one of them does not name its item alone.
    virtual bool GetNamePath(KxOpTreeNamePath* names, const KxOpTreeIndexPath& path);
    virtual bool ResolveNamePath(const KxOpTreeNamePath& names, KxOpTreeIndexPath* path, void** item);
    virtual void OnItemExpanded(const KxOpTreeIndexPath&, void*) {}
    virtual void OnItemClicked(const KxOpTreeIndexPath&, void*, int32_t, bool, bool) {}
    virtual void OnNotification1() {}
    virtual void OnNotification2() {}
    // Whether the tree keeps the selection in step itself.
    virtual bool ManagesSelection() { return false; }

    // 12 when the link or a parent is hidden, else 24 when one is required, else 0, as the
    // kernel's node overrides make them.
    static int32_t GetItemState(KxOpState* kernel, const KxOaInstanceLink* link);
    static int32_t GetKindIcon(const KxOaNode* node);
    static int32_t GetLinkIcon(KxOpState* kernel, const KxOaInstanceLink* link);
    static int32_t AddStateToIcon(int32_t state, int32_t icon) { return icon < 12 ? icon + state : icon; }
    // The tree change flags of a kernel change.
    static uint32_t MapChangeFlags(uint32_t kernelFlags);
    // The model index, then the first position of each node in its parent's child list below the
    // model's root; false for a link outside every model or a node its parent does not list.
    static bool GetIndexPath(KxOpState* kernel, KxOaInstanceLink* link, KxOpTreeIndexPath* out);
    static KxOaInstanceLink* ResolveIndexPath(KxOpState* kernel, const KxOpTreeIndexPath& path);
    // The plug-in's interface, holding a use of the plug-in; null when it makes none.
    static KxOpSelectionTreeInterface* CreateFromPlugin(KxOpSelectionTreePlugin* plugin, KxOpState* kernel,
                                                        int32_t flags);

    KxOpSelectionTreePlugin* GetPlugin() const { return m_plugin; }
    // Whether the tree answers the selection questions.
    bool SupportsSelection() const { return m_flag != 0; }
    KxOpSelectionTreeOwner* GetTreeOwner() const { return m_owner; }
    void SetTreeOwner(KxOpSelectionTreeOwner* owner) { m_owner = owner; }

protected:
    KxOpSelectionTreePlugin* m_plugin = nullptr;
    KxOpSelectionTreeOwner* m_owner = nullptr;
    int32_t m_flag = 1;

private:
    // The item at path (a root when the path has one index), fetched as the base contract does.
    void* FetchItem(const KxOpTreeIndexPath& path, void* parent);
    int32_t FindByName(const KxOpTreeIndexPath& path, void* parent, int32_t count, const char16_t* name);
    // ForEachSelectedItem below one item; false once the callback stopped.
    bool ReportSelected(KxOpTreeIndexPath* path, void* item, const KxOpSelection& selection,
                        KxOpTreeItemCallback callback, void* data);
};

// The standard model tree: the loaded models are the roots and the occurrences of their instance
// trees the items (an item is its KxOaInstanceLink; releasing does nothing). Follows structure,
// selection, content and the hidden and required overrides.
class KX_API KxOpStdSelectionTreeInterface : public KxOpSelectionTreeInterface {
public:
    KxOpStdSelectionTreeInterface(KxOpState* kernel, uint32_t mask);

    void Notify(uint32_t flags, int32_t channel) override;
    void NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) override;

    int32_t GetRootCount() override;
    void* GetItem(const KxOpTreeIndexPath& path) override;
    int32_t GetChildCount(const KxOpTreeIndexPath& path, void* item) override;
    void GetItemSelection(const KxOpTreeIndexPath& path, void* item, KxOpSelection* out) override;
    // The node's own user name; else, for a kind-1 group whose named children agree, theirs;
    // else the node's class user name.
    void GetItemName(const KxOpTreeIndexPath& path, void* item, KxUString* out) override;
    bool GetItemUserName(const KxOpTreeIndexPath& path, void* item) override;
    void GetItemColour(const KxOpTreeIndexPath& path, void* item, double* red, double* green,
                       double* blue) override;
    int32_t GetIconIndex(const KxOpTreeIndexPath& path, void* item) override;
    void* GetChild(const KxOpTreeIndexPath& path, void* parent) override;
    // Each selected link with an index path, in selection order, with flag 0; nothing without a
    // current scene. Child positions are looked up once per parent for the whole call.
    void ForEachSelectedItem(const KxOpSelection& selection, KxOpTreeItemCallback callback,
                             void* data) override;
    bool FindItemForLink(KxOaInstanceLink* link, KxOpTreeIndexPath* path, void** item) override;
    void SetItemSelected(const KxOpTreeIndexPath& path, void* item, bool remove,
                         KxOpSelection* selection) override;
    bool IsItemSelected(const KxOpTreeIndexPath& path, void* item, const KxOpSelection& selection) override;
    void BeginSelectionQueries(const KxOpSelection& selection) override;
    void EndSelectionQueries() override;
    bool HasSelectedDescendant(const KxOpTreeIndexPath& path, void* item,
                               const KxOpSelection& selection) override;
    bool IsInsideSelection(const KxOpTreeIndexPath& path, void* item,
                           const KxOpSelection& selection) override;
    bool ContainsLink(const KxOpTreeIndexPath& path, void* item, KxOaInstanceLink* link) override;
    bool GetNamePath(KxOpTreeNamePath*, const KxOpTreeIndexPath&) override { return false; }
    bool ResolveNamePath(const KxOpTreeNamePath&, KxOpTreeIndexPath*, void**) override { return false; }
    bool ManagesSelection() override { return true; }

    const KxUString& GetUserNameBuffer() const { return m_userName; }

private:
    KxUString m_userName;
    const KxOpSelection* m_indexed = nullptr;  // the selection m_members holds while queries last
    std::unique_ptr<KxOaPointerMap<bool>> m_members;
};
