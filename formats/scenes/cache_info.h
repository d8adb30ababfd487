#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/data.h"
#include "runtime/string.h"
#include "runtime/vector.h"

class KxOpScenePlugin;
class KxUReadStream;
class KxUWriteStream;

class KxUExOptionSet;

// A plug-in a model was made by or depends on, as it was then: internal name, version (-1 none)
// and a copy of its options (counted, or null).
class KX_API KxOpCachePluginRef {
public:
    KxOpCachePluginRef() = default;
    explicit KxOpCachePluginRef(const char* pluginName);  // version -1, no options
    KxOpCachePluginRef(const KxOpCachePluginRef& other);  // the options shared, counted
    KxOpCachePluginRef& operator=(const KxOpCachePluginRef&) = delete;
    ~KxOpCachePluginRef();

    // Empty name, version -1, the options released.
    void ClearIdentity();
    void SetOptions(KxUExOptionSet* set);  // counts the new set, releases the old one

    KxUString8 name;
    int32_t version = -1;
    KxUExOptionSet* options = nullptr;
};

// A file a model was built from: the text that named it, where it was found (empty: it was not),
// and the found file's modification time (seconds since 1970) and size. For a folder or a pattern
// the time is the newest of the matching files and the size their number.
class KX_API KxOpCacheReference {
public:
    KxOpCacheReference(const char16_t* referenceText, const char16_t* resolvedPath);  // time and size 0
    KxOpCacheReference(const KxOpCacheReference& other);
    KxOpCacheReference& operator=(const KxOpCacheReference&) = delete;

    // Measures the resolved path again; when that fails the path is cleared, time and size become 0.
    void Refresh();
    // The resolved path still measures as stored; 0 without a resolved path.
    int32_t IsCurrent() const;

    KxUString referenceText;
    KxUString resolvedPath;
    int64_t time = 0;
    uint64_t size = 0;
};

// A global option value in force when a model was made, under its dotted path.
class KX_API KxOpCacheOptionValue {
public:
    KxOpCacheOptionValue(const char* optionPath, const KxUData& optionValue);
    KxOpCacheOptionValue(const KxOpCacheOptionValue& other);
    KxOpCacheOptionValue& operator=(const KxOpCacheOptionValue&) = delete;

    KxUString8 path;
    KxUData value;
};

// How a model was produced, so that a stored conversion of it can be trusted or rebuilt: the
// producing plug-in (the identity this record begins with), the plug-ins it depends on, the files
// it read and the global options that shaped it. The record owns its lists' entries.
class KX_API KxOpCacheInfo : public KxOpCachePluginRef {
public:
    // Versions of the stream form.
    enum : int32_t {
        eTimesVersion = 62,     // references carry time and size
        eCountedVersion = 72,   // a reference count, and the collapse mode
        eIdentityVersion = 92,  // plug-in identities with options, dependencies and option values
    };

    KxOpCacheInfo() = default;
    // The identity by value with the options counted, and copies of every list entry.
    KxOpCacheInfo(const KxOpCacheInfo& other);
    KxOpCacheInfo& operator=(const KxOpCacheInfo&) = delete;
    ~KxOpCacheInfo();
    // Becomes such a copy of other.
    void Assign(const KxOpCacheInfo& other);

    // No plug-in, version -1, no options, three empty lists.
    void Reset();
    // 1 when the identities, the dependencies' names and versions, the references and the option
    // values are equal; option sets are not compared.
    int32_t Equals(const KxOpCacheInfo& other) const;

    // 1 when the plug-in (without one, the registered scene plug-in of the identity's name) has the
    // identity's name, version and option values; an empty identity always matches.
    int32_t MatchesPlugin(KxOpScenePlugin* plugin) const { return MatchesPlugin(*this, plugin); }
    static int32_t MatchesPlugin(const KxOpCachePluginRef& identity, KxOpScenePlugin* plugin);
    // The identity of the registered scene plug-in of the identity's name: its name, version and a
    // copy of its options; empty when there is none.
    void RefreshPlugin() { RefreshPlugin(this); }
    static void RefreshPlugin(KxOpCachePluginRef* identity);

    // 1 when a stored model made as recorded must be made again: a referenced file changed, a file
    // missing then is found now, a plug-in changed or a recorded option has another value now.
    int32_t IsOutOfDate(const char16_t* savedLocation, const char16_t* referenceFile,
                        KxOpScenePlugin* plugin) const;
    // Fills the record after a load: the references measured, the plug-ins looked up again, and the
    // conversion options of the global tree (option flag 0x1) collected by dotted path.
    void Complete();
    // Resolves every reference again from where the referencing file was saved; one not found any
    // more loses its resolved path, time and size.
    void ResolveReferences(const char16_t* savedLocation, const char16_t* referenceFile);

    // The object-stream form at the stream's version. Reading stops at the first stream error
    // with the entries read before it; the caller tests the stream's error.
    void Read(KxUReadStream* stream);
    void Write(KxUWriteStream* stream) const;
    // The references alone as a count and the records in the version's form (with time and size
    // from eTimesVersion on); reading appends them.
    void WriteReferenceList(KxUWriteStream* stream, int32_t version) const;
    void ReadReferenceList(KxUReadStream* stream, int32_t version);
    // The modification time and size of a file; of a folder or a pattern "folder/*.ext", the
    // newest time and the number of the matching files in it (sub-folders not counted). false
    // when the path names nothing that can be measured.
    static bool StatPath(const char16_t* path, int64_t* time, uint64_t* size);

    KxUPtrVector<KxOpCachePluginRef> dependencies;
    KxUPtrVector<KxOpCacheReference> references;
    KxUPtrVector<KxOpCacheOptionValue> optionValues;

private:
    // A plain file's own time and size; of a folder, over its plain files that have the extension
    // (all of them for none). false for anything else, or what cannot be measured.
    static bool StatOsPath(const char16_t* path, const char16_t* extension, int64_t* time, uint64_t* size);
    void DeleteEntries();
    void ReadOlder(KxUReadStream* stream, int32_t version);
    void WriteOlder(KxUWriteStream* stream, int32_t version) const;
};

// What a scene tells about the files and plug-ins its model came from.
class KX_API KxOpDescribeXRefs {
public:
    virtual void AddXRef(const char16_t* referenceText, const char16_t* resolvedPath) = 0;
    virtual void AddDependency(const char* pluginName) = 0;

protected:
    ~KxOpDescribeXRefs() = default;
};

// Appends what a scene describes to a model's cache information: references with time and size 0
// (measured later by Complete) and dependencies without version or options.
class KX_API KxOpSceneDescribeXRefs final : public KxOpDescribeXRefs {
public:
    explicit KxOpSceneDescribeXRefs(KxOpCacheInfo* target) : m_target(target) {}

    void AddXRef(const char16_t* referenceText, const char16_t* resolvedPath) override;
    void AddDependency(const char* pluginName) override;

private:
    KxOpCacheInfo* m_target;
};
