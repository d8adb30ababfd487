#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "graphics/graphics_db.h"
#include "graphics/graphics_testing.h"
#include "runtime/memory.h"
#include "storage/stream_buffer.h"

// A fixture for the 2D drawing nodes: the engine started, nodes held until the end (when every
// byte they took must be back), and streams of the scene format at a chosen version.
namespace plot_test {

using Body = std::function<void(KxUWriteStream&)>;

class NodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_engine = new graphics_test::EngineScope;
        m_allocated = KxUMemory::GetAllocatedBytes();
    }
    void TearDown() override {
        for (KxOglNode* node : m_held) KxOglNode::Release(node);
        m_held.clear();
        EXPECT_EQ(KxUMemory::GetAllocatedBytes(), m_allocated);
        delete m_engine;
    }
    template <typename T>
    T* Hold(T* node) {
        node->AddRef();
        m_held.push_back(node);
        return node;
    }
    // node written at version 449 and read back (held), with the read's error; database (may be
    // null) is attached to both streams.
    KxOglNode* RoundTrip(KxOglNode* node, int32_t* error, KxOglDB* database = nullptr) {
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            KxUString8 tag;
            graphics_test::BeginWrite(writer, 449, database, &tag);
            KxOglNode::WriteTyped(&writer, node);
            EXPECT_EQ(writer.error, 0);
            EXPECT_TRUE(writer.End());
        }
        KxUReadStream reader(&sink);
        graphics_test::BeginRead(reader, database);
        KxOglNode* read = KxOglNode::ReadNode(&reader);
        *error = reader.error;
        reader.End(true);
        return read ? Hold(read) : nullptr;
    }
    // A record body written by body in a stream of version without a header, read by node at
    // that version; the read's error, and the int32 written after the body in *after (-1 when it
    // could not be read).
    static int32_t ReadBody(int32_t version, const Body& body, KxOglNode* node, int32_t* after = nullptr) {
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            writer.SetSchema(KxOaGetStreamFormat());
            writer.schemaVersion = version;
            EXPECT_TRUE(writer.Begin(false, false));
            body(writer);
            writer.WriteInt32Value(4711);
            EXPECT_TRUE(writer.End());
        }
        KxUReadStream reader(&sink);
        reader.SetSchema(KxOaGetStreamFormat());
        reader.schemaVersion = version;
        EXPECT_TRUE(reader.Begin(false, false));
        node->Read(&reader);
        const int32_t error = reader.error;
        const int32_t next = reader.ReadInt32();
        if (after) *after = reader.error ? -1 : next;
        reader.End(true);
        return error;
    }

    graphics_test::EngineScope* m_engine = nullptr;
    std::vector<KxOglNode*> m_held;
    uint64_t m_allocated = 0;
};

}  // namespace plot_test
