#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

// The record read back from bytes, copied to 8-aligned memory as a sink's own buffers are.
inline int32_t KxOpTestReadElementBytes(KxOpElement& element, int32_t version,
                                        const std::vector<uint8_t>& bytes) {
    std::vector<uint64_t> aligned(bytes.size() / 8 + 1);
    if (!bytes.empty()) std::memcpy(aligned.data(), bytes.data(), bytes.size());
    KxUStreamBuffer buffer;
    buffer.SetBuffer(aligned.data(), bytes.size(), 0);
    return KxOpTestReadElement(element, version, &buffer);
}

// The registered class of the name as its element kind registers it; its factory makes elements
// of the class.
inline void KxOpTestExpectClass(const KxOpElementClass* record, const char* name, const char16_t* userName,
                                int32_t flags, int32_t minVersion, int32_t maxVersion) {
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->name, name);
    EXPECT_EQ(std::u16string(record->userName ? record->userName : u""), userName);
    EXPECT_EQ(record->flags, flags);
    EXPECT_EQ(record->notifyBit, 0u);
    EXPECT_EQ(record->notifyKind, 3);
    EXPECT_EQ(record->minVersion, minVersion);
    EXPECT_EQ(record->maxVersion, maxVersion);
    EXPECT_EQ(KxOpElementClass::FindIndex(name), record->index);
    KxOpElement* made = KxOpElementClass::CreateElement(record->index);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetElementClass(), record);
    delete made;
}
