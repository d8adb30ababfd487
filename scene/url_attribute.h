#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/vector.h"
#include "runtime/api.h"
#include "runtime/vector.h"
#include "runtime/weak_ref.h"
#include "scene/attribute.h"

class KxUName;
class KxUNameTable;

// One hyperlink or tag of a model item: a display name, a URL (empty for a tag), a category and,
// optionally, attachment points. Records live in KxUMemory and belong to the vector holding them.
class KX_API KxOaURLEntry {
public:
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    KxOaURLEntry() = default;
    ~KxOaURLEntry();  // the points, the category reference, the strings
    // Both strings and the point list copied, the category shared with a further reference.
    KxOaURLEntry(const KxOaURLEntry& other);
    KxOaURLEntry& operator=(const KxOaURLEntry& other);

    // The category a new entry takes: "KxOaURLCategoryHyperlink" with a URL, else "KxOaURLCategoryTag".
    static const char* DefaultCategoryName(const char16_t* url);

    // Name and URL, the category, from version 7 the attachment points. A missing category gets
    // the default (SetDefaultCategory); reading stops at the first stream error. False when the
    // name and URL could not both be read; after them the entry counts as read.
    bool Read(KxUReadStream* stream);
    void Write(KxUWriteStream* stream) const;
    // The default category with an empty user text, interned in names when one is given.
    void SetDefaultCategory(KxUNameTable* names);

    const char16_t* GetName() const { return m_name; }  // null when empty
    const char16_t* GetURL() const { return m_url; }
    KxUName* GetCategory() const { return m_category; }
    void SetName(const char16_t* name);  // copied
    void SetURL(const char16_t* url);
    void SetCategory(KxUName* category);  // counted; the old one released
    // Null when the entry has none.
    const std::vector<KxLVec3f>* GetPoints() const { return m_points; }
    void AddPoint(const KxLVec3f& point);
    void ClearPoints();

private:
    char16_t* m_name = nullptr;
    char16_t* m_url = nullptr;
    KxUName* m_category = nullptr;
    std::vector<KxLVec3f>* m_points = nullptr;
};

// The owned entries of a URL attribute: erasing or destroying frees them.
class KX_API KxOaURLEntryVector : public KxUPtrVector<KxOaURLEntry> {
public:
    KxOaURLEntryVector() = default;
    ~KxOaURLEntryVector();
    KxOaURLEntryVector(const KxOaURLEntryVector&) = delete;
    KxOaURLEntryVector& operator=(const KxOaURLEntryVector&) = delete;

    void EraseRange(int32_t first, int32_t last);
    void Clear() { EraseRange(0, GetLength()); }
    // Frees the old entries, then a count and as many entries as the stream holds without an
    // error; an entry read past its name and URL stays, one cut before does not.
    void Read(KxUReadStream* stream);
    void Write(KxUWriteStream* stream) const;
    // Empties out, then three properties per entry (name, URL, category) numbered from the second
    // entry on; with selector bit 2 also the attachment points as lengths.
    void GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t selector) const;
};

// Three length properties per point, named internalBase "[j].X" and userBase " [j].X" and so on.
KX_API void KxOaURLEntryAddPointProperties(const KxOaURLEntry& entry, const char* internalBase,
                                           const char16_t* userBase, KxOaPropertyVector* out,
                                           KxUNameTable* names);

// The plain family class of hyperlinks and tags; it is never stored as itself.
class KX_API KxOaURLAttribute : public KxOaPassiveAttribute {
public:
    // Component "KxOaURLAttribute": the attribute bases, the names in streams, both classes.
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaURLAttribute); }

    static int32_t s_type;
};

// The list of hyperlinks and tags on a node. Others may point at it weakly.
class KX_API KxOaExURLAttribute : public KxOaURLAttribute, public KxUWeakReferenceTarget {
public:
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    KxOaExURLAttribute() = default;
    ~KxOaExURLAttribute() override;

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaExURLAttribute); }
    // From version 5 the entry list; before it the first entry's name and URL around the class
    // user name, which holds one entry only.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    // Itself for this class; an object of a derived class becomes a KxOaExURLAttribute that takes
    // its entries (the source keeps none), once per copy context.
    KxOaSceneBase* Clone(KxOaCopyContext* context) override;
    KxOaSceneBase* CopyFrom(KxOaCopyContext* context);
    void GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t selector) override;

    // A new entry with copies of the texts; a given category is counted, else the default by the
    // URL, with the user text the resources give it (empty when none).
    KxOaURLEntry* AddEntry(const char16_t* name, const char16_t* url, KxUName* category);
    KxOaURLEntryVector& Entries() { return m_entries; }
    const KxOaURLEntryVector& Entries() const { return m_entries; }

    static int32_t s_type;

private:
    KxOaURLEntryVector m_entries;
};
