/*
 * Records what a converted model was made from, so that a later load can tell whether it still
 * holds. KxOpSceneDescribeXRefs adds references and dependencies by name; Complete then fills in
 * file stamps, plug-in versions, options and global option values. IsOutOfDate compares that
 * record with the present state and stops at the first difference. Write and Read follow the
 * layout of the stream's version, with separate code for those before eIdentityVersion, and
 * ResolveReferences looks up the files again. The three lists own their entries: copying a record
 * duplicates them and resetting it deletes them.
 */
#include "formats/scenes/cache_info.h"

#include "formats/native/file_resolver.h"
#include "formats/plugins/option_editor.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene_plugin.h"
#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/option_stream.h"
#include "scene/global_props.h"
#include "storage/object_stream.h"

namespace {

// Older streams hold this one option as a bare number; WriteOlder and ReadOlder convert between
// the two forms.
constexpr const char* kCollapseOption = "model.performance.load.collapse";
// The strategies a stored reference is resolved with: all but the alias learnt from a fallback.
constexpr int32_t kResolveFlags = 0x8FF;
// Option sets the conversion does not depend on.
constexpr const char* kFileReadersSet = "file_readers";
constexpr uint32_t kUnrecordedSetFlag = 0x20;
// Tested against the flags of the single option, not those of its set.
constexpr uint32_t kRecordedOptionFlag = 0x1;

// Null and empty count as equal, so a text that was never assigned matches one that was stored
// empty.
bool SameText(const char16_t* a, const char16_t* b) {
    return KxUWcsCompare(a ? a : u"", b ? b : u"") == 0;
}

bool SameText(const char* a, const char* b) {
    return KxUStrCompare(a ? a : "", b ? b : "") == 0;
}

// Null for an empty name, an unregistered plug-in or one of another kind. The cast comes on top of
// the kind check because a kind is only a number and does not prove the class.
KxOpScenePlugin* FindScenePlugin(const char* name) {
    if (!name || !name[0]) return nullptr;
    KxOpPlugin* plugin = KxOpPluginRegistry::FindPluginByName(name);
    if (!plugin || plugin->GetKind() != ePLUGIN_SCENE) return nullptr;
    return dynamic_cast<KxOpScenePlugin*>(plugin);
}

// The plug-in's option set as a copy of the record's own, counted once for the caller; null
// when it has none.
KxUExOptionSet* CopyPluginOptions(KxOpPlugin* plugin) {
    KxUOptionSet* own = nullptr;
    plugin->GetOptionSet(&own);
    if (!own) return nullptr;
    KxUExOptionSet* copy = KxOpCopyOptionSet(own);
    // This reference is the caller's to release, even after passing the copy to SetOptions, which
    // adds one of its own.
    copy->AddRef();
    own->Release();
    return copy;
}

// Resolution of a stored reference; 0 when found.
int32_t ResolveReference(const char16_t* savedLocation, const char16_t* referenceFile, const char16_t* path,
                         KxUString* resolved) {
    KxOpFileResolveRequest request;
    request.flags = kResolveFlags;
    request.savedLocation.Assign(savedLocation);
    request.referenceFile.Assign(referenceFile);
    return KxOpFileResolver::Resolve(&request, path, resolved, nullptr);
}

// Depth first in index order; sets of file readers and sets flagged as not shaping conversions
// are passed over with everything below them.
void CollectOptions(KxUOptionSet* set, KxUPtrVector<KxOpCacheOptionValue>* out) {
    const int32_t count = set->GetCount();
    KxUData value;
    KxUString8 path;
    for (int32_t i = 0; i < count; ++i) {
        // A non-null result is a nested set to descend into; with null, the value holds the option
        // itself.
        if (KxUOptionSet* sub = set->GetValue(i, &value)) {
            if (!SameText(set->GetOptionName(i), kFileReadersSet) && !(sub->GetFlags() & kUnrecordedSetFlag))
                CollectOptions(sub, out);
            continue;
        }
        if (!(set->GetOptionFlags(i) & kRecordedOptionFlag)) continue;
        // The full path is stored because IsOutOfDate later looks the option up globally by it.
        set->GetOptionPath(i, &path);
        out->PushBack(new KxOpCacheOptionValue(path.GetData(), value));
    }
}

void WriteIdentity(KxUWriteStream* stream, const KxOpCachePluginRef& identity) {
    stream->WriteString8(identity.name);
    stream->WriteInt32Value(identity.version);
    // Tells the reader whether an option set follows. ReadIdentity has to take name, version, flag
    // and set in this same order.
    stream->WriteBoolWord(identity.options ? 1 : 0);
    if (identity.options) identity.options->WriteStream(stream);
}

void ReadIdentity(KxUReadStream* stream, KxOpCachePluginRef* identity) {
    stream->ReadString(identity->name);
    identity->version = stream->ReadInt32();
    // After a stream error the flag means nothing, so no set is read then and the identity keeps
    // the options it had.
    if (!stream->ReadBoolWord() || stream->error) return;
    identity->SetOptions(KxUExOptionSet::ReadStream(stream));
}

void WriteReference(KxUWriteStream* stream, const KxOpCacheReference& ref, bool withTimes) {
    stream->WriteKxUString(ref.referenceText);
    stream->WriteKxUString(ref.resolvedPath);
    // The stamp follows only a path that is not empty. ReadReferenceAfter applies the same test to
    // the path it has just read, which keeps both sides in step without a flag in the stream.
    if (!withTimes || ref.resolvedPath.GetLength() == 0) return;
    stream->WriteUInt64(uint64_t(ref.time));
    stream->WriteUInt64(ref.size);
}

// The rest of a reference after its text: a new reference, or null at a stream error. An empty
// resolved path reads as none.
KxOpCacheReference* ReadReferenceAfter(KxUReadStream* stream, const KxUString& text, bool withTimes) {
    KxUString resolved;
    stream->ReadWideString(resolved);
    int64_t time = 0;
    uint64_t size = 0;
    if (withTimes && resolved.GetLength() > 0) {
        time = int64_t(stream->ReadUInt64());
        size = stream->ReadUInt64();
    }
    // Checked once after the last read and before the allocation, so an error leaves no
    // half-filled reference to delete.
    if (stream->error) return nullptr;
    auto* ref =
        new KxOpCacheReference(text.GetData(), resolved.GetLength() > 0 ? resolved.GetData() : nullptr);
    ref->time = time;
    ref->size = size;
    return ref;
}

bool IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

template <typename T>
void DeleteAll(KxUPtrVector<T>* entries) {
    for (int32_t i = 0; i < entries->GetLength(); ++i) delete entries->GetAt(i);
    // Emptied after the deletes, so that no dangling pointer stays in the list and a second call
    // does nothing.
    entries->Resize(0);
}

template <typename T>
void CopyAll(const KxUPtrVector<T>& from, KxUPtrVector<T>* to) {
    // Adds to the target without clearing it. The callers pass lists that are empty, either in a
    // new object or after Reset.
    to->Reserve(from.GetLength());
    for (int32_t i = 0; i < from.GetLength(); ++i) to->PushBack(new T(*from.GetAt(i)));
}

}  // namespace

