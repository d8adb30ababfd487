// The native document plug-in. Reading goes through the document read stream; a file that is no
// chunk container may still be a scene archive of the oldest documents, read record by record.
#include "formats/scenes/zor_plugin.h"

#include <cstdio>
#include <cstring>

#include "formats/native/zav_chunks.h"
#include "formats/native/zav_stream.h"
#include "formats/native/zor_read_stream.h"
#include "formats/native/zor_write_stream.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/legacy_records.h"
#include "formats/scenes/scene_set_plugin.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/sheet_info.h"
#include "formats/scenes/vav_plugin.h"
#include "formats/scenes/vav_stream.h"
#include "kernel/element.h"
#include "kernel/file_database_element.h"
#include "kernel/file_info.h"
#include "kernel/progress.h"
#include "runtime/component.h"
#include "runtime/lock.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "runtime/page_out.h"
#include "runtime/resource.h"
#include "runtime/sys_file.h"
#include "scene/archive.h"
#include "scene/partition.h"
#include "scene/publish_attribute.h"
#include "storage/chunk_file.h"
#include "storage/file_url.h"
#include "storage/stream_file.h"

namespace {

KxUComponent g_zor_plugin_component;

// The built-in mask has two bits that the temporary one lacks, 0x1000 and 0x1.
constexpr uint32_t kBuiltInCapabilities = 0x1001A4F;
constexpr uint32_t kTemporaryCapabilities = 0x1000A4E;

// Documents below the file-info level hold one model only.
constexpr int32_t kOneModelUpTo = 219;
// Below this version a written partition must be of kind 1.
constexpr int32_t kKindOneBelow = 99;

// Plot modes by the version that wrote the document: the oldest drew everything in mode 0, later
// ones stored mode 1 on the partition only.
constexpr int32_t kPlotModeZeroUpTo = 68;
// Exclusive bound: ReadScene spreads a stored mode 1 for versions 69 to 239 and leaves 240 and
// later as read.
constexpr int32_t kPlotModeStoredFrom = 240;

// Key 28 looks up "kxodp_res_28". A name that is not found gives empty text, not an error.
void LookUpNameText(uint32_t key, KxUString* out) {
    KxUString8 internal;
    internal.Format("kxodp_res_%u", key);
    const char16_t* text = KxUName::LookUpUserName(internal.GetData());
    out->Assign(text ? text : u"");
}

// Folds only the path's ASCII capitals, so the wanted extension must be passed in lower case. For
// "A.ZOR" and ".zor" the lengths are 5 and 4, and comparing starts at index 1.
bool HasExtension(const char16_t* path, const char16_t* extension) {
    const int32_t length = KxUWcsLen(path);
    const int32_t wanted = KxUWcsLen(extension);
    if (length < wanted) return false;
    for (int32_t i = 0; i < wanted; ++i) {
        char16_t c = path[length - wanted + i];
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        if (c != extension[i]) return false;
    }
    return true;
}

// Turns a stream's error into a load result. A cancelled read and a missing key share 2048, and an
// error not named here becomes 128, the result for unreadable data.
uint32_t MapStreamError(int32_t error) {
    if (error == KxOpZorReadChunkStream::eErrorNewer) return 512;
    if (error == KxOpZorReadChunkStream::eErrorCancelled || error == KxOpZorReadChunkStream::eErrorNoKey)
        return 2048;
    if (error == KxOpZorReadChunkStream::eErrorNoPassword) return 8192;
    return 128;
}

// The file-info read stream over a URL's chunk file: kept with its chunk file and URL by a file
// database whose pages load on first use.
class FileInfoKeeper : public KxUDeletable {
public:
    explicit FileInfoKeeper(KxOpZavReadFileInfoChunkStream* stream) : m_stream(stream) {}
    // Deletes the stream only. The chunk file and the URL are separate, and ReadFileInfoOfFile
    // frees them itself when no database takes the keeper.
    ~FileInfoKeeper() override { delete m_stream; }
    FileInfoKeeper(const FileInfoKeeper&) = delete;
    FileInfoKeeper& operator=(const FileInfoKeeper&) = delete;

private:
    KxOpZavReadFileInfoChunkStream* m_stream;
};

bool ArchiveProgress(double fraction, void* userData, void*, void*) {
    auto* progress = static_cast<KxOpProgress*>(userData);
    // Without a progress object the answer is true, so the archive reads on; otherwise
    // SetFraction's answer is passed back.
    return !progress || progress->SetFraction(fraction, 0);
}

// The oldest archives stored culling hierarchies that are built again: every partition below,
// through groups.
void InvalidateStoredHierarchies(KxOaGroup* group) {
    for (int32_t i = 0; i < group->GetChildCount(); ++i) {
        KxOaNode* child = group->GetChild(i);
        // Both tests are made on each child, because a partition can be a group as well and may
        // hold further partitions. The group passed in is not invalidated itself.
        if (child->IsPartition()) static_cast<KxOaPartition*>(child)->InvalidateHierarchy();
        if (child->IsGroup()) InvalidateStoredHierarchies(static_cast<KxOaGroup*>(child));
    }
}

}  // namespace

