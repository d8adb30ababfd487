#pragma once
#include <cstdint>
#include <vector>

#include "kernel/delta_element.h"
#include "runtime/api.h"
#include "scene/path_void_ptr_dict.h"

class KxOaInstanceLink;
class KxOaNode;
class KxOpState;

// The occurrence entries of a value dictionary in one flat open-addressed table, for walks that ask
// about every link of a model: one probe, mostly one cache line, where the dictionary's chains cost
// several. A snapshot: later changes to the dictionary are not seen.
class KX_API KxOpPathDictLinkTable {
public:
    explicit KxOpPathDictLinkTable(const KxOaPathVoidPtrDict& dict);
    bool IsEmpty() const { return m_slots.empty(); }
    void* Find(const KxOaInstanceLink* link) const;  // null when absent

private:
    struct Slot {
        uintptr_t key;
        void* value;
    };
    size_t SlotOf(uintptr_t key) const;
    size_t Mask() const { return (size_t(1) << m_bits) - 1; }

    int32_t m_bits = 4;
    std::vector<Slot> m_slots;
};

// One change of a path dictionary element, rewritten by ApplyDelta into the change that undoes it.
// The value is owned through the protocol while the delta holds it. Deltas travel in undo records
// only: a key is written as its node path from the scene root with child indices, so that a record
// needs no path table of its stream.
class KX_API KxOpPathDictElementDelta : public KxOpDelta {
public:
    enum : int32_t {
        eNothing = 0,
        eAddLink = 1,
        eAddNode = 2,
        eRemoveLink = 3,
        eRemoveNode = 4,
        eReplaceLink = 5,
        eReplaceNode = 6,
    };

    explicit KxOpPathDictElementDelta(KxOaPathVoidPtrDictOwner* protocol) : protocol(protocol) {}
    ~KxOpPathDictElementDelta() override;  // the value released

    void ApplyModelAction(KxOpModelAction& action) override;
    void Write(KxOpElementWriteContext& context) override;
    // An unknown kind reads as 0; a key that is not found reads null, and its value is released.
    void Read(KxOpElementReadContext& context) override;

    bool IsLinkKind() const { return kind == eAddLink || kind == eRemoveLink || kind == eReplaceLink; }
    bool IsNodeKind() const { return kind == eAddNode || kind == eRemoveNode || kind == eReplaceNode; }
    bool CarriesValue() const {
        return kind == eAddLink || kind == eAddNode || kind == eReplaceLink || kind == eReplaceNode;
    }
    KxOaInstanceLink* GetLink() const { return IsLinkKind() ? static_cast<KxOaInstanceLink*>(key) : nullptr; }
    KxOaNode* GetNode() const { return IsNodeKind() ? static_cast<KxOaNode*>(key) : nullptr; }
    void SetValue(void* newValue);  // the one held before released

    KxOaPathVoidPtrDictOwner* protocol;
    int32_t kind = eNothing;
    void* key = nullptr;  // an instance link (kinds 1, 3, 5) or a node (2, 4, 6)
    void* value = nullptr;
};

// A delta element whose state is a dictionary of values attached to occurrences and to nodes; the
// concrete class supplies the protocol that owns, copies and streams the values. Documents carry
// the dictionary through the stream's path table from version 34, through a path dictionary of
// their own before; undo records number the keys by their place in the scene's tree.
//
// Component "KxOpPathDictElement": starts "KxOaPathVoidPtrDict".
class KX_API KxOpPathDictElement : public KxOpDeltaElement {
public:
    enum : int32_t { eTableFormVersion = 34, eBytesPerEntry = 32 };

    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOpPathDictElement(KxOaPathVoidPtrDictOwner* protocol) : m_dict(protocol) {}

    // Every entry of the source moves here (a value under the same key here is released); the
    // source ends empty without releasing what moved.
    void FinishMerge(KxOpElement* source, void* data, int32_t mode) override;
    // The other's dictionary with a clone of each value; what this element held is released.
    void CopyFrom(const KxOpElement& other) override;
    uint32_t GetMemoryUsage() override;
    KxOpDelta* CreateDelta() override;
    void ApplyModelActionToState(KxOpModelAction& action) override;
    // Before version 34 only documents (flag mask 64) and file sets (the stream's mask) can be
    // written; any other purpose there is error 16.
    void WriteState(KxOpElementWriteContext& context, int32_t flags) override;
    void ReadState(KxOpElementReadContext& context, int32_t flags) override;
    KxOpDelta* ApplyDelta(KxOpDelta* delta) override;

    KxOaPathVoidPtrDict& GetDict() { return m_dict; }
    const KxOaPathVoidPtrDict& GetDict() const { return m_dict; }

    // An undoable change of the occurrence's value through an edit delta (kind 5 over a value, else
    // 1); the answer of the touch. Without the element the class is locked, the element made and the
    // value stored directly (the creation is what undo records): 1, or 0 when none could be made,
    // the value then left with the caller. A null value stores nothing.
    static int32_t SetValue(KxOpState* document, int32_t classIndex, KxOaInstanceLink* link, void* value);
    // An undoable removal through an edit delta of kind 3; nothing without the element.
    static void RemoveValue(KxOpState* document, int32_t classIndex, KxOaInstanceLink* link);

protected:
    KxOaPathVoidPtrDict m_dict;

private:
    // The dictionary numbered through a path dictionary of its keys, written ahead of it.
    void WriteIndexed(KxOpElementWriteContext& context, uint32_t pathFlags);
    void ReadIndexed(KxOpElementReadContext& context);
    // Undo records: each key as its pre-order number among the links below the scene root, which
    // the replay finds again in one walk (the tree does not change between record and replay).
    void WriteNumbered(KxOpElementWriteContext& context);
    void ReadNumbered(KxOpElementReadContext& context);
    void Store(bool link, void* key, void* value);  // a replaced value released
    void* Take(bool link, void* key);               // out of the dictionary, not released; null when absent
};
