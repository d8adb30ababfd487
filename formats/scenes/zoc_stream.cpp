// The converted-model cache's streams: a cache is a document with one more chunk, which records
// the source it was converted from and is read first, as the gate that lets the rest be read.
#include "formats/scenes/zoc_stream.h"

#include <cstring>

#include "formats/native/zor_chunks.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/scene_plugin.h"
#include "formats/scenes/scene_zav.h"
#include "runtime/sys_file.h"
#include "storage/object_stream.h"

namespace {

// A stream error the plug-in's own data caused.
constexpr int32_t kZocBadData = 16;

// Compares the last path parts only, so a source that now lies in another folder still matches.
// Null data counts as empty text.
bool ZocSameFileName(const char16_t* a, const char16_t* b) {
    KxUString nameA, nameB;
    KxUSysFile::GetFileName(a, &nameA);
    KxUSysFile::GetFileName(b, &nameB);
    return nameA.GetLength() == nameB.GetLength() &&
           KxUWcsEqual(nameA.GetData() ? nameA.GetData() : u"", nameB.GetData() ? nameB.GetData() : u"");
}

// Comparing lengths first and putting u"" for null makes an unassigned string equal to an empty
// one.
bool ZocSameText(const KxUString& a, const KxUString& b) {
    return a.GetLength() == b.GetLength() &&
           KxUWcsEqual(a.GetData() ? a.GetData() : u"", b.GetData() ? b.GetData() : u"");
}

// Keeps the plug-in activated for one call into it.
class ZocAcquiredPlugin {
public:
    // The plug-in must not be null. The destructor gives the activation back on whichever way the
    // caller's scope is left.
    explicit ZocAcquiredPlugin(KxOpScenePlugin* plugin) : m_plugin(plugin) { m_plugin->Acquire(); }
    ~ZocAcquiredPlugin() { m_plugin->Release(); }
    ZocAcquiredPlugin(const ZocAcquiredPlugin&) = delete;
    ZocAcquiredPlugin& operator=(const ZocAcquiredPlugin&) = delete;

private:
    KxOpScenePlugin* m_plugin;
};

}  // namespace

// Lets one entry serve several reads: a read that stops early then leaves nothing of the file
// before it.
void KxOpZocCacheEntry::ResetEntry() {
    Reset();
    validity = eNotRead;
    formatNumber = -1;
    storedResult = 0;
    storedSourcePath.Assign(nullptr);
    sourceTime = 0;
    sourceSize = 0;
    hasPluginData = 0;
}

void KxOpDBCacheReadChunk::ReadBody(KxUReadStream& body) {
    ReadCacheBody(body, stream->GetDocumentVersion(), helper);
}

// Reads the fields in the order WriteCacheBody writes them, so the two must change together.
// Validity climbs in steps: 0 until every common field is read, 1 from there on, 2 once all tests
// pass. Each early return leaves the step reached so far.
void KxOpDBCacheReadChunk::ReadCacheBody(KxUReadStream& body, int32_t documentVersion,
                                         KxOpZocReadChunkStreamHelper* helper) {
    KxOpZocCacheEntry& entry = *helper->entry;
    entry.ResetEntry();
    entry.formatNumber = body.ReadInt32();
    // The layout below holds for format 7 only, so for another number nothing more is read and
    // validity stays 0.
    if (body.error || entry.formatNumber != kFormatNumber) return;
    entry.storedResult = int32_t(body.ReadKind12Word());
    body.ReadWideString(entry.storedSourcePath);
    KxUString storedSheet;
    body.ReadWideString(storedSheet);
    entry.sourceTime = body.ReadUInt64();
    entry.sourceSize = body.ReadUInt64();
    if (body.error) return;
    entry.Read(&body);
    if (body.error) return;
    entry.hasPluginData = int32_t(body.ReadBoolWord());
    if (body.error) return;
    // The fields are whole from here on. A test that fails below means the cache does not fit its
    // source, not that it is damaged, so validity stays 1.
    entry.validity = KxOpZocCacheEntry::eRead;
    if (documentVersion != kCurrentVersion) return;

    KxOpScenePlugin* plugin = helper->sourcePlugin;
    // A registry plug-in that is no scene plug-in becomes null here and is handled as absent.
    if (!plugin) plugin = dynamic_cast<KxOpScenePlugin*>(KxOpPluginRegistry::FindPluginOfSource(entry));
    const KxUString* compared = &entry.storedSourcePath;
    // The caller's path takes the place of the stored one when the file names agree, so time and
    // size are taken from the file the caller means. With neither a caller's path nor a plug-in,
    // validity stays 1.
    if (helper->sourcePath.GetLength() > 0) {
        if (!ZocSameFileName(helper->sourcePath.GetData(), entry.storedSourcePath.GetData())) return;
        compared = &helper->sourcePath;
    } else if (!plugin) {
        return;
    }
    int64_t time = 0;
    uint64_t size = 0;
    if (compared->GetLength() == 0 || !KxUSysFile::GetSizeAndTime(compared->GetData(), &time, &size)) return;
    // Both must be equal, not just newer or larger: a stored size of 5000 against 5001 now leaves
    // validity 1, and so does a source with an older time.
    if (uint64_t(time) != entry.sourceTime || size != entry.sourceSize) return;
    if (!ZocSameText(helper->sheetId, storedSheet)) return;
    if (entry.IsOutOfDate(nullptr, compared->GetData(), plugin) != 0) return;
    if (!entry.hasPluginData) {
        entry.validity = KxOpZocCacheEntry::eValid;
        return;
    }
    // Only the plug-in can judge its own data, so without one a cache that has such data cannot
    // reach validity 2.
    if (!plugin) return;
    const ZocAcquiredPlugin acquired(plugin);
    // The plug-in reads from the same body, so its approval counts only if the stream is still
    // without error afterwards.
    if (plugin->CheckCacheData(&body, &entry) != 0 && !body.error) entry.validity = KxOpZocCacheEntry::eValid;
}

