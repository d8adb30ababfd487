#include "graphics/graphics_db.h"

#include <gtest/gtest.h>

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
