/*
 * Checks how an aggregate definition is turned into a scene record. Each test fills a definition
 * with model instances, converts it through KxOpKernel::SceneRecordFromAggregate and compares the
 * record's fields and models with what went in. The records are filled beforehand, so that values
 * left over from earlier use would show. The fixture keeps the partition module up around each
 * test.
 */
#include <gtest/gtest.h>

#include <string>

#include "bridge/aggregate_model_definition.h"
#include "kernel/kernel.h"
#include "kernel/scene_record.h"
#include "math/matrix.h"
#include "scene/partition.h"
#include "scene/unit.h"

namespace scene_record_aggregate_test {

namespace {

std::u16string Text(const KxUString& s) {
    // A string without text can give null data, from which std::u16string must not be built.
    return s.GetData() ? std::u16string(s.GetData()) : std::u16string();
}

bool IsZero(const KxLVec3f& v) {
    return v.x == 0.0 && v.y == 0.0 && v.z == 0.0;
}

// A linear part that is no scale, so that scaling it shows in every entry.
KxLAffine3f Turned(double tx, double ty, double tz) {
    // A quarter turn about z: entries 1 and 3 are 1 and -1, entry 8 is 1, the rest 0. The negative
    // entry also shows a lost sign.
    KxLAffine3f placement{};
    placement.linear.m[1] = 1.0;
    placement.linear.m[3] = -1.0;
    placement.linear.m[8] = 1.0;
    placement.translation = {tx, ty, tz};
    return placement;
}

// The partition module brings up what records and units need: memory, strings and units.
class KxOpSceneRecordFromAggregate : public ::testing::Test {
protected:
    // The fixture outlives the test body, so the definitions and records declared there are gone
    // before Terminate runs.
    KxOpSceneRecordFromAggregate() { KxOaPartition::Initialise(); }
    ~KxOpSceneRecordFromAggregate() override { KxOaPartition::Terminate(); }
};

}  // namespace

TEST_F(KxOpSceneRecordFromAggregate, EachInstanceBecomesAModelInTheRecordsUnits) {
    KxOpAggregateModelDefinition definition;
    KxUGuid aggregateId;
    aggregateId.Create();
    definition.SetAggregateId(aggregateId);
    definition.SetWorldUnits(KxOaUnit::eMillimetres);
    // Each direction has its 1 in a different component, so two axes swapped in the record would
    // fail the checks below.
    definition.SetWorldUpDirection({0.0, 0.0, 1.0});
    definition.SetWorldNorthDirection({0.0, 1.0, 0.0});
    definition.SetWorldFrontDirection({1.0, 0.0, 0.0});

    auto* placed = new KxOpModelInstance;
    placed->SetMedia(u"/models/site/a.zor");
    placed->SetUnits(KxOaUnit::eMetres);
    placed->SetTransform(Turned(5.0, 6.0, 7.0), 1);
    KxUGuid instanceId;
    instanceId.Create();
    placed->SetInstanceId(instanceId);
    definition.AddModelInstance(placed);
    // Only a file is set here, so the second model shows what the conversion fills in by itself.
    auto* bare = new KxOpModelInstance;
    bare->SetMedia(u"/models/b.zor");
    definition.AddModelInstance(bare);

    KxOpSceneRecord record;
    record.models.PushBack(new KxOpModel);  // an earlier model goes
    // The result is the number of models made; the length check below proves that the earlier
    // model is not among them.
    ASSERT_EQ(KxOpKernel::SceneRecordFromAggregate(&definition, &record), 2);
    EXPECT_TRUE(record.guid.Equals(aggregateId));
    EXPECT_EQ(record.units, int32_t(KxOaUnit::eMillimetres));
    EXPECT_EQ(record.axes[0].z, 1.0);
    EXPECT_EQ(record.axes[1].y, 1.0);
    EXPECT_EQ(record.axes[2].x, 1.0);
    ASSERT_EQ(record.models.GetLength(), 2);

    const KxOpModel* a = record.models[0];
    EXPECT_EQ(Text(a->path), u"/models/site/a.zor");
    // The local path is just the last part of the instance's media path.
    EXPECT_EQ(Text(a->localPath), u"a.zor");
    EXPECT_EQ(Text(a->sheetId), u"");
    EXPECT_EQ(a->overrideFlags, KxOpSceneRef::eOverrideUnits | KxOpSceneRef::eOverrideTransform);
    EXPECT_EQ(a->units, int32_t(KxOaUnit::eMetres));
    // Metres into millimetres: the linear part grows by 1000, the world-unit translation stays.
    const KxLAffine3f turned = Turned(5.0, 6.0, 7.0);
    // Entry 1 goes from 1 to 1000 and entry 3 from -1 to -1000, while the zeros stay 0.
    for (int32_t i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(a->transform.m[i], turned.linear.m[i] * 1000.0) << i;
    EXPECT_EQ(a->translation.x, 5.0);
    EXPECT_EQ(a->translation.z, 7.0);
    EXPECT_EQ(a->transformResult, 1);
    EXPECT_EQ(a->secondWord, 1);
    EXPECT_TRUE(a->sceneGuid.Equals(instanceId));
    EXPECT_EQ(a->sortFlag, 0);
    EXPECT_TRUE(IsZero(a->axes[0]) && IsZero(a->axes[1]) && IsZero(a->axes[2]));

    const KxOpModel* b = record.models[1];
    EXPECT_EQ(Text(b->localPath), u"b.zor");
    EXPECT_EQ(b->overrideFlags, 0);
    EXPECT_EQ(b->units, int32_t(KxOaUnit::eMillimetres)) << "an instance without units takes the record's";
    KxLMatrix3f identity;
    KxLMatrix3fSetIdentity(&identity);
    // Units equal to the record's need no scaling, so an instance without a transform keeps the
    // plain identity.
    for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(b->transform.m[i], identity.m[i]) << i;
    // The conversion leaves a missing instance id null; giving such a model a GUID is the separate
    // work of MakeSceneGuidsUnique.
    EXPECT_TRUE(b->sceneGuid.IsNull());
}

TEST_F(KxOpSceneRecordFromAggregate, AnEmptyDefinitionEmptiesTheRecord) {
    KxOpSceneRecord record;
    record.guid.Create();
    record.units = KxOaUnit::eFeet;
    record.axes[0] = {0.0, 1.0, 0.0};
    record.models.PushBack(new KxOpModel);
    const KxOpAggregateModelDefinition definition;
    EXPECT_EQ(KxOpKernel::SceneRecordFromAggregate(&definition, &record), 0);
    EXPECT_TRUE(record.guid.IsNull());
    EXPECT_EQ(record.units, 0);
    EXPECT_TRUE(IsZero(record.axes[0]));
    EXPECT_EQ(record.models.GetLength(), 0);

    // An instance with no file names none.
    KxOpAggregateModelDefinition nameless;
    // The same record is used again, now with one instance that has neither file, units nor
    // transform.
    nameless.AddModelInstance(new KxOpModelInstance);
    ASSERT_EQ(KxOpKernel::SceneRecordFromAggregate(&nameless, &record), 1);
    EXPECT_EQ(record.models[0]->path.GetLength(), 0);
    EXPECT_EQ(record.models[0]->localPath.GetLength(), 0);
}

}  // namespace scene_record_aggregate_test