// Version and options are filled in later by RefreshPlugin, which looks the plug-in up by this
// name.
KxOpCachePluginRef::KxOpCachePluginRef(const char* pluginName) {
    name.Assign(pluginName);
}

KxOpCachePluginRef::KxOpCachePluginRef(const KxOpCachePluginRef& other) : version(other.version) {
    name.Assign(other.name.GetData());
    // Shares the set with the other identity by adding a reference; the options themselves are not
    // duplicated.
    SetOptions(other.options);
}

KxOpCachePluginRef::~KxOpCachePluginRef() {
    SetOptions(nullptr);
}

// An empty name together with version -1 means that no plug-in is recorded, a state MatchesPlugin
// accepts as a match.
void KxOpCachePluginRef::ClearIdentity() {
    name.Assign(nullptr);
    version = -1;
    SetOptions(nullptr);
}

void KxOpCachePluginRef::SetOptions(KxUExOptionSet* set) {
    // Counted before the old set is released: when both are the same object, releasing first could
    // destroy it while it is still needed.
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

// Takes the stamp the file has now. If nothing is found, the path is emptied along with the stamp,
// which turns the entry into a missing reference: IsOutOfDate then asks whether the file has
// turned up, and no stamp is written for it.
void KxOpCacheReference::Refresh() {
    if (KxOpCacheInfo::StatPath(resolvedPath.GetData(), &time, &size)) return;
    resolvedPath.Assign(nullptr);
    time = 0;
    size = 0;
}

// Time and size must both be equal, so a file replaced by an older one counts as changed too. A
// reference without a path is not current; IsOutOfDate deals with those before it asks.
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

// The base copy shares the option set, but the lists are duplicated entry by entry, because each
// record deletes its own.
KxOpCacheInfo::KxOpCacheInfo(const KxOpCacheInfo& other) : KxOpCachePluginRef(other) {
    CopyAll(other.dependencies, &dependencies);
    CopyAll(other.references, &references);
    CopyAll(other.optionValues, &optionValues);
}

KxOpCacheInfo::~KxOpCacheInfo() {
    DeleteEntries();
}

void KxOpCacheInfo::Assign(const KxOpCacheInfo& other) {
    // Without this, Reset would delete the very entries that are about to be copied.
    if (&other == this) return;
    Reset();
    name.Assign(other.name.GetData());
    version = other.version;
    SetOptions(other.options);
    CopyAll(other.dependencies, &dependencies);
    CopyAll(other.references, &references);
    CopyAll(other.optionValues, &optionValues);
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

// The lists are compared index by index, so the same entries in another order make two records
// differ. The option sets of the identities take no part.
int32_t KxOpCacheInfo::Equals(const KxOpCacheInfo& other) const {
    if (!SameText(name.GetData(), other.name.GetData()) || version != other.version) return 0;
    if (dependencies.GetLength() != other.dependencies.GetLength() ||
        references.GetLength() != other.references.GetLength() ||
        optionValues.GetLength() != other.optionValues.GetLength())
        return 0;
    for (int32_t i = 0; i < dependencies.GetLength(); ++i) {
        const KxOpCachePluginRef& a = *dependencies[i];
        const KxOpCachePluginRef& b = *other.dependencies[i];
        if (!SameText(a.name.GetData(), b.name.GetData()) || a.version != b.version) return 0;
    }
    for (int32_t i = 0; i < references.GetLength(); ++i) {
        const KxOpCacheReference& a = *references[i];
        const KxOpCacheReference& b = *other.references[i];
        if (!SameText(a.referenceText.GetData(), b.referenceText.GetData()) ||
            !SameText(a.resolvedPath.GetData(), b.resolvedPath.GetData()) || a.time != b.time ||
            a.size != b.size)
            return 0;
    }
    for (int32_t i = 0; i < optionValues.GetLength(); ++i) {
        const KxOpCacheOptionValue& a = *optionValues[i];
        const KxOpCacheOptionValue& b = *other.optionValues[i];
        if (!SameText(a.path.GetData(), b.path.GetData()) || !a.value.Equals(b.value)) return 0;
    }
    return 1;
}

int32_t KxOpCacheInfo::MatchesPlugin(const KxOpCachePluginRef& identity, KxOpScenePlugin* plugin) {
    // Nothing was recorded, so there is nothing to contradict.
    if (identity.name.GetLength() == 0 && identity.version == -1) return 1;
    // A plug-in handed in by the caller saves the lookup but still has to pass the name and
    // version check. One that is no longer registered cannot match.
    if (!plugin) plugin = FindScenePlugin(identity.name.GetData());
    if (!plugin) return 0;
    if (!SameText(plugin->GetName(), identity.name.GetData()) || plugin->GetVersion() != identity.version)
        return 0;
    KxUOptionSet* own = nullptr;
    plugin->GetOptionSet(&own);
    // Without options on the plug-in's side, the match holds only if the record has none either.
    if (!own) return identity.options ? 0 : 1;
    const bool same = identity.options && KxUExOptionSet::SetsEqual(identity.options, own);
    own->Release();
    return same ? 1 : 0;
}

void KxOpCacheInfo::RefreshPlugin(KxOpCachePluginRef* identity) {
    // Looked up before ClearIdentity, which wipes the name that the lookup needs. If the plug-in
    // is not found, the identity stays cleared.
    KxOpScenePlugin* plugin = FindScenePlugin(identity->name.GetData());
    identity->ClearIdentity();
    if (!plugin) return;
    identity->name.Assign(plugin->GetName());
    identity->version = plugin->GetVersion();
    KxUExOptionSet* options = CopyPluginOptions(plugin);
    identity->SetOptions(options);
    // SetOptions has added its own reference, so the one received from CopyPluginOptions is given
    // back.
    if (options) options->Release();
}

int32_t KxOpCacheInfo::IsOutOfDate(const char16_t* savedLocation, const char16_t* referenceFile,
                                   KxOpScenePlugin* plugin) const {
    // Needed for the references below as well as for the match: without a plug-in, a reference
    // that was missing makes the record out of date at once.
    if (!plugin) plugin = FindScenePlugin(name.GetData());
    KxUString resolved;
    for (int32_t i = 0; i < references.GetLength(); ++i) {
        const KxOpCacheReference& ref = *references[i];
        if (ref.resolvedPath.GetLength() > 0) {
            // A file found earlier must still be there with the same stamp; it is not searched for
            // in other places here.
            if (!ref.IsCurrent()) return 1;
            continue;
        }
        // Missing when the model was made: it stays current while it cannot be found.
        if (!plugin ||
            ResolveReference(savedLocation, referenceFile, ref.referenceText.GetData(), &resolved) == 0)
            return 1;
    }
    if (!MatchesPlugin(plugin)) return 1;
    for (int32_t i = 0; i < dependencies.GetLength(); ++i) {
        if (!MatchesPlugin(*dependencies[i], nullptr)) return 1;
    }
    KxUData now;
    for (int32_t i = 0; i < optionValues.GetLength(); ++i) {
        const KxOpCacheOptionValue& recorded = *optionValues[i];
        // Clears the previous option's value, so it cannot be compared by mistake.
        now.Clear();
        // An option that can no longer be read counts as changed, just like one with a different
        // value.
        if (!KxUOptionSet::GetGlobalValue(recorded.path.GetData(), &now) || !now.Equals(recorded.value))
            return 1;
    }
    return 0;
}

// Turns the collected names into a full record of the present state, so it has to run after the
// last reference and dependency has been added.
void KxOpCacheInfo::Complete() {
    for (int32_t i = 0; i < references.GetLength(); ++i) references[i]->Refresh();
    RefreshPlugin();
    for (int32_t i = 0; i < dependencies.GetLength(); ++i) RefreshPlugin(dependencies[i]);
    // The values are gathered anew below; without this, a second call would list each option
    // twice.
    DeleteAll(&optionValues);
    // Held until the function returns, which covers the whole walk through the global set.
    KxUOptionGlobalLock lock;
    if (KxUOptionSet* global = KxUOptionSet::GetGlobalSet()) CollectOptions(global, &optionValues);
}

// Searches by the stored path, or by the original text when there is none. On success only the
// path changes and the recorded time and size stay, so a file that was moved with its stamp intact
// still passes IsCurrent. On failure the entry becomes a missing reference.
void KxOpCacheInfo::ResolveReferences(const char16_t* savedLocation, const char16_t* referenceFile) {
    KxUString resolved;
    for (int32_t i = 0; i < references.GetLength(); ++i) {
        KxOpCacheReference& ref = *references[i];
        const KxUString& path = ref.resolvedPath.GetLength() > 0 ? ref.resolvedPath : ref.referenceText;
        if (path.GetLength() == 0) continue;
        // After a Swap this holds the previous reference's old path, which must not pass for a
        // result of the next search.
        resolved.Assign(nullptr);
        if (ResolveReference(savedLocation, referenceFile, path.GetData(), &resolved) == 0 &&
            resolved.GetLength() > 0) {
            ref.resolvedPath.Swap(resolved);
            continue;
        }
        ref.resolvedPath.Assign(nullptr);
        ref.time = 0;
        ref.size = 0;
    }
}

void KxOpCacheInfo::Write(KxUWriteStream* stream) const {
    // The layout version of the stream. It hides the member of the same name, the plug-in's
    // version, which WriteIdentity still reaches through the object.
    const int32_t version = stream->schemaVersion;
    if (version < eIdentityVersion) {
        WriteOlder(stream, version);
        return;
    }
    WriteIdentity(stream, *this);
    stream->WriteInt32Value(dependencies.GetLength());
    for (int32_t i = 0; i < dependencies.GetLength(); ++i) WriteIdentity(stream, *dependencies[i]);
    WriteReferenceList(stream, version);
    stream->WriteInt32Value(optionValues.GetLength());
    for (int32_t i = 0; i < optionValues.GetLength(); ++i) {
        stream->WriteString8(optionValues[i]->path);
        optionValues[i]->value.Write(stream);
    }
}

// Counts are only trusted as far as the items that follow them read: nothing is reserved by them.
void KxOpCacheInfo::Read(KxUReadStream* stream) {
    // Cleared first, so a read that fails midway leaves just the entries read so far and none from
    // before.
    Reset();
    const int32_t version = stream->dataVersion;
    if (version < eIdentityVersion) {
        ReadOlder(stream, version);
        return;
    }
    ReadIdentity(stream, this);
    int32_t count = stream->ReadCount();
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        auto* dependency = new KxOpCachePluginRef;
        ReadIdentity(stream, dependency);
        if (stream->error) {
            // Not in the list yet, so nothing else would delete it.
            delete dependency;
            return;
        }
        dependencies.PushBack(dependency);
    }
    ReadReferenceList(stream, version);
    count = stream->ReadCount();
    KxUString8 path;
    KxUData value;
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        stream->ReadString(path);
        value.Read(stream);
        // The error is tested again after both reads, so a damaged last entry is dropped and the
        // earlier ones stay.
        if (!stream->error) optionValues.PushBack(new KxOpCacheOptionValue(path.GetData(), value));
        value.Clear();
    }
}

