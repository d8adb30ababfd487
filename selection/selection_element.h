#pragma once
#include <cstdint>
#include <memory>

#include "kernel/auto_lock.h"
#include "kernel/element.h"
#include "selection/find_locator.h"
#include "selection/selection.h"

class KxOpState;

// The document's current selection: the occurrences the select tool and the model tree change and
// the kernel's commands act on, with the tree-item paths it was last set from (none whenever the
// selection was made directly). Changed under an edit lock on its class, which tells
// the watchers through bit 0x40000. Its selection watches the partitions of its paths, so a path
// whose links a partition frees leaves it at once.
class KX_API KxOpSelectionElement : public KxOpElement {
public:
    enum : int32_t { eClassFlags = 0x2003 };
    enum : uint32_t { eNotifyBit = 0x40000 };

    // The component "KxOpSelectionElement" registers the class; the kernel names it.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxOpElementClass* GetClass();  // null while the component is down
    // The document's current selection; null while it has no element.
    static KxOpSelection* Find(KxOpState* document);

    KxOpSelectionElement() { m_scope.GetSelection().EnableObserver(true); }
    KxOpElementClass* GetElementClass() override { return GetClass(); }
    KxOpElement* CreateNew() override { return new KxOpSelectionElement; }
    void CopyFrom(const KxOpElement& other) override;
    // The scope's locator form: the selection indexed through the stream's path table, then the
    // paths' text; in undo records, which number no table, the selection as child-index paths.
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;
    void ApplyModelAction(KxOpModelAction& action) override;

    KxOpSelection& GetSelection() { return m_scope.GetSelection(); }
    const KxOpFindLocator& GetScope() const { return m_scope; }
    // For a writer under the class's edit lock that keeps the paths in step itself.
    KxOpFindLocator& EditScope() { return m_scope; }
    // Without paths, out gets the selection and no paths; with paths, the paths and no selection.
    void GetLocator(KxOpFindLocator* out) const;
    // The locator's paths and selection; then, with paths, the selection becomes what they resolve
    // to through the kernel's tree interfaces, and the answer is whether all of them did.
    bool SetLocator(const KxOpFindLocator& locator, KxOpState* kernel);
    // Paths and selection as they are, unresolved, as a document holds them.
    void SetScope(const KxOpFindLocator& scope) { m_scope.Assign(scope); }
    // Every direct edit of the selection starts here, so the paths never disagree with it.
    KxOpSelection& EditSelection() {
        m_scope.ClearPaths();
        return m_scope.GetSelection();
    }

private:
    KxOpFindLocator m_scope;
};

// The editing protocol of a document's current selection, for the editor's scope: an edit lock on
// the element class with the caller's lock flags, the element got or created under it and its paths
// emptied; the lock closes, telling the watchers, when the editor ends. An editor opened inside
// another of the same document works under the outer one's lock, so the watchers hear once.
// User-interface thread only.
class KX_API KxOpSelectionEditor {
public:
    KxOpSelectionEditor(KxOpState* kernel, uint32_t lockFlags);
    ~KxOpSelectionEditor();
    KxOpSelectionEditor(const KxOpSelectionEditor&) = delete;
    KxOpSelectionEditor& operator=(const KxOpSelectionEditor&) = delete;

    // Null when the lock was refused or the element could not be made.
    KxOpSelection* GetSelection() const { return m_selection; }
    KxOpSelectionElement* GetElement() const { return m_element; }

private:
    KxOpState* m_kernel;
    KxOpSelectionEditor* m_enclosing;
    std::unique_ptr<KxOpAutoLock> m_lock;  // none inside an editor of the same document
    KxOpSelectionElement* m_element = nullptr;
    KxOpSelection* m_selection = nullptr;
};