void KxOpZorPlugin::Init() {
    // The component decides whether this call does the work. When it says no, the parts below are
    // left as they are.
    if (!KxUComponent::Init(&g_zor_plugin_component, "KxOpZorPlugin")) return;
    KxOpScenePlugin::Init();
    KxOpSceneSetPlugin::Init();
    KxOpZorReadChunkStream::Init();
    KxOpVavStream::Init();
    KxUPageOut::Init();
    KxUFileURL::Init();
    // The creators are registered last, once the parts their plug-ins use are up.
    KxOpPluginRegistry::SetBuiltInCreator(KxOpPluginRegistry::eDocument, &CreateBuiltIn);
    KxOpPluginRegistry::SetBuiltInCreator(KxOpPluginRegistry::eFileSet, &KxOpVavPlugin::CreateBuiltIn);
}

void KxOpZorPlugin::Term() {
    if (!KxUComponent::Term(&g_zor_plugin_component)) return;
    // Withdrawn before anything is shut down, the reverse of Init, so the registry cannot make a
    // plug-in whose streams are already gone.
    KxOpPluginRegistry::SetBuiltInCreator(KxOpPluginRegistry::eFileSet, nullptr);
    KxOpPluginRegistry::SetBuiltInCreator(KxOpPluginRegistry::eDocument, nullptr);
    KxUFileURL::Terminate();
    KxOpVavStream::Term();
    KxOpZorReadChunkStream::Term();
    KxOpScenePlugin::Term();
    KxOpSceneSetPlugin::Term();
    KxUPageOut::Term();
}

int32_t KxOpZorPlugin::IsInitialised() {
    return g_zor_plugin_component.initCount;
}

// The capabilities follow from the version alone: a plug-in from CreateTemporary gets the built-in
// mask too when it is given kBuiltInVersion.
KxOpZorPlugin::KxOpZorPlugin(const char* name, uint32_t firstNameKey, uint32_t secondNameKey, int32_t version)
    : KxOpScenePlugin(ePLUGIN_SCENE,
                      version == kBuiltInVersion ? kBuiltInCapabilities : kTemporaryCapabilities, name,
                      version),
      m_formatVersion(version),
      m_names(firstNameKey, secondNameKey) {}

KxOpZorPlugin::~KxOpZorPlugin() = default;

KxOpPlugin* KxOpZorPlugin::CreateBuiltIn() {
    return new KxOpZorPlugin("kxfile", 0, 28, kBuiltInVersion);
}

KxOpZorPlugin* KxOpZorPlugin::CreateTemporary(int32_t version) {
    return new KxOpZorPlugin("temp_zor", 0, 0, version);
}

void KxOpZorPlugin::GetName(KxUString8* out) {
    out->Assign("");
}

void KxOpZorPlugin::GetFormatName(KxUString* out, int32_t which) {
    m_names.Get(out, which);
}

void KxOpZorPlugin::GetExtension(KxUString* out) {
    out->Assign(u".zor");
}

int32_t KxOpZorPlugin::IsFileAccepted(const char16_t* path) {
    // With a chunk file set, the content comes from there, so the path is not examined and may be
    // null.
    if (m_chunkFile) return 1;
    return path && (HasExtension(path, u".zor") || HasExtension(path, u".vqd")) ? 1 : 0;
}