void KxOpCacheInfo::WriteReferenceList(KxUWriteStream* stream, int32_t version) const {
    stream->WriteInt32Value(references.GetLength());
    for (int32_t i = 0; i < references.GetLength(); ++i)
        WriteReference(stream, *references[i], version >= eTimesVersion);
}

// A reference that fails comes back as null and is not added; the loop then ends at the stream
// error that caused it.
void KxOpCacheInfo::ReadReferenceList(KxUReadStream* stream, int32_t version) {
    const int32_t count = stream->ReadCount();
    KxUString text;
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        stream->ReadWideString(text);
        if (KxOpCacheReference* ref = ReadReferenceAfter(stream, text, version >= eTimesVersion))
            references.PushBack(ref);
    }
}

// Layouts before eIdentityVersion have no place for dependencies, and of the option values they
// keep only the collapse mode. Those parts of the record are lost on the way through such a
// stream.
void KxOpCacheInfo::WriteOlder(KxUWriteStream* stream, int32_t version) const {
    stream->WriteString8(name);
    // The member is the plug-in's version, while the parameter is the stream's.
    stream->WriteInt32Value(this->version);
    if (version >= eCountedVersion) {
        // The option's value is a name, and its number suffix is what the stream stores. It stays
        // 0 when the option was not recorded.
        int32_t mode = 0;
        for (int32_t i = 0; i < optionValues.GetLength(); ++i) {
            const KxOpCacheOptionValue& option = *optionValues[i];
            if (SameText(option.path.GetData(), kCollapseOption) && option.value.GetName())
                mode = option.value.GetName()->GetNumberSuffix();
        }
        stream->WriteInt32Value(mode);
        WriteReferenceList(stream, version);
    } else {
        for (int32_t i = 0; i < references.GetLength(); ++i)
            WriteReference(stream, *references[i], version >= eTimesVersion);
        // These layouts have no count; the empty text is the end mark that ReadOlder looks for.
        stream->WriteString("");
    }
    // An identity without options writes a count of 0 and no values.
    const int32_t count = options ? options->GetCount() : 0;
    stream->WriteInt32Value(count);
    KxUData value;
    for (int32_t i = 0; i < count; ++i) {
        value.Clear();
        // A nested set travels as an empty value.
        if (options->GetValue(i, &value)) value.Clear();
        value.Write(stream);
    }
}

