#pragma once
#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/string.h"
#include "runtime/vector.h"

class KxUReadStream;
class KxUWriteStream;

// The name by which an element refers to a saved item: the item's kind and its path of segments
// separated by "\n", from the top folder down. Either may be null; a null path matches nothing.
class KX_API KxOpElementItemPath {
public:
    // The component "KxOpElementItemPath"; it brings up the strings.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOpElementItemPath() = default;
    KxOpElementItemPath(const char* kind, const char16_t* path);
    KxOpElementItemPath(const KxOpElementItemPath& other);
    KxOpElementItemPath& operator=(const KxOpElementItemPath& other);

    const char* GetKind() const { return kind.GetData(); }
    const char16_t* GetPath() const { return path.GetData(); }
    void Assign(const KxOpElementItemPath& other);
    bool Equals(const KxOpElementItemPath& other) const;  // kind and path

    // The kind as an 8-bit string, then the path as a wide string.
    void Read(KxUReadStream* stream);
    void Write(KxUWriteStream* stream) const;

    // The rest of item's path after prefix's path, which must lead it up to a "\n" or the end;
    // null when both kinds are set and differ, a path is null or the prefix does not lead.
    static const char16_t* MatchPrefix(const KxOpElementItemPath& item, const KxOpElementItemPath& prefix);
    // When prefix matches, its last segment inside item's path becomes the new name.
    static bool Rename(KxOpElementItemPath* item, const KxOpElementItemPath& prefix, const char16_t* newName);
    // Parent and child with exactly one "\n" between them; an empty side gives the other.
    static void Join(const char16_t* parent, const char16_t* child, KxUString* out);
    // The length of the first segment and the rest after its "\n" (the end when there is none);
    // false for an empty path or one starting with "\n".
    static bool SplitFirst(const char16_t* path, int32_t* length, const char16_t** rest);

    KxUString8 kind;
    KxUString path;
};

// A set of item paths without duplicates (equal kind and path), each owned, in the order added;
// an index by kind and path keeps adding and finding constant-time.
class KX_API KxOpElementItemSelection {
public:
    // The component "KxOpElementItemSelection"; it brings up "KxOpElementItemPath".
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOpElementItemSelection();
    ~KxOpElementItemSelection();
    KxOpElementItemSelection(const KxOpElementItemSelection& other);
    KxOpElementItemSelection& operator=(const KxOpElementItemSelection& other);

    // A copy joins unless its path is null or an equal item is present; true when it joined.
    bool Add(const KxOpElementItemPath& item);
    bool Contains(const KxOpElementItemPath& item) const;
    bool Remove(const KxOpElementItemPath& item);  // true when removed
    void Toggle(const KxOpElementItemPath& item);
    // Every item the prefix matches takes the new name in place of the prefix's last segment.
    void RenameAll(const KxOpElementItemPath& prefix, const char16_t* newName);
    void Clear();
    void Assign(const KxOpElementItemSelection& other);

    // An int32 count, then the items. Reading replaces the items and stops at a stream error; a
    // negative count is error 16.
    void Read(KxUReadStream* stream);
    void Write(KxUWriteStream* stream) const;

    int32_t GetCount() const { return m_items.GetLength(); }
    const KxOpElementItemPath* GetAt(int32_t index) const { return m_items.GetAt(index); }

private:
    KxOpElementItemPath* Find(const KxOpElementItemPath& item) const;
    // After paths changed in place: items that became equal to an earlier one go.
    void RebuildIndex();

    KxUPtrVector<KxOpElementItemPath> m_items;
    KxUDict m_index;  // key of kind and path -> item; keys copied
};
