#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "storage/stream_buffer_testing.h"

// Plain binary streams at a version, for the readers of the selection sets, the overrides and the
// zones (in the scene's stream format, whose names travel as records): bytes written by the
// writers, then read back whole or cut short.
namespace zone_stream_testing {

inline Bytes Written(int32_t version, const std::function<void(KxUWriteStream&)>& write) {
    KxUStreamBuffer buffer;
    KxUWriteStream writer(&buffer);
    writer.SetSchema(KxOaGetStreamFormat());
    EXPECT_TRUE(writer.Begin(false, false));
    writer.schemaVersion = version;
    write(writer);
    EXPECT_EQ(writer.error, 0);
    EXPECT_TRUE(writer.End());
    return Contents(buffer);
}

// The reader's error after read ran over the first size bytes (all when size is negative).
inline int32_t ReadBack(const Bytes& bytes, int32_t version, const std::function<void(KxUReadStream&)>& read,
                        int64_t size = -1) {
    KxUStreamBuffer buffer;
    const size_t length = size < 0 ? bytes.size() : size_t(size);
    buffer.SetBuffer(bytes.data(), length, 1);
    KxUReadStream reader(&buffer);
    reader.SetSchema(KxOaGetStreamFormat());
    EXPECT_TRUE(reader.Begin(false, false));
    reader.schemaVersion = version;
    reader.dataVersion = version;
    read(reader);
    const int32_t error = reader.error;
    reader.End(true);
    return error;
}

}  // namespace zone_stream_testing