KxOpElementClassSet* KxOpZorPlugin::GetElementClasses(KxOpElementClassSet* out) {
    out->SetFromFlags(KxOpElementClass::eSavedInDocuments);
    // The two information classes are added to those chosen by flag, each only if its class
    // exists, since the index is read from it.
    if (const KxOpElementClass* info = KxOpFileInfoElement::GetClass()) out->Set(info->index, true);
    if (const KxOpElementClass* database = KxOpFileDatabaseElement::GetClass())
        out->Set(database->index, true);
    return out;
}

KxOpScene* KxOpZorPlugin::CreateScene() {
    return new KxOpSceneZav;
}

int32_t KxOpZorPlugin::CanWriteScene(KxOpScene* scene) {
    return dynamic_cast<KxOpSceneZav*>(scene) != nullptr;
}

void KxOpZorPlugin::SetChunkFile(KxUChunkFile* chunkFile) {
    m_chunkFile = chunkFile;
    // Remembers where the document starts in the file, so that ReadScene and ReadFileInfo can each
    // seek back to it and be called repeatedly or in either order. After a null the old position
    // stays but is not used.
    if (chunkFile) m_chunkFilePosition = chunkFile->Tell();
}

// The test for document versions up to 219: exactly one sheet, and that one 3D. Missing
// information fails it.
bool KxOpZorPlugin::HoldsOneModel(const KxOpFileInfo* fileInfo) {
    if (!fileInfo || fileInfo->GetChildCount() != 1) return false;
    const KxOpSheetInfo* sheet = fileInfo->SheetAt(0);
    return sheet && sheet->GetSheetType() == KxOpSheetInfo::eKind3D;
}

bool KxOpZorPlugin::IsDocumentPlugin(const KxOpPlugin* plugin) {
    return dynamic_cast<const KxOpZorPlugin*>(plugin) != nullptr;
}

bool KxOpZorPlugin::IsCachePlugin(const KxOpPlugin* plugin) {
    // Compares the name given at construction. The GetName that fills a string would not do, as
    // the cache plug-in leaves that one empty.
    return plugin && std::strcmp(plugin->GetName(), KxOpScenePlugin::kCachePluginName) == 0;
}

uint32_t KxOpZorPlugin::ReadScene(KxOpScene* base, const char16_t* path, KxOpProgress* progress) {
    auto* scene = dynamic_cast<KxOpSceneZav*>(base);
    // Both the type and the exact scene name must fit, so a derived scene under another name is
    // refused with 256.
    if (!scene || std::strcmp(base->GetName(), KxOpSceneZav::kSceneName) != 0) return 256;
    if (m_chunkFile) m_chunkFile->Seek(uint64_t(m_chunkFilePosition));
    KxOpZorReadChunkStreamHelper helper;
    uint32_t result = helper.Load(path, scene, progress, m_chunkFile);
    int32_t version = 0;
    if (!KxOpIsLoadSuccess(result)) {
        // Only result 1024 with a stream still held goes on to the archive check. Other failures
        // are returned as they are.
        if (result != 1024 || !scene->GetStreamHolder()) {
            scene->CloseFile();
            return result;
        }
        // The error must be fetched while the scene still has its stream, hence before CloseFile.
        const int32_t error = scene->GetStream()->GetError();
        scene->CloseFile();
        KxUString filePath, sheetId;
        // The request may carry a sheet id behind the file path. The archive check and ReadLegacy
        // need the file part alone.
        SplitRequestPath(path, &filePath, &sheetId);
        // ReadLegacy opens the file by its path, so content that comes from a chunk file is not
        // tried as an archive.
        if (m_chunkFile || !KxOpLegacyRecords::MayBeArchive(error, filePath.GetData()))
            return MapStreamError(error);
        result = ReadLegacy(scene, filePath.GetData(), progress, &version);
        if (!KxOpIsLoadSuccess(result)) return result;
    } else {
        // Taken here because the file may be closed just below, while the plot mode rules still
        // need the version.
        version = scene->GetStream()->GetDocumentVersion();
    }
    // A scene with a geometry page file keeps its file open.
    if (!scene->GetGeometryPageFile()) scene->CloseFile();
    KxOaPartition* partition = scene->GetPartition();
    if (!partition) return result;
    // Brings a partition stored in another kind to the current default. This changes the scene in
    // memory, not the file.
    if (partition->GetKind() != KxOaPartition::GetDefaultKind()) {
        if (progress) progress->BeginStep(0.1, KxUResource::LookUp("kxodp_converting_model", nullptr));
        partition->SetKind(KxOaPartition::GetDefaultKind(), progress);
        if (progress) progress->EndStep(1);
    }
    // Version 50 gets mode 0 throughout. Version 150 with mode 1 on its partition has that mode
    // applied from the partition down. Version 240 keeps what it stored.
    if (version <= kPlotModeZeroUpTo)
        KxOaPartition::ApplyPlotMode(partition, 0);
    else if (version < kPlotModeStoredFrom && partition->GetPlotMode() == 1)
        KxOaPartition::ApplyPlotMode(partition, 1);
    return result;
}