void KxOpCacheInfo::ReadOlder(KxUReadStream* stream, int32_t version) {
    stream->ReadString(name);
    this->version = stream->ReadInt32();
    // Streams before eCountedVersion carry no mode, so it is taken as 0.
    const int32_t mode = version >= eCountedVersion ? stream->ReadInt32() : 0;
    if (stream->error) return;
    KxUData collapse;
    // Turns the number back into a name value, so that the entry compares like one gathered by
    // Complete.
    collapse.SetName(KxOaCollapseTypeValue(mode));
    optionValues.PushBack(new KxOpCacheOptionValue(kCollapseOption, collapse));
    const bool withTimes = version >= eTimesVersion;
    if (version >= eCountedVersion) {
        ReadReferenceList(stream, version);
    } else {
        // The list ends at an empty text; a stream that ends first is damaged.
        KxUString text;
        while (!stream->error) {
            stream->ReadWideString(text);
            // An error and the end mark both leave the loop; the checks of the stream after it
            // tell them apart.
            if (stream->error || text.GetLength() == 0) break;
            if (KxOpCacheReference* ref = ReadReferenceAfter(stream, text, withTimes))
                references.PushBack(ref);
        }
    }
    const int32_t count = stream->ReadCount();
    if (stream->error) return;
    // The values fill a copy of the current plug-in's options only when they still line up.
    KxOpScenePlugin* plugin = FindScenePlugin(name.GetData());
    KxUExOptionSet* copy = plugin ? CopyPluginOptions(plugin) : nullptr;
    // With five stored values and a plug-in that now has six options, the copy is dropped. The
    // identity then ends up without options, and MatchesPlugin reports a difference from a plug-in
    // that has some.
    if (copy && copy->GetCount() != count) {
        copy->Release();
        copy = nullptr;
    }
    KxUData value;
    // The values are read even when there is no copy to fill, since the stream has to move past
    // them.
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        value.Clear();
        value.Read(stream);
        // A nested set was written as an empty value, so its slot is left as the plug-in's own
        // options have it.
        if (copy && !stream->error && !copy->GetSubSet(i)) copy->SetValueAt(i, value, nullptr);
    }
    SetOptions(copy);
    // The identity holds its own reference by now, so the local one is released.
    if (copy) copy->Release();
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
    if (!pattern) return StatOsPath(path, nullptr, time, size);
    KxUString folder;
    // A pattern right below a root keeps the root as its folder.
    folder.AssignN(path, star - 1 > 0 ? star - 1 : star);
    return StatOsPath(folder.GetData(), path + star + 2, time, size);
}

// The target's list owns the new entry. Its time and size are not looked up here; Refresh does
// that when Complete runs, and it goes by the resolved path alone.
void KxOpSceneDescribeXRefs::AddXRef(const char16_t* referenceText, const char16_t* resolvedPath) {
    m_target->references.PushBack(new KxOpCacheReference(referenceText, resolvedPath));
}

// Adds one entry per call, so a plug-in named twice is listed and checked twice.
void KxOpSceneDescribeXRefs::AddDependency(const char* pluginName) {
    m_target->dependencies.PushBack(new KxOpCachePluginRef(pluginName));
}
