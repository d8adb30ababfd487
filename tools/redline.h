#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"

// One markup drawn over a saved view. The kinds of redline derive from it; a list owns its
// entries and deletes them through the virtual destructor.
class KX_API KxOpRedline {
public:
    KxOpRedline() = default;
    virtual ~KxOpRedline();
    KxOpRedline(const KxOpRedline&) = delete;
    KxOpRedline& operator=(const KxOpRedline&) = delete;

    // Whether other is the same markup, so that one of the two is redundant.
    virtual bool IsEqual(const KxOpRedline& other) const = 0;
    // A redline of its own with the same markup.
    virtual KxOpRedline* Clone() const = 0;
};

// The redlines of one view, in drawing order, owned; the flag tells whether they lie in the 3D
// world rather than on the screen.
class KX_API KxOpRedlineList {
public:
    KxOpRedlineList() = default;
    KxOpRedlineList(const KxOpRedlineList& other);  // clones of the entries
    KxOpRedlineList& operator=(const KxOpRedlineList&) = delete;
    ~KxOpRedlineList();

    void Clear();  // every entry deleted
    // Entries and flag change places.
    void Swap(KxOpRedlineList& other);
    // The entries leave for out, which owns them from now on; the flag stays.
    void TakeAll(KxUPtrVector<KxOpRedline>* out);
    void Append(KxOpRedline* redline) { m_entries.PushBack(redline); }  // owned from now on
    int32_t GetCount() const { return m_entries.GetLength(); }
    KxOpRedline* GetAt(int32_t index) const { return m_entries[index]; }

    uint8_t world3d = 0;

private:
    KxUPtrVector<KxOpRedline> m_entries;
};
