#include <gtest/gtest.h>

#include "selection/find_locator.h"
#include "selection/scene_fixture_testing.h"

namespace {

class KxOpFindLocatorDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(models.Open());
        kernel = models.kernel.get();
        ASSERT_EQ(kernel->GetModelCount(), 2);
    }

    scene_fixture_testing::TwoModels models;
    KxOpKernel* kernel = nullptr;
};

TEST_F(KxOpFindLocatorDocumentTest, TheWholeModelIsEveryModelsRootInOrder) {
    KxOpFindLocator locator;
    locator.GetSelection().AddPath(kernel->GetModelRootLink(1));
    locator.Reset();
    KxOpSelection out;
    out.AddPath(kernel->GetModelRootLink(1));
    ASSERT_TRUE(locator.Resolve(kernel, &out));
    ASSERT_EQ(out.GetCount(), 2);
    EXPECT_EQ(out.GetPath(0), kernel->GetModelRootLink(0));
    EXPECT_EQ(out.GetPath(1), kernel->GetModelRootLink(1));

    EXPECT_TRUE(locator.ResolveScope(kernel));
    EXPECT_TRUE(locator.GetSelection() == out);
}

TEST_F(KxOpFindLocatorDocumentTest, APathWithoutItsTreeDoesNotResolve) {
    KxOpFindLocator locator;
    locator.FromText(u"kxop_selection_set_tree/Sets;/Model");
    locator.GetSelection().AddPath(kernel->GetModelRootLink(0));
    KxOpSelection out;
    out.AddPath(kernel->GetModelRootLink(1));
    EXPECT_FALSE(locator.Resolve(kernel, &out));
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_FALSE(KxOpFindLocator::CanResolvePath(locator.GetPathAt(0), kernel));
    EXPECT_FALSE(locator.ResolveScope(kernel));
    EXPECT_TRUE(locator.GetSelection().IsEmpty());
    EXPECT_EQ(locator.GetPathCount(), 2);
}

}  // namespace