KxOpNativeNames::KxOpNativeNames(uint32_t firstKey, uint32_t secondKey) {
    LookUpNameText(secondKey, &m_second);
    LookUpNameText(firstKey, &m_first);
}

void KxOpNativeNames::Get(KxUString* out, int32_t which) const {
    const KxUString* text = which == 0 ? &m_first : which == 1 ? &m_second : nullptr;
    // For a number other than 0 or 1 the caller's string is left untouched.
    if (text) out->Assign(text->GetData() ? text->GetData() : u"");
}

uint32_t KxOpZorPlugin::ReadFileInfo(KxOpFileInfo* fileInfo, KxOpElementList* elements, const char16_t* path,
                                     KxOpProgress* progress) {
    return ReadNativeFileInfo(m_chunkFile, m_chunkFilePosition, fileInfo, elements, path, progress);
}

uint32_t KxOpZorPlugin::ReadNativeFileInfo(KxUChunkFile* chunkFile, int64_t position, KxOpFileInfo* fileInfo,
                                           KxOpElementList* elements, const char16_t* path,
                                           KxOpProgress* progress) {
    if (chunkFile) {
        chunkFile->Seek(uint64_t(position));
        // The final 1 has the pages loaded at once, like loadNow in ReadFileInfoOfFile: no keeper
        // is set up here that could serve them later.
        KxOpZavReadFileInfoChunkStream stream(path, chunkFile, fileInfo, elements, 1);
        if (!stream.ReadFileInfo()) return 128;
        // Sheet paths are resolved only when there is both information and a path. An answer of 1
        // from it becomes 2048.
        return fileInfo && path && fileInfo->ResolveSheetPaths(path) == 1 ? 2048 : 0;
    }
    return ReadFileInfoOfFile(fileInfo, elements, path, progress);
}

// Opens the path through the URL layer and reads the information from there. Gives 64 when the URL
// cannot be had, 128 when reading fails, 2048 when resolving the sheet paths answers 1, and 0
// otherwise. The stream, chunk file and URL are freed here unless a file database has taken them
// over.
uint32_t KxOpZorPlugin::ReadFileInfoOfFile(KxOpFileInfo* fileInfo, KxOpElementList* elements,
                                           const char16_t* path, KxOpProgress* progress) {
    KxUFileURLImpl* urls = KxUFileURLImpl::Get();
    KxUFileURL* url = urls && path ? urls->Acquire(path, progress, KxUFileURL::eReadOnly,
                                                   KxUFileURL::eShareRead | KxUFileURL::eShareWrite)
                                   : nullptr;
    if (!url) return 64;
    // With the option on, everything is read now and the file can be closed on return. With it
    // off, a database may keep the file open and load its pages later.
    const int32_t loadNow = KxUOptionSet::GetGlobalBool("model.performance.load.close") ? 1 : 0;
    auto* urlFile = new KxUChunkFileURLHandle(url);
    auto* stream = new KxOpZavReadFileInfoChunkStream(path, urlFile, fileInfo, elements, loadNow);
    auto* keeper = new FileInfoKeeper(stream);
    // Offers the keeper and the chunk file to the stream before reading. A database that takes
    // them shows it by its pageOwner, which is checked below.
    stream->pageKeeper = keeper;
    stream->pageKeeperFile = urlFile;
    uint32_t result = stream->ReadFileInfo() ? 0 : 128;
    // Done after a failed read as well, and 2048 then takes the place of 128.
    if (fileInfo && fileInfo->ResolveSheetPaths(path) == 1) result = 2048;
    const KxOpElementClass* record = KxOpFileDatabaseElement::GetClass();
    const auto* database =
        elements && record
            ? static_cast<KxOpFileDatabaseElement*>(KxOpElementTable::Get(&elements->elements, record->index))
            : nullptr;
    // The database owns what it pages from now.
    if (!loadNow && database && database->pageOwner == keeper) return result;
    // The order matters: the keeper deletes the stream, which reads from the chunk file, which in
    // turn stands on the URL.
    delete keeper;
    delete urlFile;
    urls->Release(url);
    return result;
}

