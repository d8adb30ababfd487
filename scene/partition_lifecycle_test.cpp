/*
 * Tests a partition from creation to destruction: its initial values, the geometry derived from
 * its direction vectors and units, its notifications, and the answers it gathers from its child
 * nodes. The first test starts and stops the components itself. The others run on the
 * PartitionLifecycle fixture and build small scenes with its helpers, then compare getters before
 * and after a change. Two kinds of state outlast a single partition, the default kind and the
 * registered schemas, so the tests that touch them restore the value or account for the memory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "runtime/component.h"
#include "scene/geometry.h"
#include "scene/light.h"
#include "scene/partition.h"
#include "scene/partition_testing.h"
#include "scene/publish_attribute.h"
#include "scene/schema_property_attribute.h"
#include "scene/sensor.h"
#include "scene/transform_attribute.h"
#include "scene/type_registry.h"
#include "storage/schema.h"
#include "storage/schema_testing.h"
#include "storage/stream_buffer.h"

namespace partition_lifecycle_test {

namespace {

using scene_test::RecordingObserver;
using PartitionLifecycle = scene_test::PartitionTest;

// Walks the linked list of component records from its head. A set makes the result independent of
// the order in which components started, so two snapshots can be compared directly.
std::set<std::string> RunningComponents() {
    std::set<std::string> names;
    for (KxUComponent* record = KxUComponent::GetFirst(); record; record = record->next)
        names.insert(record->name);
    return names;
}

// The tolerance is absolute and small, which leaves room only for rounding in normalised or scaled
// values. A failure is reported at these lines and not at the caller's, so loops over cases need a
// trace or distinct numbers to tell which case failed.
void ExpectVec(const KxLVec3f& v, double x, double y, double z) {
    EXPECT_NEAR(v.x, x, 1e-12);
    EXPECT_NEAR(v.y, y, 1e-12);
    EXPECT_NEAR(v.z, z, 1e-12);
}

// Starting the partition starts every listed component that exists; the last stop leaves exactly
// what ran before, so that shutdown reports nothing still initialised.
TEST(PartitionComponents, StartAndStopEveryListedComponent) {
    // Taken before the start because other components may already be running. The final comparison
    // is against this snapshot, not against an empty set.
    const std::set<std::string> before = RunningComponents();
    KxOaPartition::Initialise();
    const std::set<std::string> running = RunningComponents();
    // This checks presence only: a running component missing from the list does not fail the test.
    // The name is streamed into the message because the count alone would not tell which one is
    // absent.
    for (const char* name : {"KxOaPartition",
                             "KxUPage",
                             "KxOaBase",
                             "KxOaGroup",
                             "KxOaExplicit",
                             "KxOaBasePath",
                             "KxOaCoreStream",
                             "KxOcStaticBase",
                             "KxOaAttribute",
                             "KxOaGeometry",
                             "KxOaTransform",
                             "KxOaMaterial",
                             "KxOaSemanticPriority",
                             "KxOaNat64Attribute",
                             "KxOaNameAttribute",
                             "KxOaData",
                             "KxOaName",
                             "KxOaPropertyAttribute",
                             "KxOaPublishAttribute",
                             "KxOaBinaryAttribute",
                             "KxOaSensor",
                             "KxOaCoreShape",
                             "KxOaLight",
                             "KxOaUnit",
                             "KxOglContext",
                             "KxOaGLContext",
                             "KxOcRenderTraversal",
                             "KxOcHierarchyBuilder",
                             "KxOcDynamicGroup",
                             "KxOaArchive",
                             "KxOaGlobalProps",
                             "KxUOption",
                             "KxOaGuidAttribute",
                             "KxOaLustreMaterialAttribute",
                             "KxOaSchemaPropertyAttribute"})
        EXPECT_EQ(running.count(name), 1u) << name;
    KxOaPartition::Terminate();
    EXPECT_EQ(RunningComponents(), before);
}

TEST_F(PartitionLifecycle, ANewPartitionHasTheInitialValues) {
    KxOaPartition* partition = Partition({}, 1);
    EXPECT_EQ(partition->GetKind(), 1u);
    EXPECT_EQ(partition->GetCreatorVersion(), 449u);
    EXPECT_EQ(partition->GetCreatorText().GetLength(), 0);
    EXPECT_EQ(partition->GetUnitWord(), 1u);
    EXPECT_EQ(partition->GetLinearUnit(), 0u);
    EXPECT_TRUE(partition->IsGuidStoreWanted());
    EXPECT_EQ(partition->GetTrailingByte(), 1);
    EXPECT_FALSE(partition->IsDisplayValueSet());
    EXPECT_EQ(partition->GetHierarchy(), nullptr);
    EXPECT_EQ(partition->GetHierarchyCount(), 0u);
    // Fatal on failure, since the next line dereferences the sensor.
    ASSERT_NE(partition->GetTravSensor(), nullptr);
    EXPECT_EQ(partition->GetTravSensor()->partition, partition);
    EXPECT_EQ(partition->GetPendingRootLink(), nullptr);
    EXPECT_FALSE(partition->AreFragmentsComplete());
    EXPECT_EQ(partition->GetBuildDepth(), 0);
    EXPECT_EQ(partition->GetFrameCounter(), 0);
    EXPECT_TRUE(partition->GetFileGuid(0).IsNull());
    EXPECT_TRUE(partition->GetFileGuid(1).IsNull());
    ExpectVec(partition->upDirection, 0, 0, 0);
    // The plan extent is empty, and stays empty (computed again) while the box is.
    double extent[4];
    partition->GetPlanExtent(extent);
    // The first two numbers are the minimum corner and the last two the maximum, so a minimum of 1
    // above a maximum of 0 marks an empty extent.
    EXPECT_EQ(std::vector<double>(extent, extent + 4), (std::vector<double>{1, 1, 0, 0}));
    partition->GetPlanExtent(extent);
    EXPECT_EQ(extent[0], 1.0);
}

TEST_F(PartitionLifecycle, CreateMakesAPartitionOfTheDefaultKind) {
    EXPECT_EQ(KxOaPartition::GetDefaultKind(), 2u);
    // The default kind is shared by the whole process. It is put back to 2 right after the
    // creation and before the checks, so a failing check cannot leave the changed value to later
    // tests.
    KxOaPartition::SetDefaultKind(1);
    auto* made = Hold(static_cast<KxOaPartition*>(KxOaPartition::Create()));
    KxOaPartition::SetDefaultKind(2);
    EXPECT_EQ(made->GetKind(), 1u);
    EXPECT_TRUE(made->IsPartition());
}

TEST_F(PartitionLifecycle, ThePlanExtentComesFromTheFragmentsOnceThereAreAny) {
    auto* leaf = new KxOaExGeometry;
    KxOaPartition* partition = Partition({leaf});
    Build(partition);
    // The two shapes span 2 to 5 and -1 to 0. The extent is their union on both axes, so it runs
    // from -1 to 5 and the gap between 0 and 2 plays no part.
    Shape(leaf->GetFirstLink(), 2, 5, false);
    Shape(leaf->GetFirstLink(), -1, 0, false);
    partition->KeepTreeAside(1);
    double extent[4];
    partition->GetPlanExtent(extent);
    EXPECT_EQ(std::vector<double>(extent, extent + 4), (std::vector<double>{-1, -1, 5, 5}));
    // Cached: it stays when the fragments go.
    partition->DiscardPending();
    partition->GetPlanExtent(extent);
    EXPECT_EQ(extent[2], 5.0);
    partition->GetUnitInfo(extent);
    EXPECT_EQ(extent[0], -1.0);
}

TEST_F(PartitionLifecycle, StandardViewsFromUpFrontAndReference) {
    KxOaPartition* partition = Partition({});
    partition->upDirection = {0, 0, 1};
    partition->frontDirection = {0, 1, 0};
    partition->referenceDirection = {1, 0, 0};
    // Code 6 is the only oblique view: minus reference plus front minus up gives (-1, 1, -1),
    // whose length is the square root of 3, so each part becomes about 0.577 in size.
    const double r3 = 1.0 / std::sqrt(3.0);
    struct Case {
        int32_t code;
        KxLVec3f direction;
        KxLVec3f up;
    };
    // With up on z, front on y and reference on x, codes 0 and 1 are front and its opposite, 2 and
    // 3 are down and up, 4 and 5 are reference and its opposite, and 7 gives the same pair as 5.
    // Codes 2 and 3 look along the up axis, so they cannot use it as view up and take front and
    // its opposite instead.
    const Case cases[] = {
        {0, {0, 1, 0}, {0, 0, 1}},      {1, {0, -1, 0}, {0, 0, 1}}, {2, {0, 0, -1}, {0, 1, 0}},
        {3, {0, 0, 1}, {0, -1, 0}},     {4, {1, 0, 0}, {0, 0, 1}},  {5, {-1, 0, 0}, {0, 0, 1}},
        {6, {-r3, r3, -r3}, {0, 0, 1}}, {7, {-1, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // No expected vector contains a 9, so an output that a getter failed to write shows up as
        // a mismatch.
        KxLVec3f direction = {9, 9, 9}, up = {9, 9, 9};
        partition->GetViewDirection(c.code, &direction);
        partition->GetViewUp(c.code, &up);
        ExpectVec(direction, c.direction.x, c.direction.y, c.direction.z);
        ExpectVec(up, c.up.x, c.up.y, c.up.z);
    }
    // Code 8 lies just past the last known view. Both getters leave the output alone, so a caller
    // has to initialise it.
    KxLVec3f untouched = {9, 9, 9};
    partition->GetViewDirection(8, &untouched);
    partition->GetViewUp(8, &untouched);
    ExpectVec(untouched, 9, 9, 9);
}

TEST_F(PartitionLifecycle, OrthogonaliseAndFrontDirection) {
    struct Case {
        KxLVec3f up;
        KxLVec3f target;
        KxLVec3f expected;
    };
    // In the first case the part of (0, 1, 1) along up is (0, 0, 1), and subtracting it leaves (0,
    // 1, 0). In the other two nothing would remain after the subtraction, so a cross product with
    // a fixed axis supplies a perpendicular, and a second axis is used when up itself lies on x.
    const Case cases[] = {
        {{0, 0, 1}, {0, 1, 1}, {0, 1, 0}},  // the part along up removed
        {{0, 0, 1}, {0, 0, 2}, {0, 1, 0}},  // along up: up x (1, 0, 0)
        {{1, 0, 0}, {3, 0, 0}, {0, 0, 1}},  // up along x too: up x (0, 1, 0)
    };
    for (const Case& c : cases) {
        // Orthogonalise changes its target in place, so it works on a copy of the constant case.
        KxLVec3f target = c.target;
        KxOaPartition::Orthogonalise(&target, c.up);
        ExpectVec(target, c.expected.x, c.expected.y, c.expected.z);
    }
    KxOaPartition* partition = Partition({});
    partition->upDirection = {0, 0, 1};
    partition->frontDirection = {0, 1, 1};
    partition->OrthogonaliseFront();
    ExpectVec(partition->frontDirection, 0, 1, 0);
    // A zero vector counts as no front direction. It is then derived from up as in the parallel
    // case: (0, 0, 1) x (1, 0, 0) = (0, 1, 0).
    partition->frontDirection = {0, 0, 0};
    partition->EnsureFrontDirection();
    ExpectVec(partition->frontDirection, 0, 1, 0);
    // A front direction already there stays.
    partition->frontDirection = {1, 0, 0};
    partition->EnsureFrontDirection();
    ExpectVec(partition->frontDirection, 1, 0, 0);
    // Parallel to up, so the same fallback applies, and the length 5 does not carry over into the
    // result.
    partition->referenceDirection = {0, 0, 5};
    partition->OrthogonaliseReference();
    ExpectVec(partition->referenceDirection, 0, 1, 0);
}

TEST_F(PartitionLifecycle, TransformToTheUnitsOfAnotherPartition) {
    KxOaPartition* millimetres = Partition({});
    millimetres->SetLinearUnit(2);
    KxOaPartition* metres = Partition({});
    millimetres->AddAttribute(new KxOaExTrans({1, 2, 3}));
    KxLTransform3f t;
    millimetres->GetTransformToUnitsOf(metres, &t);
    KxLVec3f p = {1, 0, 0}, out;
    KxLTransform3f::TransformPoint(&out, &p, &t);
    // The own placement comes first and the unit factor of 1000 second: (1, 0, 0) moves to (2, 2,
    // 3) and then scales to (2000, 2000, 3000). In the reverse order x would be 1001.
    ExpectVec(out, 2000, 2000, 3000);
    // Itself, or no partition: the own placement alone.
    millimetres->GetTransformToUnitsOf(millimetres, &t);
    KxLTransform3f::TransformPoint(&out, &p, &t);
    ExpectVec(out, 2, 2, 3);
    metres->GetTransformToUnitsOf(nullptr, &t);
    KxLTransform3f::TransformPoint(&out, &p, &t);
    ExpectVec(out, 1, 0, 0);
    // Zero reports that the partition has no transform attribute of its own.
    EXPECT_EQ(metres->GetLocalTransform(&t), 0);
}

TEST_F(PartitionLifecycle, SetFilenameKeepsTheFirstAsSourceName) {
    KxOaPartition* partition = Partition({});
    partition->SetFilename(u"a.zor");
    partition->SetFilename(u"b.zor");
    EXPECT_EQ(std::u16string(partition->GetFilename().GetData()), u"b.zor");
    EXPECT_EQ(std::u16string(partition->GetSourceFilename().GetData()), u"a.zor");
}

TEST_F(PartitionLifecycle, SetFlagsDuringABuildReachesNoSensor) {
    KxOaPartition* partition = Partition({});
    int32_t heard = 0;
    KxOaSensor* sensor = Hold(new KxOaSensor);
    // The count travels through the context pointer, so the callback needs no captures.
    sensor->callback = [](KxOaSensor*, uint32_t, void* context) { ++*static_cast<int32_t*>(context); };
    sensor->context = &heard;
    sensor->Attach(partition);
    // Between EnterBuild and LeaveBuild a flag change neither calls the sensor nor counts as a
    // descendant change.
    partition->EnterBuild();
    partition->SetFlags(8);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(partition->GetDescendantChanges(), 0);
    partition->LeaveBuild();
    // The same value as before still notifies, so setting flags is not skipped when nothing
    // differs.
    partition->SetFlags(8);
    EXPECT_EQ(heard, 1);
    // The context points at a local variable, so the sensor is detached before that variable goes
    // out of scope.
    sensor->Attach(nullptr);
}

TEST_F(PartitionLifecycle, ContainersAnswerForTheirLastChildPartition) {
    KxOaPartition* sheet = Partition({});
    sheet->SetPlotMode(3);
    KxOaPartition* model = Partition({});
    // The order of children matters: sheet is last, so it answers for inner, and through inner for
    // outer. Reads and writes both follow this path, which is why model stays untouched by the 7.
    KxOaPartition* inner = Partition({model, sheet}, KxOaPartition::kContainer);
    KxOaPartition* outer = Partition({inner}, KxOaPartition::kContainer);
    EXPECT_EQ(outer->GetPlotMode(), 3u);
    outer->SetDisplayValue(7);
    EXPECT_EQ(sheet->GetDisplayValue(), 7u);
    EXPECT_TRUE(outer->IsDisplayValueSet());
    EXPECT_FALSE(model->IsDisplayValueSet());
    // A container leading nowhere gives the defaults and takes nothing.
    KxOaPartition* empty = Partition({}, KxOaPartition::kContainer);
    // Here the last child is a group. The lookup does not go back to model, although that is a
    // partition, so this container leads nowhere just like the empty one.
    KxOaPartition* ending = Partition({model, new KxOaExGroup}, KxOaPartition::kContainer);
    for (KxOaPartition* nowhere : {empty, ending}) {
        EXPECT_EQ(nowhere->GetPlotMode(), 0u);
        nowhere->SetDisplayValue(9);
        EXPECT_FALSE(nowhere->IsDisplayValueSet());
        double extent[4];
        nowhere->GetUnitInfo(extent);
        EXPECT_EQ(std::vector<double>(extent, extent + 4), (std::vector<double>{1, 1, 0, 0}));
    }
    EXPECT_FALSE(model->IsDisplayValueSet());
}

TEST_F(PartitionLifecycle, LitLightsAreOnAndCarryTheirSource) {
    KxOaPartition* dark = Partition({});
    KxOaPartition* lit = Partition({});
    // Unlike plot mode and display value, lights are not taken from the last child alone: the
    // container looks for a child that has them, so dark in front of lit does not hide it.
    KxOaPartition* container = Partition({dark, lit}, KxOaPartition::kContainer);
    EXPECT_FALSE(lit->HasLitLights());
    auto* light = new KxOaDistantLight({0, 0, 1});
    lit->AddLight(light);
    EXPECT_FALSE(lit->HasLitLights());  // no source yet
    light->SetSource(new KxOaLightSource);
    EXPECT_TRUE(lit->HasLitLights());
    EXPECT_TRUE(container->HasLitLights());  // the first child with lights
    // The switch is read at each query, so no invalidation is needed after changing it.
    light->on = 0;
    EXPECT_FALSE(container->HasLitLights());
    // Each light counts 8 bytes and its own size.
    EXPECT_EQ(KxOaGetMemoryUsage(lit, 0, 0) - KxOaGetMemoryUsage(dark, 0, 0),
              8u + KxOaGetMemoryUsage(light, 0, 0));
}

TEST_F(PartitionLifecycle, GoingAwayClearsWeakReferencesAndLeavesObserversWithNobody) {
    // Created without the fixture's helper because the test itself has to drop the last reference.
    // The one AddRef is matched by the one Release below, which ends the partition while the weak
    // reference and the observer still exist.
    auto* partition = new KxOaPartition(2);
    partition->AddRef();
    KxUWeakRef weak(partition->GetWeakTarget());
    RecordingObserver observer(partition);
    partition->AddLight(new KxOaDistantLight({1, 0, 0}));
    KxOaBase::Release(partition);
    EXPECT_EQ(weak.GetTarget(), nullptr);
    EXPECT_EQ(observer.GetPartition(), nullptr);
}

TEST_F(PartitionLifecycle, PublishAttributeAndLocalTransformOfTheNode) {
    KxOaPartition* partition = Partition({});
    EXPECT_EQ(partition->GetPublishAttribute(), nullptr);
    auto* publish = new KxOaExPublishAttribute;
    partition->AddAttribute(publish);
    EXPECT_EQ(partition->GetPublishAttribute(), publish);
    auto* node = Hold(new KxOaNode);
    KxLTransform3f t;
    node->AddAttribute(new KxOaExTrans({0, 0, 4}));
    // Transforms on one node are not combined: together the two would move the origin to (9, 9,
    // 13), but the result is (0, 0, 4).
    node->AddAttribute(new KxOaExTrans({9, 9, 9}));
    node->GetLocalTransform(&t);
    KxLVec3f origin = {0, 0, 0}, out;
    KxLTransform3f::TransformPoint(&out, &origin, &t);
    ExpectVec(out, 0, 0, 4);  // the first one
}

// A registered schema with one number field of the name given.
KxUSchema* SchemaWithField(const char* field) {
    KxUStreamBuffer buffer;
    {
        // The inner block ends the writer's life before a reader is opened on the same buffer.
        KxUWriteStream writer(&buffer);
        writer.schemaVersion = 449;
        writer.Begin(false, false);
        KxTestWriteSchema(writer, {{0, field}});
        writer.End();
    }
    KxUReadStream reader(&buffer);
    // Version and Begin arguments repeat those of the writer, because the reader has to interpret
    // the bytes under the same settings they were written with.
    reader.schemaVersion = 449;
    reader.Begin(false, false);
    KxUSchema* schema = KxUSchema::Read(reader);
    reader.End(true);
    return schema;
}

// The attribute refers to its schema only through a record, so an attribute without a record
// contributes nothing to a schema list. The caller hands the result to a node.
KxOaSchemaPropertyAttribute* AttributeOf(KxUSchema* schema) {
    auto* attribute = new KxOaSchemaPropertyAttribute;
    attribute->SetRecord(schema->NewRecord(nullptr));
    return attribute;
}

TEST_F(PartitionLifecycle, TheSchemaListHoldsEverySchemaOnceInOrderOfFirstAppearance) {
    // Schemas can be registered only while their component runs, so the test stops here if it does
    // not.
    ASSERT_GE(KxUSchema::IsInitialised(), 1);
    // The registry keeps the schemas until the scene graph stops.
    const uint64_t before = KxUMemory::GetAllocatedBytes();
    KxUSchema* first = SchemaWithField("width");
    KxUSchema* second = SchemaWithField("height");
    KxUSchema* third = SchemaWithField("depth");
    // The growth caused by the three schemas is added to the fixture's allocation figure because
    // they outlive the test. Anything else allocated since the first reading would be counted as
    // kept too, so the scene is built only afterwards.
    m_allocated += KxUMemory::GetAllocatedBytes() - before;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first, second);
    auto* deep = new KxOaNode;
    deep->AddAttribute(AttributeOf(second));
    deep->AddAttribute(AttributeOf(first));
    KxOaExGroup* shared = Group({deep});
    KxOaPartition* inner = Partition({});
    inner->AddAttribute(AttributeOf(third));
    // The group appears twice to show that a second visit adds nothing. The partition's own
    // attributes come before its children, so the list is first from the partition, second from
    // deep, where first is a repeat, and then third from inner.
    KxOaPartition* partition = Partition({shared, inner, shared});
    partition->AddAttribute(AttributeOf(first));
    partition->AddAttribute(new KxOaSchemaPropertyAttribute);  // no record: no schema
    EXPECT_EQ(partition->GetSchemaList().GetLength(), 3);
    EXPECT_EQ(partition->GetSchemaList().GetAt(0), first);
    EXPECT_EQ(partition->GetSchemaList().GetAt(1), second);
    EXPECT_EQ(partition->GetSchemaList().GetAt(2), third);
    // The inner partition keeps a list of its own, holding only what lies below it.
    ASSERT_EQ(inner->GetSchemaList().GetLength(), 1);
    // Kept until invalidated.
    deep->RemoveAttributeAt(0);
    EXPECT_EQ(partition->GetSchemaList().GetLength(), 3);
    // The rebuild happens at the next request: with second gone from deep, the list becomes first,
    // third.
    partition->InvalidateSchemaList();
    EXPECT_EQ(partition->GetSchemaList().GetAt(1), third);
    // The post-load pass collects what the load added.
    deep->AddAttribute(AttributeOf(second));
    // Adding an attribute does not invalidate the list either, so it still has the two entries of
    // the last rebuild.
    EXPECT_EQ(partition->GetSchemaList().GetLength(), 2);
    partition->FinishLoad();
    ASSERT_EQ(partition->GetSchemaList().GetLength(), 3);
    // The attribute now sits behind first on deep, but first is already listed from the partition,
    // so second again takes index 1, ahead of third.
    EXPECT_EQ(partition->GetSchemaList().GetAt(1), second);
}

}  // namespace

}  // namespace partition_lifecycle_test
