#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"

class KxUChecksum;
class KxUDict;
class KxUNameTable;
class KxUReadStream;
class KxUString;
class KxUString8;
class KxUWriteStream;

// The engine's name of attributes, properties and options: a UTF-8 internal name that programs
// compare and store, and the wide user name shown to people, which the translated texts supply
// when they know the internal name. Every constructor and SetInternal apply that rule: a
// translation replaces any given user name, and a name still without one takes the internal name
// decoded from UTF-8 (bad bytes become U+FFFD). Names live in KxUMemory (new and delete go there),
// start with count 0 and are freed by the Release that finds the count at 1 or below.
class KX_API KxUName {
public:
    static void Init();
    static void Term();  // the last one also clears both stream hooks
    static int32_t IsInitialised();

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    KxUName(const char16_t* userName, const char* internalName);
    ~KxUName();
    KxUName(const KxUName&) = delete;
    KxUName& operator=(const KxUName&) = delete;

    static KxUName* ConstructInternalFirst(const char* internalName, const char16_t* userName);
    // Internal name base ":" number ("%d").
    static KxUName* ConstructNumbered(int32_t number, const char* base, const char16_t* userName);
    // Interned through the table when one is given, else a new name.
    static KxUName* Create(const char16_t* userName, const char* internalName, KxUNameTable* table);
    static KxUName* CreateNumbered(const char* base, int32_t number);
    // Ids 0-22 name the engine's well-known names; any other id gives null.
    static KxUName* CreateWellKnown(int32_t id, KxUNameTable* table);
    static const char* WellKnownInternalName(int32_t id);
    static void WellKnownUserName(int32_t id, KxUString* out);  // no buffer when there is no text

    static int32_t Release(KxUName* name);  // the count left; 0 when the name was freed
    static bool Equals(const KxUName* a, const KxUName* b);
    static bool HasNoInternalName(const KxUName* name);

    void AddRef() { ++m_refCount; }
    int32_t GetRefCount() const { return m_refCount; }
    const char16_t* GetUserName() const { return m_userName; }
    const char* GetInternalName() const { return m_internalName; }

    void SetInternal(const char* internalName);  // keeps the user name when no translation exists
    void Retranslate();
    void SetUserNameIfNoResource(const char16_t* userName);
    int32_t GetNumberSuffix() const;          // 0 when the internal name has none
    void GetBaseName(KxUString8* out) const;  // the whole internal name when it has no suffix

    // h := 5h + unit over the user name, then over the internal name's signed bytes.
    uint32_t Hash() const;
    // The well-mixed hash that places the name in a dictionary; the same for equal names. Kept
    // with the texts, so that a table compares its candidates by it before their texts.
    uint64_t PlacementHash() const { return m_placementHash; }
    // The user name's UTF-16LE units, then the internal name's bytes; a null text adds one zero.
    void AddToChecksum(KxUChecksum* checksum) const;
    uint32_t Checksum() const;

    static const char16_t* LookUpUserName(const char* internalName);  // null when there is no text
    static bool LookUpUserNameString(const char* internalName, KxUString* out);
    static void SetUserText(const char* internalName, const char16_t* userText);

    // The table an XML archive interns the names it reads through; not owned.
    static void SetArchiveNameTable(KxUNameTable* table);
    static KxUNameTable* GetArchiveNameTable();

    // The stored form of a name as a record of the object stream: the user name, then (from
    // schema version 3 on) the internal name. Reading always succeeds.
    static bool WriteRecord(KxUWriteStream* stream, const KxUName* name);
    static bool ReadRecord(KxUReadStream* stream, KxUName* name);
    static KxUName* NewRecord();  // count 1, no texts
    static void ReleaseRecord(void* name);

    using WriteHook = void (*)(KxUWriteStream* stream, KxUName* name);
    using ReadHook = KxUName* (*)(KxUReadStream* stream);
    static void SetStreamHooks(WriteHook writer, ReadHook reader);

private:
    KxUName() = default;
    void ApplyUserNameRule();
    void UpdatePlacementHash();  // after every change of a text

    int32_t m_refCount = 0;
    char16_t* m_userName = nullptr;
    char* m_internalName = nullptr;
    uint64_t m_placementHash = 0;  // of two null texts

    friend class KxUNameTable;
};

// Writes a name through the installed hook; without one the stream's error becomes 16.
KX_API void KxUStreamWriteName(KxUWriteStream* stream, KxUName* name);
// Reads a name through the installed hook; without one the error becomes 16 and the result null.
KX_API KxUName* KxUStreamReadName(KxUReadStream* stream);

// Where a name read from a stream goes: the slot, the table it is interned through (or null), and
// whether the slot holds a counted reference (the old name is then released).
struct KX_API KxUNameReader {
    KxUName** slot;
    KxUNameTable* table;
    bool counted;

    void Read(KxUReadStream* stream) const;
};

// "name:12" gives 12 and "name"; false (number 0, no base) unless the text ends in ':' and
// decimal digits that fit 32 bits, with at least one unit before the ':'.
KX_API bool KxUNameSplitNumberSuffix(const char* text, int32_t* number, KxUString8* base);
KX_API void KxUNameFormatNumbered(const char* base, int32_t number, KxUString8* out);

// Interns names so that equal names share one object. The body is a dictionary keyed by names
// (equal internal and user names) whose mapped pointer, for interned names, is the key itself;
// every key carries one reference held by the table. Look-ups go through a probe name whose
// buffers are reused while they are long enough.
class KX_API KxUNameTable {
public:
    KxUNameTable();
    ~KxUNameTable();
    KxUNameTable(const KxUNameTable&) = delete;
    KxUNameTable& operator=(const KxUNameTable&) = delete;

    // The shared name of the pair; a new one gets the table's reference, a found one is unchanged.
    KxUName* Intern(const char16_t* userName, const char* internalName);
    bool Add(KxUName* key, void* mapped);  // false: an equal key's mapped pointer was replaced
    bool Find(const KxUName* name, void** mapped) const;
    bool Remove(const KxUName* name);  // releases the stored key
    void ReleaseAll();
    void AddRefAll();
    size_t Count() const;
    void Assign(const KxUNameTable& other);  // the other's entries, each key counted up
    KxUDict& GetBody() { return *m_body; }
    const KxUDict& GetBody() const { return *m_body; }

    // The same operations on bare bodies, for holders that keep one without a table.
    static void CreateBody(KxUDict** out);
    static void CopyBody(KxUDict** out, const KxUDict& source);
    static void AssignBody(KxUDict* body, const KxUDict& source);
    static void Destroy(KxUDict* body);  // releases every key, then frees the body
    static void Clear(KxUDict* body);    // empties it, releasing every key

private:
    void SetProbe(const char16_t* userName, const char* internalName);

    KxUName* m_probe;
    int32_t m_probeInternalLength = 0;  // the units the probe's buffers were allocated for
    int32_t m_probeUserLength = 0;
    KxUDict* m_body;
};
