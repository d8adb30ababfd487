// The scene of a native file and the open file it keeps while its geometry is paged from disk.
#include "formats/scenes/scene_zav.h"

#include "formats/native/zor_read_stream.h"
#include "formats/scenes/scene_props_plugin.h"
#include "graphics/graphics_db.h"
#include "storage/chunk_file.h"
#include "storage/file_url.h"

KxOpSceneZav::KxOpSceneZav() : KxOpZorDocumentScene(kSceneName) {}

// Closing here covers scenes that are deleted while their file is still open.
KxOpSceneZav::~KxOpSceneZav() {
    CloseFile();
}

KxOpZorReadChunkStream* KxOpSceneZav::GetStream() const {
    return m_holder ? m_holder->stream : nullptr;
}

void KxOpSceneZav::DropSharedGeometry() {
    if (KxOpZorReadChunkStream* stream = GetStream()) stream->graphics->Clear();
}

// Without a title the result is 0 and the output is left untouched. A title set to empty text
// still counts as one.
int32_t KxOpSceneZav::GetTitle(KxUString* out) {
    if (m_hasTitle && out) out->Assign(m_title.GetData());
    return m_hasTitle;
}

void KxOpSceneZav::SetTitle(const char16_t* text) {
    m_title.Assign(text);
    m_hasTitle = 1;
}

bool KxOpSceneZav::LocalizeFile(KxOpProgress* progress) {
    KxOpZorReadChunkStream* stream = GetStream();
    if (stream) stream->LocalizePagedChunks(progress);
    return m_url == nullptr;
}

uint32_t KxOpSceneZav::OpenFile(const char16_t* requestPath, KxOpZorReadChunkStreamHelper* factory,
                                KxUChunkFile* chunkFile) {
    KxUString filePath, sheetId;
    KxOpScenePropsPlugin::SplitRequestPath(requestPath, &filePath, &sheetId);
    // A supplied chunk file stays the caller's: it is not stored, so CloseFile does not delete it.
    if (!chunkFile) {
        if (!OpenURL(filePath.GetData())) return 64;
        delete m_chunkFile;
        m_chunkFile = new KxUChunkFileURLHandle(m_url);
        chunkFile = m_chunkFile;
    }
    if (m_holder) m_holder->Release();
    m_holder = new KxOpZorStreamHolder(factory->CreateStream(filePath.GetData(), chunkFile, this),
                                       filePath.GetData(), GetDocument());
    m_holder->stream->SetPrefix(sheetId.GetData());
    // After a failed Open the holder and the URL stay in place until CloseFile or the destructor
    // runs.
    return m_holder->stream->Open() ? 0 : 1024;
}

bool KxOpSceneZav::OpenURL(const char16_t* path) {
    // An open URL wins over the path given; switching files needs a close first.
    if (m_url) return true;
    if (path) m_filePath.Assign(path);
    if (m_filePath.GetLength() == 0) return false;
    KxUFileURLImpl* urls = KxUFileURLImpl::Get();
    if (!urls) return false;
    m_url = urls->Acquire(m_filePath.GetData(), nullptr, m_openForUpdate ? 3 : 1,
                          KxUFileURL::eShareRead | KxUFileURL::eShareWrite);
    // A chunk file that survived CloseURL is attached again, so a stream reading through it can go
    // on.
    if (m_url && m_chunkFile) m_chunkFile->SetURL(m_url);
    return m_url != nullptr;
}

// Keeps the path and the chunk file, so OpenURL(nullptr) can resume; the chunk file is detached
// because its URL is gone.
void KxOpSceneZav::CloseURL() {
    if (m_url) {
        if (KxUFileURLImpl* urls = KxUFileURLImpl::Get()) urls->Release(m_url);
        m_url = nullptr;
    }
    if (m_chunkFile) m_chunkFile->SetURL(nullptr);
}

void KxOpSceneZav::CloseFile() {
    SetGeometryPageFile(nullptr);
    if (KxOpZorReadChunkStream* stream = GetStream()) {
        // The stream is counted through its holder and may outlive the scene, so its link back is
        // cut first.
        stream->BindScene(nullptr);
        // A page file may keep the stream past this point: it must not read through the chunk
        // file that goes now (its reads then fail instead).
        if (m_chunkFile && stream->sink.file == m_chunkFile) stream->sink.file = nullptr;
    }
    if (m_holder) m_holder->Release();
    m_holder = nullptr;
    delete m_chunkFile;
    m_chunkFile = nullptr;
    CloseURL();
    // With the path forgotten, OpenURL(nullptr) fails instead of reopening the file.
    m_filePath.Assign(nullptr);
    ReleaseWriteState();
    ClearSubScenes();
}

void KxOpSceneZav::ReleaseWriteState() {
    writeState = nullptr;
    SetWritePageFile(nullptr);
    writeFlag = 0;
}

void KxOpSceneZav::SetGeometryPageFile(KxOpGeomChunkPageFile* pageFile) {
    if (pageFile == m_geometryPageFile) return;
    // The new file is counted and stored before the old one is released, so whatever that release
    // sets off finds the scene already switched over.
    if (pageFile) pageFile->AddReference();
    KxOpGeomChunkPageFile* old = m_geometryPageFile;
    m_geometryPageFile = pageFile;
    if (old) old->Release();
}
