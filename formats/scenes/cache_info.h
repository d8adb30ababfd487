#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/data.h"
#include "runtime/string.h"
#include "runtime/vector.h"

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
    KxOpCacheInfo() = default;
    // The identity by value with the options counted, and copies of every list entry.
    KxOpCacheInfo(const KxOpCacheInfo& other);
    KxOpCacheInfo& operator=(const KxOpCacheInfo&) = delete;
    ~KxOpCacheInfo();

    // No plug-in, version -1, no options, three empty lists.
    void Reset();
    // The modification time and size of a file; of a folder or a pattern "folder/*.ext", the
    // newest time and the number of the matching files in it (sub-folders not counted). false
    // when the path names nothing that can be measured.
    static bool StatPath(const char16_t* path, int64_t* time, uint64_t* size);

    KxUPtrVector<KxOpCachePluginRef> dependencies;
    KxUPtrVector<KxOpCacheReference> references;
    KxUPtrVector<KxOpCacheOptionValue> optionValues;

private:
    // The plain files of a folder that have the extension (all of them for none); false when the
    // folder cannot be listed.
    static bool StatFolder(const char16_t* folder, const char16_t* extension, int64_t* time, uint64_t* size);
    void DeleteEntries();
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