// Reads the partition first, then typed records until one is not taken. Gives 64 for a missing or
// empty file and 128 for damaged content. The version is handed back only once the partition has
// been read.
uint32_t KxOpZorPlugin::ReadLegacy(KxOpSceneZav* scene, const char16_t* path, KxOpProgress* progress,
                                   int32_t* version) {
    uint64_t size = 0;
    if (!KxUSysFile::GetSize(path, &size) || size == 0) return 64;
    KxUStreamFile file(path);
    KxOaArchive archive(&file, &ArchiveProgress, progress);
    // The archive takes a 32-bit length, so larger sizes are capped: a file of 5,000,000,000 bytes
    // is passed as 4,294,967,295.
    if (!archive.BeginRead(uint32_t(size < 0xFFFFFFFFull ? size : 0xFFFFFFFFull)))
        return KxOpLegacyRecords::BeginFailure(archive.GetReadStream().error, path);
    KxUReadStream& stream = archive.GetReadStream();
    auto* partition = static_cast<KxOaPartition*>(archive.ReadPartition());
    if (!partition) {
        // A read that was begun has to be ended on this way out too.
        archive.EndRead(1);
        return 128;
    }
    if (stream.dataVersion <= 0) InvalidateStoredHierarchies(partition);
    // The scene gets its partition before the records, which are read into the same scene.
    scene->SetPartition(partition);
    // Failure is assumed until the loop ends properly: a stream error leaves it at 128, and only
    // the last branch can set 0.
    uint32_t result = 128;
    while (stream.error == 0) {
        const int32_t type = stream.ReadInt32();
        if (stream.error != 0) break;
        if (type == 3) {
            KxUString title;
            stream.ReadWideString(title);
            if (stream.error == 0) scene->SetTitle(title.GetData());
        } else if (type == 12) {
            // The value is not used, but it must be read so that the next record's type is found
            // at the right place. The same holds for type 19.
            stream.ReadInt32();
        } else if (type == 19) {
            stream.ReadInt32();
        } else if (type == 1) {
            KxOpLegacyRecords::ReadViewpoint(&stream, scene);
        } else if (!KxOpLegacyRecords::Read(&stream, scene, type)) {
            // A record that is not taken ends the loop either way. The stream's error tells a
            // damaged record from the regular end: types 3, 12 and then one that Read declines,
            // without an error, give 0.
            result = stream.error != 0 ? 128 : 0;
            break;
        }
    }
    *version = stream.dataVersion;
    // A failure on ending the read overrides a good result.
    if (!archive.EndRead(1)) return 128;
    return result;
}

// ---- Writing ----

KxOpZorEmbed::KxOpZorEmbed(KxOpKernel* owner, KxOaExPublishAttribute* publishInformation)
    : document(owner), publish(publishInformation) {
    // Holds a reference for the life of this object, given back in the destructor. Null means
    // there is nothing to publish with.
    if (publish) publish->AddRef();
}

KxOpZorEmbed::~KxOpZorEmbed() {
    if (publish) KxOaBase::Release(publish);
}

// Must be called before OpenWriter, which passes both values to the writer it makes. Null turns
// publishing off again.
void KxOpZorPlugin::SetPublishing(KxOpZorEmbed* embed) {
    m_embed = embed;
    m_publishing = embed ? 1 : 0;
}

int32_t KxOpZorPlugin::OpenWriter(KxOpFileInfo* fileInfo, KxOpElementList* elements, const char16_t* path,
                                  KxOpKernel* document, void** writer, KxOpProgress*) {
    // Cleared first, so that a refused or failed open does not leave an old pointer with the
    // caller.
    if (writer) *writer = nullptr;
    // A version up to 219 can hold one model only, so version 219 with two sheets is refused
    // before a file is touched.
    if (!HasCapability(eCAP_SAVE) || (m_formatVersion <= kOneModelUpTo && !HoldsOneModel(fileInfo)))
        return KxOpZorWriteChunkStreamHelper::eRefused;
    auto* helper = new KxOpZorWriteChunkStreamHelper;
    helper->copyMode = m_publishing;
    helper->embed = m_embed;
    const int32_t result = helper->Open(path, fileInfo, elements, m_formatVersion, m_chunkFile);
    if (result != KxOpZorWriteChunkStreamHelper::eOk) {
        // Until it is handed out, the helper belongs to this method. After that it lives until
        // CloseWriter deletes it.
        delete helper;
        return result;
    }
    // Set only once the open has succeeded, so a failed one leaves the embed's document alone.
    if (m_embed) m_embed->document = document;
    if (writer) *writer = helper;
    return result;
}

