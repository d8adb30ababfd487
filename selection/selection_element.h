#pragma once
#include <cstdint>

#include "kernel/element.h"
#include "runtime/string.h"
#include "selection/selection.h"

class KxOpState;

// The document's current selection: the occurrences the select tool and the model tree change and
// the kernel's commands act on, with the text of the tree-item paths it was last set from (empty
// whenever the selection was made directly). Changed under an edit lock on its class, which tells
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

    KxOpSelectionElement() { m_selection.EnableObserver(true); }
    KxOpElementClass* GetElementClass() override { return GetClass(); }
    KxOpElement* CreateNew() override { return new KxOpSelectionElement; }
    void CopyFrom(const KxOpElement& other) override;
    // The selection in its indexed form through the stream's path table, then the path text.
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;
    void ApplyModelAction(KxOpModelAction& action) override;

    KxOpSelection& GetSelection() { return m_selection; }
    const char16_t* GetPathText() const { return m_pathText.GetLength() ? m_pathText.GetData() : nullptr; }
    void SetPathText(const char16_t* text) { m_pathText.Assign(text); }
    // Every direct edit of the selection starts here, so the paths never disagree with it.
    KxOpSelection& EditSelection() {
        m_pathText.SetEmpty();
        return m_selection;
    }

private:
    KxOpSelection m_selection;
    KxUString m_pathText;
};
