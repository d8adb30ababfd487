#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string.h"

class KxOpZorReadChunkStream;

// The open read stream of a native document, shared by its scene and the page file that reads
// geometry from it: the stream (owned, and with it the chunks and the chunk file's use), the file
// path and the scene's document. It starts with one use; the last Release destroys the stream and
// the holder.
class KX_API KxOpZorStreamHolder {
public:
    KxOpZorStreamHolder(KxOpZorReadChunkStream* stream, const char16_t* path, void* document);
    KxOpZorStreamHolder(const KxOpZorStreamHolder&) = delete;
    KxOpZorStreamHolder& operator=(const KxOpZorStreamHolder&) = delete;

    void AddUse() { ++useCount; }
    // Counts down while two or more uses remain; at one (or none) deletes the holder.
    void Release();

    int32_t useCount = 1;
    KxOpZorReadChunkStream* stream;
    KxUString path;
    void* document;

private:
    ~KxOpZorStreamHolder();
};
