#include "viewer/render_context.h"

#include <gtest/gtest.h>

#include <memory>

#include "viewer/culling_testing.h"
#include "viewer/prioritized_traversal.h"

namespace render_context_test {

namespace {

// Without an OpenGL context the shapes draw nothing, but the walk still hands each visible one over.
TEST(KxOaGLContext, CountsTheShapesTheRenderTraversalHandsItIntoBothRecords) {
    KxTestCullingScope scope;
    {
        KxOaGLContext view;
        KxOcPrioritizedTraversal traversal(&view);
        KxLViewVolumeOrtho(&traversal.viewVolume, -5, 25, -5, 25, -10, 10);
        KxOcHierarchyBuilder builder(16);
        // Ten shapes of 3 primitives inside the view, ten far outside it.
        for (int32_t i = 0; i < 10; ++i) {
            builder.AddShape(KxTestMakeShape(KxTestCubeAt(2.0 * i, 0, 0), 3));
            builder.AddShape(KxTestMakeShape(KxTestCubeAt(1000.0 + 2.0 * i, 0, 0), 3));
        }
        std::unique_ptr<KxOcStaticBase> root(builder.BuildStatic());
        ASSERT_NE(root, nullptr);
        for (bool counted : {false, true}) {
            SCOPED_TRACE(counted);
            view.traversal = counted ? &traversal : nullptr;
            view.shapeCount = 0;
            view.primitiveCount = 0;
            ++traversal.frameNumber;
            traversal.Traverse(root.get(), 0, 0);
            traversal.Finish(0, 0, 0);
            EXPECT_EQ(view.shapeCount, 10u);
            EXPECT_EQ(view.primitiveCount, 30u);
            EXPECT_EQ(traversal.shapesDrawn, counted ? 10u : 0u);
            EXPECT_EQ(traversal.primitivesDrawn, counted ? 30u : 0u);
        }
    }
    EXPECT_EQ(scope.Leaked(), 0);
}

}  // namespace

}  // namespace render_context_test
