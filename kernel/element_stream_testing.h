#pragma once
#include <gtest/gtest.h>

#include "kernel/element.h"
#include "kernel/element_context.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

// An element's record written into or read back from a plain binary stream at a stream version,
// as a document's element chunk holds it; each answers the stream's error.
template <bool writing, typename Stream, typename Context>
int32_t KxOpTestStreamElement(KxOpElement& element, int32_t version, KxUStreamBuffer* buffer) {
    Stream stream(buffer);
    EXPECT_TRUE(stream.Begin(false, false));
    stream.schemaVersion = version;
    Context context(&stream, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr, nullptr);
    if constexpr (writing) {
        element.Write(context, 0);
    } else {
        element.Read(context, 0);
    }
    const int32_t error = stream.error;
    if constexpr (writing) {
        stream.End();
    } else {
        stream.End(false);
    }
    return error;
}

inline int32_t KxOpTestWriteElement(KxOpElement& element, int32_t version, KxUStreamBuffer* buffer) {
    return KxOpTestStreamElement<true, KxUWriteStream, KxOpElementWriteContext>(element, version, buffer);
}

inline int32_t KxOpTestReadElement(KxOpElement& element, int32_t version, KxUStreamBuffer* buffer) {
    return KxOpTestStreamElement<false, KxUReadStream, KxOpElementReadContext>(element, version, buffer);
}
