#include "formats/native/zor_read_stream.h"

#include "kernel/element_context.h"

KxOpZorReadChunkStream::KxOpZorReadChunkStream(const char16_t* path, KxUChunkFile* file,
                                               KxOpElementList* elements)
    : KxOpZavReadChunkStream(path, file, elements, KxOpElementRWContext::ePurposeDocument) {}
