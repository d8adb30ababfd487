#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "runtime/dict.h"

class KxUReadStream;
class KxUString;
class KxUWriteStream;
struct KxUGuidNameHasherState;

// The engine's 16-byte identifier in the operating system's layout, fields in host order. The
// memory form is the struct's bytes; the network form puts Data1 to Data3 most significant byte
// first. Ordering compares memory forms byte by byte (not the order of the text form).
struct KX_API KxUGuid {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    KxUGuid() = default;  // null
    explicit KxUGuid(KxUReadStream& stream) { Read(stream); }

    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static const KxUGuid& GetNull();  // needs the module to be initialised

    void FromFields(uint32_t data1, uint16_t data2, uint16_t data3, const uint8_t* data4);  // null: zeros
    void FromBytes(const uint8_t* memoryForm);
    bool FromNetworkBytes(const uint8_t* networkForm);
    void ToNetworkBytes(uint8_t* networkForm) const;
    void Copy(const KxUGuid& source) { *this = source; }
    void Clear();
    bool IsNull() const;
    // A new random (version 4) GUID from the system; on failure the GUID keeps its bytes.
    bool Create();
    static KxUGuid NewGuid();  // null when the system fails

    bool Equals(const KxUGuid& other) const;
    bool Less(const KxUGuid& other) const { return Compare(other) < 0; }
    int32_t Compare(const KxUGuid& other) const;
    uint32_t Hash() const;

    // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in lower case; nothing for a null output.
    void ToString(KxUString* out) const;
    // Hex digits of either case, each field at most its width, white space allowed before each
    // field, trailing text ignored. Null text: false, GUID unchanged; any other failure: false
    // and the null GUID.
    bool FromString(const char16_t* text);
    // The 22-unit compact form over a 64-unit alphabet (by default
    // "0-9A-Za-z_$"); on failure false and the GUID unchanged.
    bool FromCompactString(const char16_t* text, const char16_t* alphabet = nullptr);

    void Read(KxUReadStream& stream);  // a cut stream leaves its error and zeroed fields
    void Write(KxUWriteStream& stream) const;

    // Name-based (SHA-1, version 5) GUIDs through the module's shared hasher, for one thread at a
    // time. Without the system's SHA-1 service the result is the null GUID and false: callers
    // that key files by these GUIDs treat null as a failure.
    bool FromName(const KxUGuid& space, const KxUGuid& name);
    bool FromName(const KxUGuid& space, int32_t name);
    bool FromName(const KxUGuid& space, uint64_t name);
    bool FromName(const KxUGuid& space, const char* name);  // null: only the namespace
    bool FromName(const KxUGuid& space, const void* bytes, size_t length);
    bool FromName(const KxUGuid& space, const char16_t* name);  // UTF-16LE bytes
    // Of the path's file name (cut at the last "/" or "\"), upper-cased.
    bool FromFileName(const KxUGuid& space, const char16_t* path);
};

KX_API KxUReadStream& operator>>(KxUReadStream& stream, KxUGuid& guid);
KX_API KxUWriteStream& operator<<(KxUWriteStream& stream, const KxUGuid& guid);

// Builds a name-based GUID from pieces: Begin with a namespace, add pieces, Finish. The hash
// sees exactly the concatenation of the pieces; small ones are staged in 128 bytes first. One
// pointer to state allocated through KxUMemory; for one thread at a time.
class KX_API KxUGuidNameHasher {
public:
    static KxUGuidNameHasher Create();
    void Delete();

    bool Begin(const KxUGuid& space);   // false without the system's SHA-1 service
    void AddGuid(const KxUGuid& guid);  // network form
    void AddInt32(int32_t value);       // little-endian
    void AddUInt64(uint64_t value);
    void AddBytes(const void* bytes, size_t length);
    void AddString8(const char* text);
    void AddWideString(const char16_t* text);  // UTF-16LE
    void Flush();
    bool Finish(KxUGuid* out);  // false, and the null GUID, when Begin had failed

private:
    explicit KxUGuidNameHasher(KxUGuidNameHasherState* state) : m_state(state) {}

    KxUGuidNameHasherState* m_state;
};

// A hash set of distinct GUIDs. The members of one KxUGuid::Hash share a node chain, which a
// KxUDict keeps by that hash; nodes come from KxUMemory.
class KX_API KxUGuidSet {
public:
    static KxUGuidSet* Create();
    static KxUGuidSet* CreateCopy(const KxUGuidSet& source);
    void Delete();

    void Assign(const KxUGuidSet& other);  // itself: nothing changes
    void Clear();
    bool Contains(const KxUGuid& guid) const;
    bool Insert(const KxUGuid& guid);  // false when already a member
    bool Erase(const KxUGuid& guid);   // false when not a member
    size_t GetCount() const { return m_count; }
    void Swap(KxUGuidSet& other);

private:
    KxUGuidSet() = default;
    ~KxUGuidSet();
    KxUGuidSet(const KxUGuidSet&) = delete;
    KxUGuidSet& operator=(const KxUGuidSet&) = delete;

    KxUDict m_chains;  // hash -> first node of its chain
    size_t m_count = 0;
};
