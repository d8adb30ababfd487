#pragma once
#include <cstdint>

#include "runtime/string.h"

struct KxURegistryEnumerator;

// Names the application's registry roots, relative to a hive. Root 0 is the primary root that
// every write goes to; the others are read-only fallbacks.
class KX_API KxURegistryLocationProvider {
public:
    virtual ~KxURegistryLocationProvider();
    virtual int32_t GetCount() = 0;
    virtual const char16_t* GetRoot(int32_t index) = 0;
};

// One root, "Software\VizodaZaza\<application name>", for hosts and plug-ins that want their own.
class KX_API KxUBasicRegistryLocationProvider : public KxURegistryLocationProvider {
public:
    explicit KxUBasicRegistryLocationProvider(const char16_t* applicationName);
    int32_t GetCount() override { return 1; }
    const char16_t* GetRoot(int32_t) override { return m_root.GetData(); }

private:
    KxUString m_root;
};

// Registry access relative to the installed provider's roots. Flags: 0x1 the user hive (else the
// machine hive); reads only: 0x2 try the other roots when the primary lacks the value, 0x8 a
// missing value is not reported and typed readers write the default back (a value found under
// another root is copied to the primary), 0x10 a missing value is not reported. Missing values and
// failed writes are reported as one log line each; nothing is raised, except a precondition
// error when no provider is installed. The forms ending in 8 take UTF-8 key paths and names.
class KX_API KxURegistry {
public:
    enum : uint32_t { eUser = 0x1, eInherited = 0x2, eWriteDefault = 0x8, eQuiet = 0x10 };

    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static KxURegistryLocationProvider* SetLocationProvider(KxURegistryLocationProvider* provider);
    static int32_t GetRootCount();
    static const char16_t* GetRoot(int32_t index);
    static const char16_t* GetPrimaryRoot();

    // size: the buffer's bytes in, the value's bytes out. A value of the asked type counts as
    // found even when it is longer than the buffer (the buffer then holds what fits).
    static bool ReadEntry(const char16_t* key, const char16_t* name, uint32_t flags, uint32_t type,
                          void* buffer, uint32_t* size);
    static bool WriteEntry(const char16_t* key, const char16_t* name, uint32_t flags, uint32_t type,
                           const void* data, uint32_t size);

    static uint32_t ReadDWord(const char16_t* key, const char16_t* name, uint32_t def, uint32_t flags);
    static uint32_t ReadDWord8(const char* key, const char* name, uint32_t def, uint32_t flags);
    static bool ReadBool(const char16_t* key, const char16_t* name, bool def, uint32_t flags);
    static bool ReadBool8(const char* key, const char* name, bool def, uint32_t flags);
    static uint32_t ReadBoolAsDWord(const char16_t* key, const char16_t* name, bool def, uint32_t flags);
    static uint32_t ReadBoolAsDWord8(const char* key, const char* name, bool def, uint32_t flags);
    static uint64_t ReadQWord(const char16_t* key, const char16_t* name, uint64_t def, uint32_t flags);
    static uint64_t ReadQWord8(const char* key, const char* name, uint64_t def, uint32_t flags);
    static uint64_t ReadQWordOrDWord(const char16_t* key, const char16_t* name, uint64_t def, uint32_t flags);
    static uint64_t ReadQWordOrDWord8(const char* key, const char* name, uint64_t def, uint32_t flags);
    static double ReadDouble(const char16_t* key, const char16_t* name, double def, uint32_t flags);
    static double ReadDouble8(const char* key, const char* name, double def, uint32_t flags);
    // Strings of at most 2000 units (a longer one gives its first 1999); true when the value was
    // read, false when out got the default.
    static bool ReadWString(const char16_t* key, const char16_t* name, KxUString* out, const char16_t* def,
                            uint32_t flags);
    static bool ReadWString8(const char* key, const char* name, KxUString* out, const char16_t* def,
                             uint32_t flags);
    static bool ReadUtf8String(const char16_t* key, const char16_t* name, KxUString8* out, const char* def,
                               uint32_t flags);
    static bool ReadUtf8String8(const char* key, const char* name, KxUString8* out, const char* def,
                                uint32_t flags);

    // Writers use flag 0x1 only.
    static bool WriteDWord(const char16_t* key, const char16_t* name, uint32_t value, uint32_t flags);
    static bool WriteDWord8(const char* key, const char* name, uint32_t value, uint32_t flags);
    static bool WriteBool(const char16_t* key, const char16_t* name, bool value, uint32_t flags);
    static bool WriteBool8(const char* key, const char* name, bool value, uint32_t flags);
    static bool WriteQWord(const char16_t* key, const char16_t* name, uint64_t value, uint32_t flags);
    static bool WriteQWord8(const char* key, const char* name, uint64_t value, uint32_t flags);
    // The shortest text that reads back as the same double.
    static bool WriteDouble(const char16_t* key, const char16_t* name, double value, uint32_t flags);
    static bool WriteDouble8(const char* key, const char* name, double value, uint32_t flags);
    static bool WriteWString(const char16_t* key, const char16_t* name, const char16_t* text, uint32_t flags);
    static bool WriteWString8(const char* key, const char* name, const char16_t* text, uint32_t flags);
    static bool WriteString8(const char* key, const char* name, const char* text, uint32_t flags);
    static bool WriteUtf8String(const char16_t* key, const char16_t* name, const char* text, uint32_t flags);

    // Location flags 0x1 (user hive first; with 0x8 the key is made there first) and 0x2 (the
    // other roots too); what: 0x1 sub-key names, 0x2 value names, 0x4 stop at the first location
    // that gives any. Freed by FreeEnumerator.
    static KxURegistryEnumerator* Enumerate(const char16_t* key, uint32_t locationFlags, uint32_t what);
    static KxURegistryEnumerator* Enumerate8(const char* key, uint32_t locationFlags, uint32_t what);
    static bool EnumeratorValid(const KxURegistryEnumerator* enumerator);
    static void EnumeratorNext(KxURegistryEnumerator* enumerator);
    static const char16_t* EnumeratorName(const KxURegistryEnumerator* enumerator);
    static const char* EnumeratorName8(KxURegistryEnumerator* enumerator);  // valid until the next call
    static void FreeEnumerator(KxURegistryEnumerator* enumerator);

    static void JoinPath(KxUString* out, const char16_t* base, const char16_t* name);
    static void JoinPath8(KxUString8* out, const char* base, const char* name);

    static bool CreateUserKey(const char16_t* key);           // under the primary root
    static bool DeleteUserKeyTree(const char16_t* fullPath);  // the path as given
    static int32_t DeleteUserRoots();                         // the number of roots
};