KxOpZorReadChunkStream* KxOpZocReadChunkStreamHelper::CreateStream(const char16_t* path, KxUChunkFile* file,
                                                                   KxOpSceneZav* scene) {
    return new KxOpZocReadChunkStream(path, file, scene, this);
}

bool KxOpZocReadChunkStreamHelper::ReadCacheChunk(KxOpZorReadChunkStream* stream) {
    const int32_t index = stream->FindChunk(KxOpZorChunkNames::kCache);
    return index >= 0 && stream->GetChunk(index)->Read(nullptr, 0, 1);
}

bool KxOpZocReadChunkStreamHelper::AcceptsStream(KxOpZorReadChunkStream* stream) {
    // The result is not needed: the verdict is in the entry's validity, and a caller that does not
    // ask for a valid cache accepts the stream either way.
    ReadCacheChunk(stream);
    return !mustBeValid || (entry && entry->validity == KxOpZocCacheEntry::eValid);
}

KxUReadChunk* KxOpZocReadChunkStream::CreateChunk(const char* chunkName) {
    // The chunk needs an entry to fill. Without one the name goes to the base class like any
    // other.
    if (std::strcmp(chunkName, KxOpZorChunkNames::kCache) == 0 && m_helper && m_helper->entry)
        return new KxOpDBCacheReadChunk(this, chunkName, m_helper);
    return KxOpZorReadChunkStream::CreateChunk(chunkName);
}

void KxOpZocWriteChunkStreamHelper::AddFormatChunks(KxOpZorWriteChunkStream* stream, KxOpSceneZav*) {
    new KxOpDBCacheWriteChunk(stream, KxOpZorChunkNames::kCache, this);
}

void KxOpDBCacheWriteChunk::WriteCacheBody(KxUWriteStream& body, const KxOpZocWriteChunkStreamHelper& h) {
    body.WriteInt32Value(KxOpDBCacheReadChunk::kFormatNumber);
    body.WriteKind12Word(h.sourceScene ? h.sourceScene->GetLastLoadResult() : 0);
    body.WriteWideString(h.sourcePath.GetData() ? h.sourcePath.GetData() : u"");
    body.WriteWideString(h.sheetId.GetData() ? h.sheetId.GetData() : u"");
    body.WriteUInt64(h.sourceTime);
    body.WriteUInt64(h.sourceSize);
    // The information part is written even when there is none, since the reader expects it at this
    // place.
    if (h.cacheInfo) {
        h.cacheInfo->Write(&body);
    } else {
        const KxOpCacheInfo none;
        none.Write(&body);
    }
    KxOpScenePlugin* plugin = h.sourceScene ? h.sourceScene->GetPlugin() : nullptr;
    const bool withData = plugin && plugin->HasCacheData(h.sourceScene);
    // The flag goes before the data, so that the reader knows whether to call CheckCacheData on
    // what follows.
    body.WriteBoolWord(withData ? 1 : 0);
    if (withData && !plugin->WriteCacheData(&body, h.sourceScene)) body.SetError(kZocBadData);
}
