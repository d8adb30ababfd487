#pragma once
#include <cstdint>
#include <memory>

#include "kernel/element_copy.h"
#include "kernel/path_dict_element.h"
#include "kernel/state_watcher.h"
#include "runtime/vector.h"

class KxOaInstanceLink;
class KxOaNode;
class KxOpAutoLock;
class KxOpKernel;
class KxOpSelection;

// Per-occurrence overrides of the node display bits 0x1 (hidden), 0x2, 0x4 and 0x10. Each entry is
// a 16-bit word: the low byte G names the overridden bits, the high byte H holds their values. An
// occurrence's effective bits OR, up its chain of links, each node's own bits with the overrides
// of that link applied. Bit 0x10 is never stored.
//
// Component "KxOpNodeOverridesElement": registers the class "KxOpShadOverridesElement" (kind 3,
// no notification bit).
class KX_API KxOpNodeOverridesElement : public KxOpPathDictElement {
public:
    enum : int32_t { eClassFlags = 0x1B313, eDeltaFormVersion = 437 };
    enum : uint32_t { eOverridableBits = 0x17, eHidden = 0x1, eUnstoredBit = 0x10 };

    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxOpElementClass* GetClass();
    // The document's element; null without one or while the class is not registered.
    static KxOpNodeOverridesElement* Find(KxOpState* document);

    KxOpNodeOverridesElement();

    KxOpElementClass* GetElementClass() override { return GetClass(); }
    KxOpElement* CreateNew() override { return new KxOpNodeOverridesElement; }
    // From version 437 the delta-aware form; before, the copy form (a nonzero flags word: one
    // word 0).
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;
    // Keeps of every entry only the overridden bits that differ from the node's own bits.
    bool EndRead(KxOpElementReadContext& context) override;
    void ApplyModelAction(KxOpModelAction& action) override;
    KxOpElementCopy* CreateCopy() override;
    // Every link at or below the scene root's first link whose own effective byte is nonzero.
    int32_t SaveToCopy(KxOpElementCopy& copy, KxOaNode* sceneRoot) override;
    // The effective state becomes the copy's, whatever the nodes' own bits.
    int32_t ApplyCopy(KxOpElementCopy& copy, KxOaNode* sceneRoot, int32_t flags) override;

    // The entry word of a link after an override change; 0 when the link is left without one.
    static uint32_t NextOverride(uint32_t entry, uint32_t mask, uint32_t bits, uint32_t values);
    // The node's display byte (a null link has none).
    static uint32_t OwnBits(const KxOaInstanceLink* link);
    // One link's display byte with its overrides applied; element may be null.
    static uint32_t OwnEffectiveBits(const KxOpNodeOverridesElement* element, const KxOaInstanceLink* link);
    // Walked up the parents, stopping once every overridable bit is set.
    static uint32_t EffectiveBits(const KxOpNodeOverridesElement* element, const KxOaInstanceLink* link);

    uint32_t GetOverride(const KxOaInstanceLink* link) const;  // 0 when none
    // Overrides the bits of mask & 0x17 that bits names with values; mask bits outside bits lose
    // their override.
    void SetOverride(KxOaInstanceLink* link, uint32_t mask, uint32_t bits, uint32_t values);
    // The override is removed where on matches the node's own bits, set otherwise.
    void SetFlag(KxOaInstanceLink* link, uint32_t bits, bool on);
    bool IsHidden(const KxOaInstanceLink* link) const {
        return (OwnEffectiveBits(this, link) & eHidden) != 0;
    }

    // SetFlag as one undoable change of the document's element.
    static void SetFlagUndoable(KxOpKernel* document, KxOaInstanceLink* link, uint32_t bits, bool on);
    // Under a lock on the class: the bits leave every entry, and every link whose node has any of
    // them as its own bits overrides them off. False when the lock was refused.
    static bool ClearFlags(KxOpKernel* document, uint32_t bits);
    static bool HasFlags(KxOpState* document, const KxOaInstanceLink* link, uint32_t bits);
    // The top-most hidden occurrences at or below the scene owner's first link.
    static void SelectHidden(const KxOpNodeOverridesElement* element, KxOaNode* sceneOwner,
                             KxOpSelection* selection);

