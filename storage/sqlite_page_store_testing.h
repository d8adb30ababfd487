#pragma once
#include <cstdio>
#include <cstring>
#include <string>

#include "storage/chunk_file.h"
#include "storage/chunk_stream.h"
#include "storage/sqlite_page_store.h"
#include "storage/z_filter.h"

// What tests and benchmarks of stored databases share: a container of one page chunk under the
// name a document gives it, written from a database file, and a reader that knows "kxz" and makes
// that chunk a page read chunk.
constexpr const char* kKxTestPageChunkName = "KxOpFileDatabaseElementZOR";

class KxTestPageReader : public KxUReadChunkStream {
public:
    explicit KxTestPageReader(KxUChunkFile* file) : KxUReadChunkStream(file) {
        stream.availableFilters.PushBack(&m_zip);
    }
    KxUReadChunk* CreateChunk(const char* name) override {
        return std::strcmp(name, kKxTestPageChunkName) == 0 ? new KxUSQLitePageReadChunk(this, name)
                                                            : nullptr;
    }
    KxUSQLitePageReadChunk* Page() {
        const int32_t index = FindChunk(kKxTestPageChunkName);
        return index < 0 ? nullptr : static_cast<KxUSQLitePageReadChunk*>(GetChunk(index));
    }

private:
    KxUZFilter m_zip{65536};
};

// A version-7 container at container holding the database file in "kxz" segments; false when
// writing failed.
inline bool KxTestWritePageContainer(const std::string& container, const char16_t* database,
                                     uint32_t segmentSize) {
    FILE* file = std::fopen(container.c_str(), "w+b");
    if (!file) return false;
    bool ok = false;
    {
        KxUChunkFileHandle handle(file);
        KxUZFilter zip(65536);
        KxUWriteChunkStream out(&handle);
        out.SetVersion(7);
        ok = out.Open();
        auto* chunk = new KxUSQLitePageWriteChunk(database, segmentSize, &out, kKxTestPageChunkName);
        chunk->stream.filters.PushBack(&zip);
        ok = out.WriteChunks(nullptr) && out.Close() && ok;
    }
    return std::fclose(file) == 0 && ok;
}
