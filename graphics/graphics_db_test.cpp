#include "graphics/graphics_db.h"

#include <gtest/gtest.h>

#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/node.h"
#include "graphics/graphics_testing.h"
#include "runtime/component.h"
#include "scene/stream_context.h"
#include "storage/stream_buffer.h"

namespace {

// A concrete node of the test, registered after the database component started.
class Probe : public KxOglNode {
public:
    static int32_t s_type;
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode*) const override { return true; }
    size_t GetSize() const override { return sizeof(Probe); }
};
int32_t Probe::s_type = 0;

TEST(KxOglDB, StartsTheNodeRegistryWithTheScenesStreamTypes) {
    EXPECT_EQ(KxOglDB::IsInitialised(), 0);
    {
        graphics_test::EngineScope engine;
        EXPECT_GE(KxOglDB::IsInitialised(), 1);
        EXPECT_GE(KxOglNode::IsInitialised(), 1);
        EXPECT_NE(KxUComponent::Find("KxOglDB"), nullptr);
        KxOglNode::RegisterType(&Probe::s_type, "TestGraphicsProbe", KxOglNode::GetClassType(),
                                KxOglNode::WriteAdapter, KxOglCreateNode<Probe>, KxOglNode::ReadAdapter);
        const int32_t streamId = KxOglNode::GetStreamId(Probe::s_type);
        ASSERT_GT(streamId, 0);
        EXPECT_STREQ(KxOaGetStreamFormat()->GetClass(streamId)->name, "TestGraphicsProbe");
        EXPECT_EQ(KxOglNode::GetTypeForStreamId(streamId), Probe::s_type);
        KxOglNode::UnregisterType(&Probe::s_type);
        EXPECT_EQ(KxOaGetStreamFormat()->GetClassCount() > streamId
                      ? KxOaGetStreamFormat()->GetClass(streamId)->name
                      : nullptr,
                  nullptr);
    }
    EXPECT_EQ(KxOglDB::IsInitialised(), 0);
    EXPECT_EQ(KxOglNode::IsInitialised(), 0);
    EXPECT_EQ(KxUComponent::Find("KxOglDB"), nullptr);
}

TEST(KxOglDB, WithoutTheComponentTypesWithCreateFunctionsAreRefused) {
    KxOglNode::Init();
    KxOglNode::RegisterType(&Probe::s_type, "TestGraphicsProbe", KxOglNode::GetClassType(),
                            KxOglNode::WriteAdapter, KxOglCreateNode<Probe>, KxOglNode::ReadAdapter);
    EXPECT_EQ(KxOglNode::GetStreamId(Probe::s_type), -1);
    EXPECT_TRUE(KxOglNode::IsAbstractType(Probe::s_type));
    KxOglNode::UnregisterType(&Probe::s_type);
    EXPECT_FALSE(KxOglNode::IsRegisteredType(Probe::s_type));
    KxOglNode::Term();
}

TEST(KxOglDB, AttachesToBothStreamsBesideTheSceneContext) {
    graphics_test::EngineScope engine;
    KxOglDB database;
    EXPECT_EQ(database.paging, 0);
    KxOaStreamContext scene;
    KxUStreamBuffer sink;
    KxUWriteStream writer(&sink);
    KxUReadStream reader(&sink);
    EXPECT_EQ(KxOglDB::Get(writer), nullptr);
    KxOaStreamContext::Attach(writer, &scene);
    KxOglDB::Attach(writer, &database);
    KxOglDB::Attach(reader, &database);
    KxOaStreamContext::Attach(reader, &scene);
    EXPECT_EQ(KxOglDB::Get(writer), &database);
    EXPECT_EQ(KxOglDB::Get(reader), &database);
    EXPECT_EQ(KxOaStreamContext::Get(writer), &scene);
    EXPECT_EQ(KxOaStreamContext::Get(reader), &scene);
    KxOglDB::Attach(writer, nullptr);
    EXPECT_EQ(KxOglDB::Get(writer), nullptr);
    EXPECT_EQ(KxOaStreamContext::Get(writer), &scene);
    KxOaStreamContext::Attach(writer, nullptr);
    KxOaStreamContext::Attach(reader, nullptr);
}

}  // namespace

