#pragma once
#include <cstdint>

#include "kernel/element_item_path.h"
#include "runtime/api.h"
#include "runtime/vector.h"

class KxOaPathSet;
class KxOpSavedItem;
class KxOpSelection;
class KxOpState;
class KxUReadStream;
class KxUWriteStream;

// Zones as a selection criterion: references to zone items of the document's zone element and a
// containment mode (0 none, 1 inside, 2 inside or touching). References that no longer resolve
// collect nothing.
class KX_API KxOpZoneSpec {
public:
    enum : int32_t { eModeNone = 0, eModeInside = 1, eModeTouching = 2 };

    KxOpZoneSpec() = default;
    KxOpZoneSpec(const KxOpZoneSpec& other);
    KxOpZoneSpec& operator=(const KxOpZoneSpec& other);
    ~KxOpZoneSpec();

    // A mode, and every reference names "KxOpZoneElement" and an item (an empty list is valid).
    bool IsValid() const;
    // Out receives what each referenced zone holds; false without a kernel, out, a current scene,
    // or validity.
    bool CollectPaths(KxOpState* kernel, KxOaPathSet* out) const;
    // CollectPaths' occurrences appended to the selection, those present skipped.
    bool SelectObjects(KxOpState* kernel, KxOpSelection* selection) const;
    // The reference naming the item (by class name and path); -1 when none or no item.
    int32_t IndexOfItem(KxOpState* kernel, const KxOpSavedItem* item) const;
    // Same mode and equal references in order.
    bool Equals(const KxOpZoneSpec& other) const;
    bool operator==(const KxOpZoneSpec& other) const { return Equals(other); }
    void Clear();  // no references, mode 0
    void Init() { Clear(); }
    // References at or below the old path follow it to the new one; true when one changed.
    bool OnKeyChange(const KxOpElementItemPath& oldPath, const KxOpElementItemPath& newPath);

    // An int32 count, each reference, the mode as a kind-11 word. Reading replaces the references
    // and stops adding at the stream's first error; a negative count is error 16.
    void Write(KxUWriteStream& stream) const;
    void Read(KxUReadStream& stream);

    void AddReference(const KxOpElementItemPath& reference);  // a copy; repeats kept
    void RemoveAt(int32_t index);
    int32_t GetCount() const { return m_references.GetLength(); }
    const KxOpElementItemPath* GetAt(int32_t index) const { return m_references.GetAt(index); }
    int32_t GetMode() const { return m_mode; }
    void SetMode(int32_t mode) { m_mode = mode; }

private:
    void DeleteReferences();

    KxUPtrVector<KxOpElementItemPath> m_references;  // owned
    int32_t m_mode = eModeNone;
};
