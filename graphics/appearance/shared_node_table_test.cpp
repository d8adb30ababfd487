/*
 * Checks that the table gives each node one index, holds one reference to it, and keeps the order
 * when written and read back. Reference counts serve as evidence of ownership: they are read while
 * the table holds a node, after Clear and after the table is destroyed. The last test feeds
 * hand-written counts to Read to see where it stops.
 */
#include "graphics/appearance/shared_node_table.h"

#include <gtest/gtest.h>

#include "graphics/geometry/attribute_sets.h"
#include "graphics/graphics_testing.h"
#include "storage/stream_buffer.h"

namespace shared_node_table_test {

namespace {

class KxOglSharedNodes : public ::testing::Test {
protected:
    graphics_test::EngineScope m_engine;
    KxUString8 m_tag;
};

// The test's own reference keeps the node alive once the table lets go. With the table's reference
// the count is 2, and the repeated IndexOf must not raise it to 3.
TEST_F(KxOglSharedNodes, IndexesEachNodeOnce) {
    KxOglCoordSet3f* points = new KxOglCoordSet3f;
    points->AddRef();
    {
        KxOglSharedNodeTable table;
        EXPECT_EQ(table.IndexOf(nullptr), -1);
        EXPECT_EQ(table.GetCount(), 0);
        EXPECT_EQ(table.IndexOf(points), 0);
        EXPECT_EQ(table.IndexOf(points), 0);
        EXPECT_EQ(points->GetRefCount(), 2);
        EXPECT_EQ(table.Get(0), points);
        EXPECT_EQ(table.Get(1), nullptr);
        EXPECT_EQ(table.Get(-1), nullptr);
        table.Clear();
        EXPECT_EQ(points->GetRefCount(), 1);
        // Numbering starts again at 0 after Clear, and the node is counted anew, so leaving the
        // scope has a reference to release.
        EXPECT_EQ(table.IndexOf(points), 0);
    }
    EXPECT_EQ(points->GetRefCount(), 1);
    KxOglNode::Release(points);
}

TEST_F(KxOglSharedNodes, WritesAndReadsItsNodesInOrder) {
    KxOglSharedNodeTable written;
    KxOglCoordSet3f* points = new KxOglCoordSet3f;
    KxOglNormalSet3f* normals = new KxOglNormalSet3f;
    KxOglColorSet3f* colours = new KxOglColorSet3f;
    points->points.Resize(KxOglElement::kFloat3, 1);
    points->points.SetFloat3(0, 1, 2, 3);
    colours->colours.Resize(KxOglElement::kFloat3, 2);
    // The new nodes have no other owner: the table takes their only reference here and releases
    // them when it is destroyed.
    written.IndexOf(points);
    written.IndexOf(normals);
    written.IndexOf(colours);
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        graphics_test::BeginWrite(writer, 449, nullptr, &m_tag);
        written.Write(&writer);
        EXPECT_EQ(writer.error, 0);
        writer.End();
    }
    KxOglSharedNodeTable read;
    {
        KxUReadStream reader(&sink);
        graphics_test::BeginRead(reader, nullptr);
        read.Read(&reader);
        EXPECT_EQ(reader.error, 0);
        reader.End(false);
    }
    ASSERT_EQ(read.GetCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_NE(read.Get(i), nullptr);
        // The table holds the only reference to each node it read, so reading leaves no extra
        // count behind.
        EXPECT_EQ(read.Get(i)->GetRefCount(), 1);
    }
    // Only nodes 0 and 2 are compared with their originals, because node 1 changes type on the
    // way.
    EXPECT_TRUE(KxOglNode::IsEqual(read.Get(0), written.Get(0)));
    EXPECT_TRUE(KxOglNode::IsEqual(read.Get(2), written.Get(2)));
    // Normals come back in the short form the options ask for.
    EXPECT_EQ(read.Get(1)->GetType(), KxOglNormalSet3s::GetClassType());
    EXPECT_EQ(read.Get(3), nullptr);
}

TEST_F(KxOglSharedNodes, StopsAtANegativeCountOrTheFirstError) {
    struct Case {
        const char* name;
        int32_t count;
        int32_t error;
    };
    // The huge count is followed by a single null reference, so the loop must end on the stream
    // error and not on the count.
    const Case cases[] = {{"negative count", -5, 0}, {"count past the data", 0x7FFFFFFF, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            graphics_test::BeginWrite(writer, 449, nullptr, &m_tag);
            writer.WriteInt32Value(c.count);
            KxOglNode::WriteTyped(&writer, nullptr);
            writer.End();
        }
        KxOglSharedNodeTable table;
        // Owned by the table alone, this node is released when Read clears the old contents, so it
        // must not be used afterwards. The count of 0 shows that old nodes go even when nothing
        // replaces them.
        KxOglCoordSet3f* kept = new KxOglCoordSet3f;
        table.IndexOf(kept);
        KxUReadStream reader(&sink);
        graphics_test::BeginRead(reader, nullptr);
        table.Read(&reader);
        EXPECT_EQ(table.GetCount(), 0);
        EXPECT_EQ(reader.error, c.error);
        reader.End(false);
    }
}

}  // namespace

}  // namespace shared_node_table_test