namespace {

TEST(KxOglDB, StoresNodeReferencesByIndexInIndexMode) {
    graphics_test::EngineScope engine;
    KxUString8 tag;
    KxOglDB written;
    EXPECT_EQ(written.indexMode, 0);
    EXPECT_EQ(written.compression.flags, 0u);
    KxOglCoordSet3f* points = new KxOglCoordSet3f;
    points->AddRef();
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        graphics_test::BeginWrite(writer, 449, &written, &tag);
        written.WriteIndexTable(&writer);  // outside index mode: nothing
        written.WriteNodeRef(&writer, points);
        written.indexMode = 1;
        written.WriteNodeRef(&writer, points);
        written.WriteNodeRef(&writer, nullptr);
        written.WriteIndexTable(&writer);
        EXPECT_EQ(written.indexMode, 1);
        EXPECT_EQ(writer.error, 0);
        writer.End();
    }
    KxOglDB read;
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, &read);
    KxOglNode* direct = read.ReadNodeRef(&reader);
    ASSERT_NE(direct, nullptr);
    direct->AddRef();
    read.indexMode = 1;
    EXPECT_EQ(reader.ReadInt32(), 0);
    EXPECT_EQ(reader.ReadInt32(), -1);
    read.sharedNodes.Read(&reader);
    EXPECT_EQ(reader.error, 0);
    reader.End(false);
    ASSERT_EQ(read.sharedNodes.GetCount(), 1);
    // The table wrote the node in full once more: a USE of the node written directly.
    EXPECT_EQ(read.sharedNodes.Get(0), direct);
    KxOglNode::Release(direct);
    KxOglNode::Release(points);
}

TEST(KxOglDB, DictionariesHoldTheirNodesUntilCleared) {
    graphics_test::EngineScope engine;
    KxOglNode::RegisterType(&Probe::s_type, "TestGraphicsProbe", KxOglNode::GetClassType(),
                            KxOglNode::WriteAdapter, KxOglCreateNode<Probe>, KxOglNode::ReadAdapter);
    Probe* source = new Probe;
    Probe* converted = new Probe;
    Probe* replacement = new Probe;
    Probe* named = new Probe;
    source->AddRef();
    converted->AddRef();
    replacement->AddRef();
    named->AddRef();
    {
        KxOglDB database;
        EXPECT_EQ(database.FindSharedNode(source), nullptr);
        EXPECT_EQ(database.FindNamedNode(u"a"), nullptr);
        database.AddSharedNode(source, converted);
        EXPECT_EQ(database.FindSharedNode(source), converted);
        EXPECT_EQ(source->GetRefCount(), 2);
        EXPECT_EQ(converted->GetRefCount(), 2);
        // A known key keeps its one reference and lets its old value go.
        database.AddSharedNode(source, replacement);
        EXPECT_EQ(source->GetRefCount(), 2);
        EXPECT_EQ(converted->GetRefCount(), 1);
        EXPECT_EQ(replacement->GetRefCount(), 2);

        database.AddNamedNode(u"Asset library identifier: a", named);
        EXPECT_EQ(named->GetRefCount(), 2);
        EXPECT_EQ(database.FindNamedNode(u"Asset library identifier: a"), named);
        EXPECT_EQ(database.FindNamedNode(u"asset library identifier: a"), nullptr);
        database.Clear();
        EXPECT_EQ(database.FindSharedNode(source), nullptr);
        EXPECT_EQ(database.FindNamedNode(u"Asset library identifier: a"), nullptr);
        EXPECT_EQ(source->GetRefCount(), 1);
        EXPECT_EQ(replacement->GetRefCount(), 1);
        EXPECT_EQ(named->GetRefCount(), 1);
        database.AddSharedNode(source, source);
        database.AddNamedNode(u"n", named);
        EXPECT_EQ(source->GetRefCount(), 3);
    }
    // The destructor released them.
    EXPECT_EQ(source->GetRefCount(), 1);
    EXPECT_EQ(named->GetRefCount(), 1);
    KxOglNode::Release(source);
    KxOglNode::Release(converted);
    KxOglNode::Release(replacement);
    KxOglNode::Release(named);
    KxOglNode::UnregisterType(&Probe::s_type);
}

TEST(KxOglDB, BringsUpTheAppearanceAndAssetTypes) {
    graphics_test::EngineScope engine;
    for (const char* name : {"KxOglContext", "KxOglJsonLustreAsset"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(KxUComponent::Find(name), nullptr);
    }
}

}  // namespace