int32_t KxOpZorPlugin::WriteScene(void* writer, KxOpScene* scene, const char16_t* sheetId,
                                  KxOpProgress* progress) {
    auto* helper = static_cast<KxOpZorWriteChunkStreamHelper*>(writer);
    if (!helper || !scene ||
        std::strcmp(scene->GetName() ? scene->GetName() : "", KxOpSceneZav::kSceneName) != 0 ||
        !scene->GetPartition())
        return KxOpZorWriteChunkStreamHelper::eRefused;
    KxOaPartition* partition = scene->GetPartition();
    // Version 98 needs kind 1 and version 99 does not. The conversion changes the scene's own
    // partition, and this method does not turn it back after writing.
    const bool converted = m_formatVersion < kKindOneBelow && partition->GetKind() != 1;
    if (converted && progress)
        progress->BeginStep(0.1, KxUResource::LookUp("kxodp_converting_model", nullptr));
    if (converted) partition->SetKind(1, progress);
    if (converted && progress) {
        progress->EndStep(1);
        // The progress is split 0.1 to 0.9 only when a conversion comes first; otherwise the write
        // has all of it.
        progress->BeginStep(0.9, u"");
    }
    const int32_t result = helper->WriteScene(static_cast<KxOpSceneZav*>(scene), sheetId, progress);
    // Ends the 0.9 step under the same condition that began it, whether the write succeeded or
    // not.
    if (converted && progress) progress->EndStep(result == KxOpZorWriteChunkStreamHelper::eOk ? 1 : 0);
    return result;
}

int32_t KxOpZorPlugin::CloseWriter(void* writer, int32_t result, const char16_t* path,
                                   KxOpProgress* progress) {
    auto* helper = static_cast<KxOpZorWriteChunkStreamHelper*>(writer);
    if (!helper) return KxOpZorWriteChunkStreamHelper::eRefused;
    // Finish is called for a failed write too and is told the result so far. The helper is deleted
    // whatever the outcome, so the writer pointer must not be used again.
    const int32_t outcome = helper->Finish(result, path, m_chunkFile, progress);
    delete helper;
    return outcome;
}

bool KxOpZorPlugin::WriterKeepsScene(const void* writer) {
    // Has to be asked before CloseWriter, which deletes the object behind the pointer.
    return writer && static_cast<const KxOpZorWriteChunkStreamHelper*>(writer)->keptScene;
}

// Gives the file an address and chunk name in the context's registry and, if a stream is there,
// makes the chunk that writes its contents. False means that no address could be made.
bool KxOpZorPlugin::AddEmbeddedFile(KxOpZorEmbed* context, const char16_t* path, bool plain,
                                    KxUString8* chunkName) {
    KxUString address;
    if (!KxOpFileResolver::MakeEmbeddedAddress(&context->registry, path, nullptr, &address, chunkName))
        return false;
    // Without a stream the name alone is the result, and that counts as success.
    if (!context->stream) return true;
    auto* chunk = new KxOpZavWriteFileContentsChunk(context->stream, chunkName->GetData(), path, nullptr);
    if (plain) {
        // A plain file is stored without filters, and returning here also keeps it from getting a
        // key.
        chunk->stream.filters.Resize(0);
        return true;
    }
    const char16_t* password = context->publish ? context->publish->GetOpenPassword() : nullptr;
    // A key is set only when the password is not empty and the publish flags ask for protection. A
    // password without the flag leaves the chunk without one.
    if (password && *password &&
        (context->publish->GetPublishFlags() & KxOaExPublishAttribute::kPasswordProtected)) {
        // The key text is the password turned into UTF-8, and the encoding field is set along with
        // it.
        KxUString8::FromWideUtf8(password, &chunk->keyText, true);
        chunk->keyEncoding = 1;
    }
    return true;
}
