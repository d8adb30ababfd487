#include "formats/scenes/cache_info.h"

#include "runtime/option_set.h"
#include "runtime/sys_file.h"

namespace {

bool IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

template <typename T>
void DeleteAll(KxUPtrVector<T>* entries) {
    for (int32_t i = 0; i < entries->GetLength(); ++i) delete entries->GetAt(i);
    entries->Resize(0);
}

template <typename T>
void CopyAll(const KxUPtrVector<T>& from, KxUPtrVector<T>* to) {
    to->Reserve(from.GetLength());
    for (int32_t i = 0; i < from.GetLength(); ++i) to->PushBack(new T(*from.GetAt(i)));
}

}  // namespace

KxOpCachePluginRef::KxOpCachePluginRef(const char* pluginName) {
    name.Assign(pluginName);
}

KxOpCachePluginRef::KxOpCachePluginRef(const KxOpCachePluginRef& other) : version(other.version) {
    name.Assign(other.name.GetData());
    SetOptions(other.options);
}

KxOpCachePluginRef::~KxOpCachePluginRef() {
    SetOptions(nullptr);
}

void KxOpCachePluginRef::ClearIdentity() {
    name.Assign(nullptr);
    version = -1;
    SetOptions(nullptr);
}

void KxOpCachePluginRef::SetOptions(KxUExOptionSet* set) {
    if (set) set->AddRef();
    if (options) options->Release();
    options = set;
}

KxOpCacheReference::KxOpCacheReference(const char16_t* text, const char16_t* resolved) {
    referenceText.Assign(text);
    resolvedPath.Assign(resolved);
}

KxOpCacheReference::KxOpCacheReference(const KxOpCacheReference& other) : time(other.time), size(other.size) {
    referenceText.Assign(other.referenceText.GetData());
    resolvedPath.Assign(other.resolvedPath.GetData());
}

void KxOpCacheReference::Refresh() {
    if (KxOpCacheInfo::StatPath(resolvedPath.GetData(), &time, &size)) return;
    resolvedPath.Assign(nullptr);
    time = 0;
    size = 0;
}

int32_t KxOpCacheReference::IsCurrent() const {
    if (resolvedPath.GetLength() == 0) return 0;
    int64_t nowTime = 0;
    uint64_t nowSize = 0;
    return KxOpCacheInfo::StatPath(resolvedPath.GetData(), &nowTime, &nowSize) && nowTime == time &&
           nowSize == size;
}

KxOpCacheOptionValue::KxOpCacheOptionValue(const char* optionPath, const KxUData& optionValue) {
    path.Assign(optionPath);
    value.Assign(optionValue);
}

KxOpCacheOptionValue::KxOpCacheOptionValue(const KxOpCacheOptionValue& other) {
    path.Assign(other.path.GetData());
    value.Assign(other.value);
}

KxOpCacheInfo::KxOpCacheInfo(const KxOpCacheInfo& other) : KxOpCachePluginRef(other) {
    CopyAll(other.dependencies, &dependencies);
    CopyAll(other.references, &references);
    CopyAll(other.optionValues, &optionValues);
}

KxOpCacheInfo::~KxOpCacheInfo() {
    DeleteEntries();
}

void KxOpCacheInfo::Reset() {
    ClearIdentity();
    DeleteEntries();
}

void KxOpCacheInfo::DeleteEntries() {
    DeleteAll(&dependencies);
    DeleteAll(&references);
    DeleteAll(&optionValues);
}

// A path is a pattern only in the form folder, separator, "*", "." and extension; any other text,
// a "*" at either end among them, names itself.
bool KxOpCacheInfo::StatPath(const char16_t* path, int64_t* time, uint64_t* size) {
    const int32_t length = KxUWcsLen(path);
    if (length == 0) return false;
    int32_t star = 0;
    while (star < length && path[star] != u'*') ++star;
    const bool pattern = star < length && star > 0 && IsSeparator(path[star - 1]) && star + 1 < length &&
                         path[star + 1] == u'.';
    if (!pattern) {
        if (StatFolder(path, nullptr, time, size)) return true;
        return KxUSysFile::GetSizeAndTime(path, time, size);
    }
    KxUString folder;
    // A pattern right below a root keeps the root as its folder.
    folder.AssignN(path, star - 1 > 0 ? star - 1 : star);
    if (StatFolder(folder.GetData(), path + star + 2, time, size)) return true;
    return KxUSysFile::GetSizeAndTime(folder.GetData(), time, size);
}

void KxOpSceneDescribeXRefs::AddXRef(const char16_t* referenceText, const char16_t* resolvedPath) {
    m_target->references.PushBack(new KxOpCacheReference(referenceText, resolvedPath));
}

void KxOpSceneDescribeXRefs::AddDependency(const char* pluginName) {
    m_target->dependencies.PushBack(new KxOpCachePluginRef(pluginName));
}
