// The shared read stream of a native document.
#include "formats/scenes/zor_stream_holder.h"

#include "formats/native/zor_read_stream.h"

// Takes ownership of a read stream and keeps it alive until the last user calls Release.
KxOpZorStreamHolder::KxOpZorStreamHolder(KxOpZorReadChunkStream* readStream, const char16_t* filePath,
                                         void* owner)
    : stream(readStream), document(owner) {
    path.Assign(filePath);
}

KxOpZorStreamHolder::~KxOpZorStreamHolder() {
    delete stream;
}

void KxOpZorStreamHolder::Release() {
    // A count of 2 drops to 1; at 1 or less the holder deletes itself, so it must be
    // heap-allocated.
    if (useCount >= 2) {
        --useCount;
        return;
    }
    delete this;
}