    // For every model whose scene carries its own element, that element's entries on the model's
    // occurrences in the document; the document's element takes the combination under a lock on
    // the class. False when the lock was refused.
    static bool MergeModelNodeOverrides(KxOpKernel* document);
    // The same combination, into out (emptied first): the combined element at the class's index.
    static void CollectModelNodeOverrides(KxOpKernel* document, KxOpElementVector* out);

private:
    // Entries of the models' scene elements on their occurrences in the document.
    static void CombineModelOverrides(KxOpKernel* document, KxOpNodeOverridesElement* into);
    void StoreOverride(KxOaInstanceLink* link, uint32_t entry);  // 0 removes
};

// The effective display bytes of occurrences, as a saved view records them: every occurrence whose
// byte is nonzero, with that byte.
class KX_API KxOpNodeOverridesElementCopy : public KxOpElementCopy {
public:
    enum : int32_t { eReferenceFormVersion = 34, eFourthBitVersion = 78 };

    explicit KxOpNodeOverridesElementCopy(KxOpElementClass* elementClass) : KxOpElementCopy(elementClass) {}

    // Bit 0x10 is never written, bit 0x4 not before version 78; entries left with no bit are not
    // written. The list ends with the word 0.
    void Write(KxOpElementWriteContext& context) override;
    // Up to the word 0 or the stream's error, keeping what was read; unresolved occurrences are
    // dropped, and bit 0x4 before version 78.
    void Read(KxOpElementReadContext& context) override;
    uint32_t GetSize() override;
    void ApplyModelAction(KxOpModelAction& action) override;
    // The entries with bit 0x1; false for a copy of another class.
    bool SelectHidden(KxOpSelection* selection) const;

    void Add(KxOaInstanceLink* link, uint32_t bits);
    int32_t GetCount() const { return links.GetLength(); }

    KxUPtrVector<KxOaInstanceLink> links;
    KxUIntVector bits;  // parallel to links
};

// Many hide and show changes under one lock on the class, taken at the first change: deleting the
// helper ends the lock, which fires one change for the batch.
class KX_API KxOpNodeOverridesHelper {
public:
    explicit KxOpNodeOverridesHelper(KxOpKernel* document);
    ~KxOpNodeOverridesHelper();
    KxOpNodeOverridesHelper(const KxOpNodeOverridesHelper&) = delete;
    KxOpNodeOverridesHelper& operator=(const KxOpNodeOverridesHelper&) = delete;

    // False when the lock was refused or the element could not be had.
    bool SetHidden(KxOaInstanceLink* link, bool hidden);

private:
    KxOpKernel* m_document;
    KxOpNodeOverridesElement* m_element = nullptr;
    std::unique_ptr<KxOpAutoLock> m_lock;
};

// Keeps the display flags of the core shapes in line with the effective bits: bits 0x1, 0x2, 0x4
// and 0x10 become eHidden, eDrawFirst, eIgnoreClip and eUnpickable, each change marked with 8, 16,
// 64 or 128. A whole-class change (or 0x20000) refreshes every shape; a delta refreshes the
// occurrence's sub-tree unless it changed nothing.
class KX_API KxOpNodeOverridesElementStateWatcher : public KxOpStateWatcher {
public:
    enum : uint32_t { eRefreshAllFlag = 0x20000 };

    explicit KxOpNodeOverridesElementStateWatcher(KxOpKernel* document);

    void Notify(uint32_t flags, int32_t channel) override;
    void NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) override;
    void NotifyElement(KxOpElementClass* elementClass, KxOpDelta* delta, uint32_t flags,
                       int32_t channel) override;

    void RefreshAll();
    // The sub-tree's effective bits in one walk down from the bits above the link.
    void Refresh(KxOaInstanceLink* link);

private:
    KxOpKernel* m_document;
};
