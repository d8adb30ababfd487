// Stored databases: the input's first byte picks how the page chunk "KxOpFileDatabaseElementZOR"
// is read once its header and footer are (every segment, single reads at its ends and across a
// boundary, or queries of a connection through the VFS), the rest is the container. Keyed chunks
// get the seeds' key. Databases above 64 MiB are skipped: the temporary file would be that large.
#include <sqlite3.h>

#include <cstring>
#include <vector>

#include "fuzz/fuzz_chunks.h"
#include "fuzz/fuzz_setup.h"
#include "runtime/sys_file.h"
#include "storage/sqlite_connection.h"
#include "storage/sqlite_page_store.h"
#include "storage/z_filter.h"

namespace {

constexpr const char* kChunkName = "KxOpFileDatabaseElementZOR";

class Reader : public KxUReadChunkStream {
public:
    explicit Reader(KxUChunkFile* file) : KxUReadChunkStream(file) {
        stream.availableFilters.PushBack(&m_zip);
    }
    KxUReadChunk* CreateChunk(const char* name) override {
        return std::strcmp(name, kChunkName) == 0 ? new KxUSQLitePageReadChunk(this, name) : nullptr;
    }

private:
    KxUZFilter m_zip{65536};
};

void ReadThroughFile(KxUSQLitePageReadChunk* page, const char* name, uint8_t mode) {
    sqlite3_vfs* vfs = sqlite3_vfs_find(KxUSQLitePageVFS::GetName());
    std::vector<uint8_t> storage(size_t(vfs->szOsFile));
    auto* file = reinterpret_cast<sqlite3_file*>(storage.data());
    if (vfs->xOpen(vfs, name, file, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return;
    const int64_t size = page->GetDatabaseSize();
    const int64_t segment = page->GetSegmentSize();
    uint8_t bytes[64];
    if (mode == 0) {
        page->LoadAll();
    } else {
        file->pMethods->xRead(file, bytes, 1, size > 0 ? size - 1 : 0);
        file->pMethods->xRead(file, bytes, 32, segment > 16 ? segment - 16 : 0);
        file->pMethods->xWrite(file, bytes, 8, size / 2);
        page->LoadAll();
    }
    file->pMethods->xClose(file);
}

void Query(const char* name) {
    KxUSQLiteConnection connection;
    if (connection.Open(name, SQLITE_OPEN_READWRITE, KxUSQLitePageVFS::GetName()) != 0) return;
    KxUSQLiteStatement statement;
    if (statement.Prepare(&connection, "SELECT count(*) FROM sqlite_master", nullptr) == 0) statement.Step();
    statement.Finalize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    static const bool started = [] {
        KxUSQLitePageVFS::Init();
        KxUSQLiteStatement::Init();
        return true;
    }();
    (void)started;
    KxFuzzInput input(data, size);
    const uint8_t mode = input.Byte() % 3;
    KxFuzzMemoryFile memory(input.Rest(), input.RestSize());
    if (!memory.IsOpen()) return 0;
    Reader in(memory.Get());
    if (!in.Open()) return 0;
    const int32_t at = in.FindChunk(kChunkName);
    if (at < 0) return 0;
    auto* page = static_cast<KxUSQLitePageReadChunk*>(in.GetChunk(at));
    if (page->flags & 2) page->keyText.Assign("secret");
    if (!page->EnsureHeader() || page->GetDatabaseSize() > (64u << 20)) return 0;
    if (!KxUSysFile::CreateUniqueTempFile(page->GetDatabaseSize(), page->GetFilePath())) return 0;
    KxUString8 name;
    if (page->GetOpenName(&name)) {
        KxUSQLitePageVFS::SetPageLoading(1);
        if (mode == 2)
            Query(name.GetData());
        else
            ReadThroughFile(page, name.GetData(), mode);
        KxUSQLitePageVFS::SetPageLoading(0);
    }
    KxUSysFile::DeleteFile(page->GetFilePath()->GetData(), true);
    return 0;
}
