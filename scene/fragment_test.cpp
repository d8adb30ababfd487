/*
 * Exercises a core shape through its fragment interface: unit scaling, lookup by path, flag bits,
 * and geometry and appearance queries. The fixture builds a partition, group and geometry node,
 * builds their occurrence links and hangs one shape on the geometry's first link, so the tests
 * reach the shape as a fragment and the scene above it through that link. A separate test counts
 * starts and stops of the scene components in a child process; the child prints the counts and its
 * log, and the parent compares the text.
 */
#include "scene/fragment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/geometry_impl.h"
#include "graphics/appearance/appearance.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/render_state.h"
#include "runtime/error.h"
#include "scene/core_shape.h"
#include "scene/core_shape_testing.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "scene/run_transform.h"
#include "scene/unit.h"
#include "testing/child_process.h"
#include "testing/log_capture.h"

namespace fragment_test {

namespace {

// Minimum corner first, then maximum. The three extents differ, so a swapped axis or corner shows
// up in the bounds test.
constexpr float kBox[6] = {-1, -2, -3, 1, 2, 3};

// A partition in millimetres with a group above a geometry node; the shape sits in its occurrence.
class KxOaFragmentTest : public ::testing::Test {
protected:
    // Names start before the partition component, and TearDown stops them in the opposite order.
    void SetUp() override {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        m_partition = new KxOaPartition(2);
        // This reference is the one TearDown releases. Group and geometry are not released
        // separately, so their raw pointers are only usable while the partition lives.
        m_partition->AddRef();
        m_partition->SetLinearUnit(KxOaUnit::eMillimetres);
        m_group = new KxOaExGroup;
        m_geometry = new KxOaExGeometry;
        m_group->AddChild(m_geometry);
        m_partition->AddChild(m_group);
        // Has to follow both AddChild calls, because the shape below is attached to the geometry's
        // first link.
        m_partition->BuildInstanceLinks(nullptr, m_partition, false);
        m_reference = scene_test::MakeReference(kBox);
        // 0.5 is exact in binary, so the weight can later be compared with plain equality.
        m_reference->weight = 0.5f;
        m_shape = new KxOaCoreShape;
        m_shape->SetGeometryRef(m_reference);
        KxOaCoreShape::AddToLink(m_geometry->GetFirstLink(), m_shape, false);
    }
    // The shape goes first, while the reference it uses and the link it hangs on still exist; the
    // partition goes before its component is terminated.
    void TearDown() override {
        delete m_shape;
        KxOglNode::Release(m_reference);
        KxOaBase::Release(m_partition);
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }
    KxOaFragment* Fragment() const { return m_shape; }

