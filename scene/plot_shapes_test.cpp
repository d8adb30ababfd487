/*
 * Checks how a partition's plot attributes become core shapes stacked by height, and how core
 * shapes turn back into plot attributes. Most cases hang sheets of 2D shapes under groups with
 * Plot, run BuildPlotShapes into a recording builder through BuildShapes, then compare heights,
 * flags, placements and extent with numbers worked out by hand. Building consumes the plot
 * attributes, so whatever a test still needs from a 2D shape is fetched beforehand. Cases about
 * statistics or refusal install a cache manager between the two steps and take it out again. The
 * last fixture goes the other way, from a built hierarchy to attributes.
 */
#include "scene/plot_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geometry/plot_model.h"
#include "geometry/plot_model_testing.h"
#include "graphics/appearance/appearance.h"
#include "scene/core_shape_testing.h"
#include "scene/graph_testing.h"
#include "scene/name_attribute.h"
#include "scene/partition_testing.h"
#include "scene/plot_geometry_attribute.h"
#include "scene/run_transform.h"
#include "scene/transform_attribute.h"
#include "testing/recording_progress.h"

namespace plot_shapes_test {

namespace {

using plot_test::FixedCacheManager;
using plot_test::FixedRepresentation;
using plot_test::MakeShape;
using scene_test::RecordingBuilder;

constexpr KxLBox2f kUnit = {{0.0, 0.0}, {1.0, 1.0}};
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A placement of non-finite numbers, as a damaged file may give.
constexpr KxLAffine2f kWild = {{{kInf, 0.0, kNaN, 1.0}}, {-kInf, kNaN}};

struct Built {
    std::vector<KxOaCoreShape*> shapes;
    KxLBox2f extent;
};

// Notes the running count before returning false to end the build. data has to point to a
// std::vector<int32_t>, as the cast is unchecked.
bool PlotShapesStopAfterFirst(int32_t count, void* data) {
    static_cast<std::vector<int32_t>*>(data)->push_back(count);
    return false;
}

bool PlotShapesGoOn(int32_t count, void* data) {
    static_cast<std::vector<int32_t>*>(data)->push_back(count);
    return true;
}

// Maps p through the placement the shape carries. The origin gives the bare translation, and the
// unit points show where the axes go.
KxLVec3f Image(const KxOaCoreShape* shape, KxLVec3f p) {
    KxLTransform3f placement;
    shape->GetTransform(&placement);
    KxLVec3f out;
    KxLTransform3f::TransformPoint(&out, &p, &placement);
    return out;
}

// The tolerance absorbs rounding in the multiplied placements, so that the cases state plain round
// coordinates.
void ExpectPoint(const KxLVec3f& p, double x, double y, double z) {
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
    EXPECT_NEAR(p.z, z, 1e-9);
}

// The allocation baseline m_allocated is taken at the end of SetUp, after everything that outlives
// a single test has been created, so that a difference measured later comes from the test itself.
class KxOaPlotShapesTest : public scene_test::PartitionTest {
protected:
    void SetUp() override {
        PartitionTest::SetUp();
        FixedRepresentation::RegisterType();
        // The run-transform pools keep their blocks for the process: taken before the count starts.
        const KxLTransform3f moved = scene_test::TranslationOf(1, 2, 3);
        KxOaBase::DropFloating(KxOaRunTransform::Create(&moved));
        // One form turns and scales (determinant 6), the other mirrors x (determinant -1), so both
        // orientations of a general matrix pass through creation as well as the plain translation.
        const KxLAffine3f forms[] = {{{{0, 2, 0, -3, 0, 0, 0, 0, 1}}, {1, 2, 3}},
                                     {{{-1, 0, 0, 0, 1, 0, 0, 0, 1}}, {1, 2, 3}}};
        for (const KxLAffine3f& affine : forms) {
            KxLTransform3f general;
            KxLTransform3f::SetAffine(&general, &affine);
            KxOaBase::DropFloating(KxOaRunTransform::Create(&general));
        }
        const KxLTransform3f identity;
        // The non-finite placement takes the same path as in the test that uses it, so what that
        // path keeps is already in the baseline.
        KxOaBase::DropFloating(KxOaPlotShapeMakeRunTransform(&identity, &kWild, 1.0));
        m_allocated = KxUMemory::GetAllocatedBytes();
    }
    void TearDown() override {
        // The test type's record was there when the count started.
        const uint64_t before = KxUMemory::GetAllocatedBytes();
        FixedRepresentation::UnregisterType();
        // Lowers the baseline by what unregistering frees. With a baseline of 1000 bytes of which
        // the record is 40, the count falls by 40 and the baseline becomes 960, so the record
        // doesn't show up as a difference.
        m_allocated -= before - KxUMemory::GetAllocatedBytes();
        PartitionTest::TearDown();
    }

