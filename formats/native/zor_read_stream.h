#pragma once
#include "formats/native/zav_stream.h"
#include "runtime/api.h"

// A document (.zor) being read: the element layer at the document purpose, with the "kxz" stage
// and the scene stream format its chunks are read through.
class KX_API KxOpZorReadChunkStream : public KxOpZavReadChunkStream {
public:
    KxOpZorReadChunkStream(const char16_t* path, KxUChunkFile* file, KxOpElementList* elements);
};
