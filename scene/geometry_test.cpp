#include "scene/geometry.h"

#include <gtest/gtest.h>

#include "scene/name_stream.h"
#include "scene/type_registry.h"

namespace geometry_test {

namespace {

class KxOaExGeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOaName::Initialise();
        KxOaExGeometry::Initialise();
    }
    void TearDown() override {
        KxOaExGeometry::Terminate();
        KxOaName::Terminate();
    }
};

TEST_F(KxOaExGeometryTest, IsARegisteredLeafWithoutStreamForm) {
    EXPECT_EQ(KxOaExGeometry::IsInitialised(), 1);
    EXPECT_STREQ(KxOaGetTypeName(KxOaExGeometry::s_type), "KxOaExGeometry");
    EXPECT_EQ(KxOaGetParentType(KxOaExGeometry::s_type), KxOaNode::s_type);
    EXPECT_TRUE(KxOaIsAbstractType(KxOaExGeometry::s_type));
    KxOaExGeometry::Initialise();
    EXPECT_EQ(KxOaExGeometry::IsInitialised(), 2);
    KxOaExGeometry::Terminate();
    EXPECT_TRUE(KxOaIsRegisteredType(KxOaExGeometry::s_type));
}

TEST_F(KxOaExGeometryTest, StartsNotGeneratedAndSaysSo) {
    auto* geometry = new KxOaExGeometry;
    geometry->AddRef();
    EXPECT_TRUE(geometry->IsGeometry());
    EXPECT_FALSE(geometry->IsGroup());
    EXPECT_FALSE(geometry->IsPartition());
    EXPECT_EQ(geometry->GetType(), KxOaExGeometry::s_type);
    EXPECT_TRUE(KxOaTypeIsKindOf(geometry->GetType(), KxOaNode::s_type));
    // The own byte holds "not generated yet" and the descendant byte has passed it on.
    EXPECT_EQ(geometry->GetOwnChanges(), KxOaExGeometry::kNotGenerated);
    EXPECT_EQ(geometry->GetDescendantChanges(), KxOaExGeometry::kNotGenerated);
    // A graph pass clears it with the other change flags; the class bit stays.
    geometry->ClearFlags();
    EXPECT_EQ(geometry->GetOwnChanges(), 0);
    EXPECT_TRUE(geometry->IsGeometry());
    KxLBox3f box;
    geometry->GetBoundingBox(&box, 0);
    EXPECT_TRUE(KxLBox3fIsEmpty(&box));
    KxOaBase::Release(geometry);
}

}  // namespace

}  // namespace geometry_test