    // A geometry node with one plot attribute over the shapes under key.
    static KxOaExGeometry* Sheet(uint32_t key, std::initializer_list<KxPlCoreShape*> shapes) {
        // Each shape is added under the same key, so within one sheet the order of the list alone
        // decides the stacking. The node comes back without a holder, for the caller to hang into
        // a group or partition.
        auto* node = new KxOaExGeometry;
        auto* attribute = new KxOaPlotGeometryAttribute;
        for (KxPlCoreShape* shape : shapes) attribute->AddShape(shape, key);
        node->AddAttribute(attribute);
        return node;
    }
    // The attribute sits on the group and so acts on all of children; with null the group is a
    // plain one.
    static KxOaExGroup* Under(KxOaAttribute* attribute, std::initializer_list<KxOaNode*> children) {
        KxOaExGroup* group = Group(children);
        if (attribute) group->AddAttribute(attribute);
        return group;
    }
    // Negates x, so the determinant is -1 and two of these nested cancel out.
    static KxOaExTransform* Mirror() {
        const KxLAffine3f flip = {{{-1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 0}};
        return new KxOaExTransform(flip, 1);
    }
    // The plot attributes are still on their nodes afterwards; it is a later BuildShapes that
    // takes them off. A test can therefore install a cache manager or count attributes in between.
    KxOaPartition* Plot(std::initializer_list<KxOaNode*> children) {
        KxOaPartition* partition = Partition(children);
        partition->SetPlotMode(1);
        Build(partition);
        return partition;
    }
    // BuildPlotShapes into a recording builder; the shapes made belong to the test.
    Built BuildShapes(KxOaPartition* partition, KxOaGraphReader::ProgressCallback callback = nullptr,
                      void* data = nullptr) {
        RecordingBuilder builder;
        Built built;
        partition->BuildPlotShapes(&builder, callback, data, &built.extent);
        built.shapes = builder.shapes;
        // Appended rather than assigned, because a test may build several times in a loop and the
        // fixture has to keep the shapes of each round.
        m_shapes.insert(m_shapes.end(), builder.shapes.begin(), builder.shapes.end());
        return built;
    }
    // The z of the origin's image equals the height the shape was lifted to as long as no
    // transform above the sheet moves or scales z.
    static double HeightOf(const KxOaCoreShape* shape) { return Image(shape, {0, 0, 0}).z; }
};

// The first shape stands at 1.0 and each one raises the next by its own step: 1 + 5 = 6, 6 + 2 =
// 8, 8 + 3 = 11. The step of b1, the topmost shape, raises nothing.
TEST_F(KxOaPlotShapesTest, LowerKeysGetLowerHeightsAndEqualKeysKeepWalkOrder) {
    KxPlCoreShape* a1 = MakeShape(kUnit, nullptr, 2);
    KxPlCoreShape* a2 = MakeShape(kUnit, nullptr, 3);
    KxPlCoreShape* b1 = MakeShape(kUnit, nullptr, 1);
    KxPlCoreShape* c1 = MakeShape(kUnit, nullptr, 5);
    KxOaExGeometry* a = Sheet(7, {a1, a2});
    KxOaExGeometry* b = Sheet(7, {b1});
    KxOaExGeometry* c = Sheet(2, {c1});
    // c is last in the walk but has the lowest key, so the order has to come from the keys. a and
    // b tie at 7 and must stay as walked.
    KxOaPartition* partition = Plot({Group({a, b}), c});
    // The 2D shapes go with their attributes; their references stay with the core shapes.
    const KxOglGeomRef* sources[] = {c1->GetGeometry(), a1->GetGeometry(), a2->GetGeometry(),
                                     b1->GetGeometry()};
    std::vector<int32_t> counts;
    const Built built = BuildShapes(partition, PlotShapesGoOn, &counts);
    ASSERT_EQ(built.shapes.size(), 4u);
    // c first (key 2) at 1.0; then a's two and b's one, each above the last by the step before it.
    const double heights[] = {1.0, 6.0, 8.0, 11.0};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(built.shapes[i]->geometryRef, sources[i]);
        EXPECT_DOUBLE_EQ(HeightOf(built.shapes[i]), heights[i]);
    }
    // A core shape points back to the link of the node its attribute was on, not to that of the
    // group above.
    EXPECT_EQ(built.shapes[0]->link, c->GetFirstLink());
    EXPECT_EQ(built.shapes[3]->link, b->GetFirstLink());
    // The callback runs once per shape with a running total that starts at 1 and carries on across
    // attributes.
    EXPECT_EQ(counts, (std::vector<int32_t>{1, 2, 3, 4}));
    // The attributes are consumed.
    for (KxOaExGeometry* node : {a, b, c}) EXPECT_EQ(node->GetAttributeCount(), 0);
}

// Three sheets cover a translation, one mirror and two mirrors, with a turned placement on the
// first and transparency on the second.
TEST_F(KxOaPlotShapesTest, ShapesCarryTheirFlagsAndThePlacementFollowedByTheTransforms) {
    const KxLAffine2f placement = {{{0.0, 2.0, -3.0, 0.0}}, {4.0, 5.0}};
    KxPlCoreShape* plain = MakeShape(kUnit, &placement);
    KxPlCoreShape* see = MakeShape(kUnit, nullptr, 1, true);
    KxPlCoreShape* twice = MakeShape(kUnit);
    KxOaExGeometry* moved = Sheet(1, {plain});
    KxOaExGeometry* mirrored = Sheet(2, {see});
    KxOaExGeometry* unmirrored = Sheet(3, {twice});
    KxOaPartition* partition =
        Plot({Under(new KxOaExTrans({10, 20, 30}), {moved}), Under(Mirror(), {mirrored}),
              Under(Mirror(), {Under(Mirror(), {unmirrored})})});
    const Built built = BuildShapes(partition);
    ASSERT_EQ(built.shapes.size(), 3u);
    EXPECT_EQ(built.shapes[0]->shapeFlags, 0x80u);
    // Mirrored and transparent together add 0x21 to the 0x80 of a plain shape. The third shape
    // lies under two mirrors, which cancel, so it is back at 0x80.
    EXPECT_EQ(built.shapes[1]->shapeFlags, 0xA1u);
    EXPECT_EQ(built.shapes[2]->shapeFlags, 0x80u);
    // Rows (0, 2, 0), (-3, 0, 0), (0, 0, 1), then (4, 5, 1), followed by the translation.
    ExpectPoint(Image(built.shapes[0], {0, 0, 0}), 14, 25, 31);
    // The x axis goes to (0, 2, 0); adding (4, 5, 1) gives (4, 7, 1) and the translation makes it
    // (14, 27, 31). Were the translation applied before the placement, the result would differ.
    ExpectPoint(Image(built.shapes[0], {1, 0, 0}), 14, 27, 31);
    ExpectPoint(Image(built.shapes[0], {0, 1, 0}), 11, 25, 31);
    ExpectPoint(Image(built.shapes[0], {0, 0, 1}), 14, 25, 32);
    // The mirror follows the lift.
    ExpectPoint(Image(built.shapes[1], {1, 0, 0}), -1, 0, 2);
    // Every shape shares the one appearance: default material, lighting, smooth and filled.
    KxOglAppearance* appearance = built.shapes[0]->appearance;
    ASSERT_NE(appearance, nullptr);
    EXPECT_EQ(built.shapes[2]->appearance, appearance);
    // One count for each of the three shapes, so the build keeps no count of its own behind.
    EXPECT_EQ(appearance->GetRefCount(), 3);
    EXPECT_EQ(appearance->flags, 0xFu);
    EXPECT_EQ(appearance->lighting, 1);
    EXPECT_EQ(appearance->shadeModel, 0x1D01u);
    EXPECT_EQ(appearance->polygonMode, 0x1B02u);
    ASSERT_NE(appearance->material, nullptr);
    // The plan extent: the three unit boxes, the first one moved by its placement only.
    EXPECT_DOUBLE_EQ(built.extent.min.x, 0.0);
    EXPECT_DOUBLE_EQ(built.extent.min.y, 0.0);
    // The placement sends the first unit box to x 1 to 4 and y 5 to 7; joined with the two boxes
    // at the origin this gives 0 to 4 and 0 to 7. Including the translation would push the maximum
    // to 14, and including the mirror would pull the minimum to -1.
    EXPECT_DOUBLE_EQ(built.extent.max.x, 4.0);
    EXPECT_DOUBLE_EQ(built.extent.max.y, 7.0);
}

// The sheet's own build goes through its plot attributes, and its progress counts 2D shapes.
TEST_F(KxOaPlotShapesTest, ASheetsHierarchyBuildMakesItsShapesAndPlanExtent) {
    // The second box sets the left and upper ends of the extent, the unit boxes the right one, so
    // the result belongs to no single shape.
    KxOaExGeometry* two = Sheet(0, {MakeShape(kUnit), MakeShape({{-1.0, 0.0}, {0.5, 3.0}})});
    KxOaExGeometry* one = Sheet(1, {MakeShape(kUnit)});
    KxOaPartition* partition = Partition({two, one});
    partition->SetPlotMode(1);
    KxTestRecordingProgress progress;
    ASSERT_EQ(partition->UpdateHierarchy(0, &progress), 1);
    ASSERT_NE(partition->GetHierarchy(), nullptr);
    scene_test::ShapeCounter counter;
    partition->GetHierarchy()->Accept(&counter, 0, nullptr);
    EXPECT_EQ(counter.shapes.size(), 3u);
    // The steps are thirds because three shapes are counted; counting the two nodes would give
    // halves.
    EXPECT_EQ(progress.fractions, (std::vector<double>{1.0 / 3.0, 2.0 / 3.0, 1.0}));
    double plan[4];
    partition->GetPlanExtent(plan);
    EXPECT_EQ(std::vector<double>(plan, plan + 4), (std::vector<double>{-1.0, 0.0, 1.0, 3.0}));
    EXPECT_EQ(two->GetAttributeCount(), 0);
    EXPECT_EQ(one->GetAttributeCount(), 0);
}

// Had the empty shape contributed a point at the origin, the minimum would be 0 instead of 2. Its
// attribute is removed all the same.
TEST_F(KxOaPlotShapesTest, EmptyBoundsAddNoShapeAndNoExtent) {
    KxOaExGeometry* nothing = Sheet(0, {new KxPlCoreShape});
    KxOaExGeometry* shown = Sheet(0, {MakeShape({{2.0, 3.0}, {4.0, 5.0}})});
    KxOaPartition* partition = Plot({nothing, shown});
    const Built built = BuildShapes(partition);
    ASSERT_EQ(built.shapes.size(), 1u);
    EXPECT_DOUBLE_EQ(built.extent.min.x, 2.0);
    EXPECT_DOUBLE_EQ(built.extent.max.y, 5.0);
    EXPECT_EQ(nothing->GetAttributeCount(), 0);
}

// Either way of ending early must still strip every plot attribute, also from the sheet that no
// shape was made for, and must leave attributes of other types alone.
TEST_F(KxOaPlotShapesTest, StoppingOrRefusingLeavesOneOrNoShapeAndNoAttributes) {
    struct Case {
        const char* name;
        bool stop;
        bool agree;
        size_t shapes;
        // Calls to the manager's end expected: one when progress stops an accepted build, none
        // when the manager refused to begin.
        int32_t ended;
    };
    const Case cases[] = {{"progress stops after the first", true, true, 1, 1},
                          {"manager refuses", false, false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOaExGeometry* node = Sheet(0, {MakeShape(kUnit), MakeShape(kUnit)});
        node->AddAttribute(new KxOaExNameAttribute);
        KxOaExGeometry* other = Sheet(0, {MakeShape(kUnit)});
        KxOaPartition* partition = Plot({node, other});
        FixedCacheManager provider;
        provider.agree = c.agree;
        KxPlCacheManager::Install(&provider);
        std::vector<int32_t> counts;
        const Built built =
            BuildShapes(partition, c.stop ? PlotShapesStopAfterFirst : PlotShapesGoOn, &counts);
        // The manager is a local of this round, so it is uninstalled before it goes out of scope.
        KxPlCacheManager::Install(nullptr);
        EXPECT_EQ(built.shapes.size(), c.shapes);
        EXPECT_EQ(provider.begun, 1);
        EXPECT_EQ(provider.ended, c.ended);
        // The manager is given the extent even when it refuses, so the extent has to be known
        // before the first shape is made.
        EXPECT_DOUBLE_EQ(provider.extent.max.x, 1.0);
        ASSERT_EQ(node->GetAttributeCount(), 1);
        EXPECT_EQ(node->GetAttribute(0)->GetType(), KxOaExNameAttribute::GetClassType());
        EXPECT_EQ(other->GetAttributeCount(), 0);
    }
}

TEST_F(KxOaPlotShapesTest, NonFiniteBoundsAndPlacementsStillBuild) {
    KxOaExGeometry* odd =
        Sheet(0, {MakeShape({{kNaN, 0.0}, {kInf, kNaN}}), MakeShape(kUnit, &kWild, INT32_MAX)});
    KxOaExGeometry* plain = Sheet(1, {MakeShape(kUnit)});
    const Built built = BuildShapes(Plot({odd, plain}));
    // A NaN box is no empty box: both sheets are built, the last one above a step of INT32_MAX.
    ASSERT_EQ(built.shapes.size(), 3u);
    // Heights add up as doubles: 1 + 1 + 2147483647 = 2147483649, which a 32-bit integer could not
    // hold.
    EXPECT_DOUBLE_EQ(HeightOf(built.shapes[2]), 2.0 + double(INT32_MAX));
}

TEST_F(KxOaPlotShapesTest, RenderStatisticsGiveTheBoxCountAndKinds) {
    KxPlCoreShape* shape = MakeShape(kUnit);
    KxOglGeomRef* reference = shape->GetGeometry();
    KxOaPartition* partition = Plot({Sheet(0, {shape})});
    FixedCacheManager manager;
    manager.stats.bits = 0x25;
    manager.stats.count = 12;
    // The z range -1 to 0.5 can't come from the flat unit box, so finding it in the reference
    // proves that the statistics were used. All six numbers are exact as floats, which allows
    // plain equality below.
    const float box[6] = {0, 0, -1, 1, 1, 0.5f};
    std::copy(box, box + 6, manager.stats.box);
    KxPlCacheManager::Install(&manager);
    const Built built = BuildShapes(partition);
    KxPlCacheManager::Install(nullptr);
    ASSERT_EQ(built.shapes.size(), 1u);
    const KxOaCoreShape* core = built.shapes[0];
    EXPECT_EQ(core->geometryRef, reference);
    EXPECT_EQ(core->primitiveCount, 12u);
    // Of the 0x25 reported, the kind bits keep 0x5 and leave out 0x20.
    EXPECT_EQ(core->GetKindBits(), 0x5u);
    EXPECT_EQ(core->GetDirtyWord() & 0x24u, 0x24u);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(reference->box[i], box[i]);
    EXPECT_NE(reference->checksum, 0u);
}

TEST_F(KxOaPlotShapesTest, WithoutAManagerAShapeHasNothingToDraw) {
    KxPlCoreShape* shape = MakeShape(kUnit);
    KxOglGeomRef* reference = shape->GetGeometry();
    // A stale value, so that a box merely left alone would fail the comparison below.
    reference->box[3] = 9.0f;
    const Built built = BuildShapes(Plot({Sheet(0, {shape})}));
    ASSERT_EQ(built.shapes.size(), 1u);
    EXPECT_EQ(built.shapes[0]->primitiveCount, 0u);
    EXPECT_EQ(built.shapes[0]->GetKindBits(), 0u);
    // Minimum 1 above maximum 0 on each axis: an inverted box, which contains nothing.
    const float empty[6] = {1, 1, 1, 0, 0, 0};
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(reference->box[i], empty[i]);
}

// The node hangs under two groups, so a walk meets it twice and the second visit finds it already
// stripped. The extra empty attribute makes removal take more than one from the same node.
TEST_F(KxOaPlotShapesTest, SharedNodesLoseTheirPlotAttributesOnce) {
    KxOaExGeometry* shared = Sheet(0, {MakeShape(kUnit), MakeShape(kUnit)});
    shared->AddAttribute(new KxOaPlotGeometryAttribute);
    KxOaPartition* partition = Partition({Group({shared}), Group({shared})});
    // The count belongs to the node and not to its occurrences: 2, although it is linked twice.
    EXPECT_EQ(shared->CountPlotShapes(), 2);
    partition->RemovePlotAttributes();
    EXPECT_EQ(shared->GetAttributeCount(), 0);
    EXPECT_EQ(shared->CountPlotShapes(), 0);
}

// The expected steps follow from adding 1 before the conversion to an integer: 2.5 + 1 = 3.5 gives
// 3, infinity stays infinite and saturates, and NaN stays NaN and gives 0. Adding it afterwards
// would give 1 for NaN and overflow for infinity.
TEST_F(KxOaPlotShapesTest, AShapeKeptAsAttributeSaturatesItsNumbers) {
    struct Case {
        const char* name;
        float low;
        float high;
        double height;
        int32_t step;
        // Unsigned, so a height of -5 ends at 0 and 1e12 at UINT32_MAX, while 3.7 is cut to 3.
        uint32_t key;
    };
    const Case cases[] = {
        {"plain", 0.0f, 2.5f, 3.7, 3, 3},
        {"below zero", 0.0f, 0.0f, -5.0, 1, 0},
        {"too high", 0.0f, 0.0f, 1e12, 1, UINT32_MAX},
        {"infinite box", -float(kInf), float(kInf), 1.0, INT32_MAX, 1},
        {"NaN box", float(kNaN), float(kNaN), 1.0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* node = Hold(new KxOaExGeometry);
        KxOaCoreShape* shape = Shape(nullptr, 0.0f, 1.0f);
        // Elements 2 and 5 are the low and high z of the box; only their difference matters for
        // the step.
        shape->geometryRef->box[2] = c.low;
        shape->geometryRef->box[5] = c.high;
        shape->shapeFlags |= KxOaCoreShape::kTransparent;
        const KxLTransform3f lifted = scene_test::TranslationOf(0, 0, c.height);
        shape->SetTransform(&lifted);
        KxOaPlotShapeKeepAsAttribute(node, shape);
        ASSERT_EQ(node->GetAttributeCount(), 1);
        auto* attribute = static_cast<KxOaPlotGeometryAttribute*>(node->GetAttribute(0));
        EXPECT_EQ(attribute->GetOrderKey(), c.key);
        ASSERT_EQ(attribute->GetShapes().GetLength(), 1);
        KxPlCoreShape* flat = attribute->GetShapes().GetAt(0);
        EXPECT_EQ(flat->heightStep, c.step);
        EXPECT_TRUE(flat->GetFlag());
        EXPECT_EQ(flat->GetGeometry(), shape->geometryRef);
        // A transform is present even though it moves nothing: the height of the shape survives in
        // the key alone.
        ASSERT_NE(flat->GetTransform(), nullptr);
        EXPECT_EQ(flat->GetTransform()->GetMatrix().linear.m[0], 1.0);
        EXPECT_EQ(flat->GetTransform()->GetMatrix().translation.x, 0.0);
    }
}

}  // namespace

// A built sheet taken apart into attributes: the geometry goes back as plot geometry keyed by the
// height each shape stands at.
class KxOaPlotSyncTest : public scene_test::GraphPassTest {};

// The box is 2.5 high, giving a step of 3, and the group's translation lifts the piece to 3.7,
// giving key 3.
TEST_F(KxOaPlotSyncTest, DismantlingASheetGivesPlotAttributes) {
    KxOglGeomRef* reference = Reference({0, 0, 0}, {1, 1, 2.5});
    auto* node = new KxOaExGeometry;
    node->AddAttribute(Carrier(reference));
    auto* partition = Hold(new KxOaPartition(2));
    partition->AddChild(Group(Translation(0, 0, 3.7), node));
    ASSERT_EQ(partition->BuildHierarchy(0, nullptr, nullptr), 1);
    // The carrier lets its piece go, so that nothing refers to the shape's geometry any more.
    delete static_cast<KxOaExGeometryAttribute*>(node->GetAttribute(0))->TakeItem();
    // Plot mode is switched on only after the build, so the hierarchy is made from the ordinary
    // geometry and the plot attribute can only come from taking it apart.
    partition->SetPlotMode(1);
    partition->SyncHierarchy(0, 0);
    EXPECT_EQ(partition->GetHierarchy(), nullptr);
    // The emptied carrier stays at index 0 and the new plot attribute follows it.
    ASSERT_EQ(node->GetAttributeCount(), 2);
    ASSERT_EQ(node->GetAttribute(1)->GetType(), KxOaPlotGeometryAttribute::GetClassType());
    auto* plot = static_cast<KxOaPlotGeometryAttribute*>(node->GetAttribute(1));
    EXPECT_EQ(plot->GetOrderKey(), 3u);
    ASSERT_EQ(plot->GetShapes().GetLength(), 1);
    EXPECT_EQ(plot->GetShapes().GetAt(0)->GetGeometry(), reference);
    EXPECT_EQ(plot->GetShapes().GetAt(0)->heightStep, 3);
    EXPECT_EQ(plot->GetExtraByte(), 0);
}

}  // namespace plot_shapes_test
