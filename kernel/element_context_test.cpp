/*
 * Runs element read and write contexts over an in-memory buffer and checks what comes back: node
 * paths and child references must lead to the very nodes written, while an object written inline
 * returns as a separate one. The first test also follows the link between a context and its
 * stream, from construction through a detach by hand to destruction. The second gives the contexts
 * nodes they cannot number and expects error 16 on the stream.
 */
#include "kernel/element_context.h"

#include <gtest/gtest.h>

#include "kernel/element_testing.h"
#include "scene/object_io.h"
#include "storage/stream_buffer.h"

namespace element_context_test {

namespace {

class KxOpElementContextTest : public ::testing::Test {
protected:
    element_testing::Classes classes;
    element_testing::Model model;
    KxUStreamBuffer buffer;
};

TEST_F(KxOpElementContextTest, NodePathsAndChildReferencesResolveToTheirNodes) {
    {
        KxOaArchive archive(&buffer, nullptr, nullptr);
        ASSERT_TRUE(archive.BeginWrite(0));
        KxOpElementWriteContext context(&archive.GetWriteStream(), KxOpElementRWContext::ePurposeDocument,
                                        nullptr, model.root, nullptr);
        EXPECT_EQ(KxOpElementWriteContext::Of(&archive.GetWriteStream()), &context);
        EXPECT_TRUE(context.WriteNodePath(model.b1));
        context.WriteChildRef(model.a1);
        EXPECT_EQ(context.WriteObject(model.a1), 0u) << "the base writes objects inline";
        // Detaching by hand must clear both ends, the stream's context and the context's path
        // table, and still let the archive end its write.
        context.AttachStream(nullptr);
        EXPECT_EQ(archive.GetWriteStream().GetElementContext(), nullptr);
        EXPECT_EQ(context.pathTable, nullptr);
        ASSERT_TRUE(archive.EndWrite());
    }
    KxOaArchive archive(&buffer, nullptr, nullptr);
    ASSERT_TRUE(archive.BeginRead(0));
    {
        // The reads repeat the order of the writes above. The inner scope destroys the context
        // before EndRead, so the check after it sees a stream without one.
        KxOpElementReadContext context(&archive.GetReadStream(), KxOpElementRWContext::ePurposeDocument,
                                       nullptr, model.root, nullptr);
        EXPECT_EQ(context.ReadNodePath(), model.b1);
        EXPECT_EQ(context.ReadChildRef(), model.a1);
        KxOaBase* read = context.ReadObject(0);
        ASSERT_NE(read, nullptr) << "the object comes inline, whatever the id";
        EXPECT_NE(read, model.a1);
        KxOaBase::DropFloating(read);
    }
    EXPECT_EQ(archive.GetReadStream().GetElementContext(), nullptr) << "destroying the context detaches it";
    EXPECT_TRUE(archive.EndRead(1));
}

TEST_F(KxOpElementContextTest, NodesWithoutAnOccurrenceAreRefused) {
    KxUWriteStream writer(&buffer);
    ASSERT_TRUE(writer.Begin(false, false));
    KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeFileSet, nullptr, model.root,
                                    nullptr);
    // This group was never put into the model, so no occurrence leads to it. The reference taken
    // here keeps it alive until the Release below.
    auto* loose = new KxOaExGroup;
    loose->AddRef();
    EXPECT_FALSE(context.WriteNodePath(loose));
    EXPECT_EQ(writer.error, 16);
    KxOaBase::Release(loose);
    writer.End();

    // A second stream starts without the first one's error, so the 16 expected below comes from
    // this write.
    KxUWriteStream other(&buffer);
    ASSERT_TRUE(other.Begin(false, false));
    KxOpElementWriteContext noTable(&other, KxOpElementRWContext::ePurposeDuplicate, nullptr, nullptr,
                                    nullptr);
    noTable.WriteNodeRef(model.a1->GetFirstLink());
    EXPECT_EQ(other.error, 16) << "a stream without a path table numbers nothing";
    other.End();
}

}  // namespace

}  // namespace element_context_test