    KxOaPartition* m_partition = nullptr;
    KxOaExGroup* m_group = nullptr;
    KxOaExGeometry* m_geometry = nullptr;
    KxOglGeomRef* m_reference = nullptr;
    KxOaCoreShape* m_shape = nullptr;
};

// The result is metres times the units in a metre: 1.5 m gives 1500 in millimetres and 150 in
// centimetres. A size of 0 leaves the output field as it was.
TEST_F(KxOaFragmentTest, ScalesMetresToThePartitionsUnit) {
    struct Case {
        uint32_t unit;
        float metres;
        float expected;
    };
    const Case cases[] = {
        {uint32_t(KxOaUnit::eMillimetres), 1.5f, 1500.0f},
        {uint32_t(KxOaUnit::eCentimetres), 1.5f, 150.0f},
        {uint32_t(KxOaUnit::eMetres), 2.0f, 2.0f},
        {uint32_t(KxOaUnit::eMillimetres), 0.0f, -1.0f},  // nothing happens
    };
    for (const Case& c : cases) {
        // The same shape is asked again after each change of unit, so a factor remembered from the
        // previous case would fail.
        m_partition->SetLinearUnit(c.unit);
        // The output starts at -1, which no scaling of these sizes yields, so an untouched field
        // can be told from a computed one.
        KxOaModelUnitSize size = {c.metres, -1.0f};
        Fragment()->ScaleToModelUnits(&size);
        EXPECT_FLOAT_EQ(size.modelUnits, c.expected) << c.unit;
    }
    // Without a partition above it nothing is set.
    auto* loose = new KxOaCoreShape;
    KxOaModelUnitSize size = {1.5f, -1.0f};
    loose->ScaleToModelUnits(&size);
    EXPECT_EQ(size.modelUnits, -1.0f);
    delete loose;
    // The render state learns the unit the same way.
    m_partition->SetLinearUnit(KxOaUnit::eMillimetres);
    KxOglRenderState state;
    m_shape->ApplyUnitScale(&state);
    EXPECT_EQ(state.GetUnit(), int32_t(KxOaUnit::eMillimetres));
}

// A path is accepted only if it starts at a partition and ends at geometry; each rejected path
// below breaks at least one of these conditions.
TEST_F(KxOaFragmentTest, FindByPathNeedsAPartitionDownToGeometry) {
    KxOaPath full;
    // With null as the last argument the path runs from the root: partition, group, geometry,
    // hence length 3.
    KxOaLinkGetNodePath(m_geometry->GetFirstLink(), &full, nullptr);
    ASSERT_EQ(full.GetLength(), 3);
    EXPECT_EQ(KxOaFragment::FindByPath(full), m_geometry->GetFirstLink());
    KxOaPath alone;
    KxOaLinkGetNodePath(m_partition->GetFirstLink(), &alone, nullptr);
    ASSERT_EQ(alone.GetLength(), 1);
    EXPECT_EQ(KxOaFragment::FindByPath(alone), nullptr);
    KxOaPath toGroup;
    KxOaLinkGetNodePath(m_group->GetFirstLink(), &toGroup, nullptr);
    EXPECT_EQ(KxOaFragment::FindByPath(toGroup), nullptr);
    EXPECT_EQ(KxOaFragment::FindByPath(KxOaPath()), nullptr);
    // A path that does not start at a partition.
    KxOaPath fromGroup;
    // Passing the group as the last argument makes the path begin there. It still ends at the
    // geometry, so only its start can cause the refusal.
    KxOaLinkGetNodePath(m_geometry->GetFirstLink(), &fromGroup, m_group);
    EXPECT_EQ(KxOaFragment::FindByPath(fromGroup), nullptr);
}

// Two unrelated bits are set first and compared at the end, after the index and the styled bit
// have been written around them.
TEST_F(KxOaFragmentTest, FlagOperationsKeepTheOtherBits) {
    m_shape->shapeFlags = KxOaCoreShape::kClosed | KxOaCoreShape::kMoved;
    Fragment()->SetOverrideIndex(1023);
    EXPECT_EQ(Fragment()->GetOverrideIndex(), 1023u);
    // Going from 1023, all ten bits set, to 5 shows that the old index is cleared first; merely
    // or-ing the new one in would leave 1023.
    Fragment()->SetOverrideIndex(5);
    EXPECT_EQ(Fragment()->GetOverrideIndex(), 5u);
    // 1031 masked with 1023 leaves 7, and the bit above the field must not leak into the
    // neighbouring flags.
    Fragment()->SetOverrideIndex(1024 + 7);  // only ten bits are kept
    EXPECT_EQ(Fragment()->GetOverrideIndex(), 7u);
    Fragment()->SetStyled(true);
    EXPECT_TRUE(m_shape->shapeFlags & KxOaCoreShape::kStyled);
    Fragment()->SetStyled(false);
    EXPECT_EQ(m_shape->shapeFlags & ~KxOaCoreShape::kOverrideIndexMask,
              uint32_t(KxOaCoreShape::kClosed | KxOaCoreShape::kMoved));
}

TEST_F(KxOaFragmentTest, GeometryQueriesReadTheReference) {
    KxLBox3f box;
    Fragment()->GetGeometryBounds(&box);
    EXPECT_EQ(box.min.z, -3.0);
    EXPECT_EQ(box.max.y, 2.0);
    EXPECT_EQ(Fragment()->GetWeight(), 0.5);
    EXPECT_EQ(Fragment()->GetGeometry(), nullptr);
    // The reference made from a bare box has no geometry behind it, and the checksum is then 0.
    EXPECT_EQ(Fragment()->EnsureChecksum(), 0u);
    KxLTransform3f t;
    // False means the shape has no transform of its own; traits 0 stands for the identity.
    EXPECT_FALSE(Fragment()->GetTransform(&t));
    EXPECT_EQ(t.traits, 0u);
    EXPECT_FALSE(Fragment()->IsDynamic());
    Fragment()->MakeDynamic();
    EXPECT_TRUE(Fragment()->IsDynamic());
    Fragment()->MakeStatic();
    EXPECT_FALSE(Fragment()->IsDynamic());
    KxOglRenderState state;
    // A closed shape turns culling on in the state, while the ignore-clip flag turns clip planes
    // off, so the two expectations below have opposite signs.
    m_shape->SetShapeFlag(KxOaCoreShape::kClosed, true);
    m_shape->SetFlag(KxOcBaseTraversable::eIgnoreClip, true);
    Fragment()->ApplyCullAndClipToState(&state);
    EXPECT_TRUE(state.GetCullMode());
    EXPECT_FALSE(state.GetClipPlanesOn());
    // Appearances through the fragment.
    auto* appearance = new KxOglAppearance;
    Fragment()->SetAppearance(appearance);
    EXPECT_EQ(Fragment()->GetAppearance(), appearance);
    auto* other = new KxOglAppearance;
    // IsBound is true while an override is in force. Restoring must bring back the very same
    // appearance pointer that was set before.
    Fragment()->SetOverrideAppearance(other);
    EXPECT_TRUE(Fragment()->IsBound());
    Fragment()->RestoreAppearance();
    EXPECT_FALSE(Fragment()->IsBound());
    EXPECT_EQ(Fragment()->GetAppearance(), appearance);
}

TEST(KxOaSceneComponents, CountedPairsLeaveNothingBehind) {
    KxTestChildResult r = KxTestRunInChild([] {
        KxUSysError::Init();
        KxOaName::Initialise();
        // Two rounds push the counts above 1, which tells a counter from a plain started flag.
        for (int32_t round = 0; round < 2; ++round) {
            KxOaExGeometry::Initialise();
            KxOaFragment::Initialise();
            KxOaFragment::InitialiseExplicit();
            KxOaCoreShape::Initialise();
            KxOaGeometryImpl::Initialise();
        }
        std::printf("[%d %d %d %d %d]", KxOaExGeometry::IsInitialised(), KxOaFragment::IsInitialised(),
                    KxOaFragment::IsExplicitInitialised(), KxOaCoreShape::IsInitialised(),
                    KxOaGeometryImpl::IsInitialised());
        // Two rounds in reverse order match the starts. The builder's count goes from 3 to 1 by
        // its own calls, and the last geometry Terminate takes away the final one.
        for (int32_t round = 0; round < 2; ++round) {
            KxOaGeometryImpl::Terminate();
            KxOaCoreShape::Terminate();
            KxOaFragment::TerminateExplicit();
            KxOaFragment::Terminate();
            KxOaExGeometry::Terminate();
        }
        // The partition starts the explicit and core-shape components with the scene graph.
        KxOaPartition::Initialise();
        std::printf("[%d %d %d]", KxOaFragment::IsExplicitInitialised(), KxOaCoreShape::IsInitialised(),
                    KxOaFragment::IsInitialised());
        KxOaPartition::Terminate();
        std::printf("[%d %d %d %d %d]", KxOaExGeometry::IsInitialised(), KxOaFragment::IsInitialised(),
                    KxOaFragment::IsExplicitInitialised(), KxOaCoreShape::IsInitialised(),
                    KxOaGeometryImpl::IsInitialised());
        KxOaName::Terminate();
        KxUSysError::ClearLog();
        while (KxUSysError::IsInitialised()) KxUSysError::Term();
        std::printf("[%s]", KxTestLogText().c_str());
    });
    EXPECT_EQ(r.exitCode, 0);
    // The core shape starts the fragment component and geometry the builder's, once each; the
    // partition starts the core shape itself and through the graph writer.
    EXPECT_EQ(r.output.substr(0, r.output.find("][", 20) + 1), "[2 3 2 2 3][1 2 1][0 0 0 0 0]") << r.output;
    // The search is by prefix, so "KxOaGeometry" also catches a line about "KxOaGeometryImpl".
    for (const char* name :
         {"KxOaGeometry", "KxOaFragment", "KxOaExplicit", "KxOaCoreShape", "KxOaGeometryImpl",
          "KxOaPartition", "KxOcTraversable", "KxLMatrix", "KxUChecksum"}) {
        EXPECT_EQ(r.output.find(std::string("*** Component ") + name), std::string::npos) << r.output;
    }
}

}  // namespace

}  // namespace fragment_test
