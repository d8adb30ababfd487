#pragma once
#include <cstdint>

#include "formats/native/zor_chunks.h"
#include "formats/scenes/zor_stream_holder.h"
#include "runtime/api.h"
#include "runtime/string.h"

class KxOpGeomChunkPageFile;
class KxOpZorReadChunkStream;
class KxOpZorReadChunkStreamHelper;
class KxUChunkFile;
class KxUChunkFileURLHandle;
class KxUFileURL;

// The scene of a native file. While its document's geometry is paged from disk it owns the open
// file: the URL entry, the chunk file over it (unless the caller supplied one) and the read
// stream through its holder. A closed scene holds none of them.
class KX_API KxOpSceneZav : public KxOpZorDocumentScene, public KxOpZizurScene {
public:
    static constexpr const char* kSceneName = "kxodpscene";

    KxOpSceneZav();
    ~KxOpSceneZav() override;

    // Forgets the shared geometry the open stream keeps.
    void DropSharedGeometry() override;
    int32_t GetTitle(KxUString* out) override;
    virtual void SetTitle(const char16_t* text);
    // Copies the paged geometry and properties into local storage and closes the file; true when
    // the file is closed afterwards, also when nothing was open.
    virtual bool LocalizeFile(KxOpProgress* progress);

    // Opens the file (or uses chunkFile), makes the read stream through the helper, gives it the
    // sheet prefix of the request path and reads the container's directory: 0, 64 when the file
    // cannot be opened, 1024 when it is no readable container.
    uint32_t OpenFile(const char16_t* requestPath, KxOpZorReadChunkStreamHelper* factory,
                      KxUChunkFile* chunkFile);
    // True when the URL is open afterwards; null reopens the stored path.
    bool OpenURL(const char16_t* path);
    void CloseURL();
    // Everything the scene holds of the file and of the last save goes.
    void CloseFile();
    // The save's page numbering, its page file and the renumbered flag go.
    void ReleaseWriteState();
    void SetGeometryPageFile(KxOpGeomChunkPageFile* pageFile);

    KxOpZorStreamHolder* GetStreamHolder() const { return m_holder; }
    KxOpZorReadChunkStream* GetStream() const;  // null when closed
    KxOpGeomChunkPageFile* GetGeometryPageFile() const { return m_geometryPageFile; }
    KxUFileURL* GetURL() const { return m_url; }
    const KxUString& GetFilePath() const { return m_filePath; }
    bool IsOpenForUpdate() const { return m_openForUpdate != 0; }
    void SetOpenForUpdate(bool update) { m_openForUpdate = update ? 1 : 0; }
    // May the geometry stay in the file, paged in on demand (on in a new scene).
    bool IsPagedReading() const { return m_pagedReading != 0; }
    void SetPagedReading(bool paged) { m_pagedReading = paged ? 1 : 0; }

private:
    int32_t m_hasTitle = 0;
    KxUString m_title;
    int32_t m_pagedReading = 1;
    KxOpZorStreamHolder* m_holder = nullptr;
    KxOpGeomChunkPageFile* m_geometryPageFile = nullptr;
    KxUChunkFileURLHandle* m_chunkFile = nullptr;
    KxUFileURL* m_url = nullptr;
    KxUString m_filePath;
    int32_t m_openForUpdate = 0;
};
