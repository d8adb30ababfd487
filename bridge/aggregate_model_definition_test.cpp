/*
 * Pins down how the aggregate definition and its model instances record which fields are set,
 * compare transforms and copy themselves. The tests fill objects through their setters and compare
 * the whole flag word with a fixed value, so a change in the bit layout fails here as well as a
 * change in behaviour. The helpers give ids and transforms that vary in a single number, which
 * keeps the expected values readable. The fixture holds the runtime scope, and it outlives the
 * locals of each test body, whose strings need it.
 */
#include "bridge/aggregate_model_definition.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/runtime_scope.h"

namespace aggregate_model_definition_test {

namespace {

// Only the first field varies, so two calls with the same number give equal ids and different
// numbers give different ones.
KxUGuid Guid(uint32_t first) {
    KxUGuid guid;
    const uint8_t tail[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    guid.FromFields(first, 2, 3, tail);
    return guid;
}

// The braces zero all elements, then 0, 4 and 8 form the diagonal of the 3x3 part. Shift(0) is
// therefore the identity.
KxLAffine3f Shift(double x) {
    KxLAffine3f affine{};
    affine.linear.m[0] = affine.linear.m[4] = affine.linear.m[8] = 1;
    affine.translation = {x, 0, 0};
    return affine;
}

// A std::u16string must not be built from a null pointer, so an instance without media compares as
// an empty text.
std::u16string Media(const KxOpModelInstance& instance) {
    return instance.GetMedia() ? std::u16string(instance.GetMedia()) : u"";
}

// Strings need the runtime's memory.
class KxOpAggregateModelDefinitionTest : public ::testing::Test {
    KxTestRuntimeScope m_runtime;
};

}  // namespace

TEST_F(KxOpAggregateModelDefinitionTest, NullIdsAndZeroVectorsClearTheirBitsInsteadOfBeingStored) {
    KxOpAggregateModelDefinition definition;
    EXPECT_EQ(definition.GetFlags(), 0u);
    definition.SetAggregateId(Guid(7));
    definition.SetWorldUnits(3);
    definition.SetWorldUpDirection({0, 0, 1});
    definition.SetWorldNorthDirection({0, 1, 0});
    definition.SetWorldFrontDirection({1, 0, 0});
    // Five setters give five bits: 0x40 + 0x20 + 0x10 + 0x08 + 0x04.
    EXPECT_EQ(definition.GetFlags(), 0x7cu);
    EXPECT_TRUE(definition.GetAggregateId().Equals(Guid(7)));

    definition.SetWorldUpDirection({0, 0, 0});
    definition.SetAggregateId(KxUGuid());
    // 0x7c - 0x34 is 0x48, the two bits of the up direction and the id; the other three remain.
    EXPECT_EQ(definition.GetFlags(), 0x34u);
    EXPECT_EQ(definition.GetWorldUpDirection().z, 1) << "the stored vector stays; only the bit goes";
    // The id behaves like the vector: its old value survives the null one, so code has to test the
    // bit before it relies on the getter.
    EXPECT_TRUE(definition.GetAggregateId().Equals(Guid(7)));
    definition.SetWorldNorthDirection({0, 0, 0});
    definition.SetWorldFrontDirection({0, 0, 0});
    EXPECT_EQ(definition.GetFlags(), KxOpAggregateModelDefinition::eHasWorldUnits);
}

TEST_F(KxOpAggregateModelDefinitionTest, InstanceBitsFollowTheirSettersAndResetKeepsTheRest) {
    KxOpModelInstance instance;
    KxLAffine3f transform;
    // 5 differs from the expected 0, which proves that GetTransform writes the value even on a new
    // instance.
    int32_t reverses = 5;
    instance.GetTransform(&transform, &reverses);
    EXPECT_FALSE(KxOpModelInstance::TransformDiffers(transform, Shift(0)));
    EXPECT_EQ(reverses, 0);
    EXPECT_EQ(instance.GetMedia(), nullptr);

    instance.SetMedia(u"/m/a.zor");
    instance.SetInstanceId(Guid(1));
    instance.SetUnits(4);
    instance.SetModelUnits(2);
    instance.SetTransform(Shift(5), 1);
    EXPECT_EQ(instance.GetFlags(), 0x7u);
    // Five setters ran but only three bits are set, so a flag word of 0 does not mean that nothing
    // was set. The null id takes off 0x4.
    instance.SetInstanceId(KxUGuid());
    EXPECT_EQ(instance.GetFlags(), 0x3u);

    instance.Reset();
    EXPECT_EQ(instance.GetFlags(), 0u);
    EXPECT_EQ(instance.GetMedia(), nullptr);
    // Media and model units go back to their empty values, while the units and the transform set
    // before Reset stay. Whoever reuses an instance has to set those two again.
    EXPECT_EQ(instance.GetModelUnits(), 0);
    EXPECT_EQ(instance.GetUnits(), 4);
    instance.GetTransform(&transform, &reverses);
    EXPECT_FALSE(KxOpModelInstance::TransformDiffers(transform, Shift(5)));
    EXPECT_EQ(reverses, 1);
}

TEST_F(KxOpAggregateModelDefinitionTest, TransformsDifferOnAnyElementExactly) {
    KxLAffine3f a = Shift(1);
    KxLAffine3f b = Shift(1);
    EXPECT_FALSE(KxOpModelInstance::TransformDiffers(a, b));
    // The element was 0 before. Any tolerance, however small in practice, would hide a difference
    // of 1e-300.
    b.linear.m[5] = 1e-300;
    EXPECT_TRUE(KxOpModelInstance::TransformDiffers(a, b));
    // Starts again from equal transforms, so that the earlier difference in the linear part cannot
    // decide the next result.
    b = Shift(1);
    // Negative zero has another bit pattern but compares equal as a number, so a bytewise
    // comparison would fail here.
    b.translation.z = -0.0;
    EXPECT_FALSE(KxOpModelInstance::TransformDiffers(a, b)) << "-0 equals 0";
    b.translation.y = 1e-12;
    EXPECT_TRUE(KxOpModelInstance::TransformDiffers(a, b));
}

TEST_F(KxOpAggregateModelDefinitionTest, CopiesAreDeepAndFindByIdSkipsInstancesWithoutOne) {
    KxOpAggregateModelDefinition source;
    source.SetWorldUnits(2);
    source.SetWorldFrontDirection({1, 0, 0});
    source.SetAggregateId(Guid(9));
    auto* first = new KxOpModelInstance;
    first->SetMedia(u"a.zor");
    auto* second = new KxOpModelInstance;
    second->SetMedia(u"b.zor");
    second->SetInstanceId(Guid(2));
    second->SetTransform(Shift(3), 0);
    auto* third = new KxOpModelInstance;
    // The same id as the second instance and no media: this covers both the duplicate lookup and
    // the copy of a null text.
    third->SetInstanceId(Guid(2));
    source.AddModelInstance(first);
    source.AddModelInstance(second);
    source.AddModelInstance(third);
    // A null pointer adds no entry, so four calls leave a count of 3.
    source.AddModelInstance(nullptr);
    ASSERT_EQ(source.GetModelInstanceCount(), 3);
    // Indices 1 and 2 both carry this id; the lowest one is returned.
    EXPECT_EQ(source.FindInstanceById(Guid(2)), 1);
    EXPECT_EQ(source.FindInstanceById(Guid(3)), -1);
    EXPECT_EQ(source.FindInstanceById(KxUGuid()), -1) << "an instance without an id holds no null id";

    KxOpAggregateModelDefinition target;
    // The target starts with an instance and a flag of its own. Assignment has to replace them: a
    // merge would give 4 instances and an extra up direction bit.
    target.AddModelInstance(new KxOpModelInstance);
    target.SetWorldUpDirection({0, 0, 1});
    target = source;
    EXPECT_EQ(target.GetFlags(), source.GetFlags());
    EXPECT_EQ(target.GetWorldUnits(), 2);
    EXPECT_TRUE(target.GetAggregateId().Equals(Guid(9)));
    ASSERT_EQ(target.GetModelInstanceCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const KxOpModelInstance* copy = target.GetModelInstance(i);
        const KxOpModelInstance* original = source.GetModelInstance(i);
        EXPECT_NE(copy, original);
        EXPECT_EQ(copy->GetFlags(), original->GetFlags());
        EXPECT_EQ(Media(*copy), Media(*original));
        if (copy->GetMedia()) {
            EXPECT_NE(copy->GetMedia(), original->GetMedia()) << "the text is duplicated";
        }
    }
    KxLAffine3f transform;
    // The second output is optional and may be null.
    target.GetModelInstance(1)->GetTransform(&transform, nullptr);
    EXPECT_FALSE(KxOpModelInstance::TransformDiffers(transform, Shift(3)));

    source.GetModelInstance(0)->SetMedia(u"changed");
    EXPECT_EQ(Media(*target.GetModelInstance(0)), u"a.zor");
    // Assigning an object to itself must keep its content; a copy that cleared the target first
    // would lose all three instances.
    const KxOpAggregateModelDefinition& self = target;
    target = self;
    EXPECT_EQ(target.GetModelInstanceCount(), 3);
    KxOpAggregateModelDefinition copied(target);
    EXPECT_EQ(copied.GetModelInstanceCount(), 3);

    // Emptying the target must not reach the instances of the object copied from it.
    target.Clear();
    EXPECT_EQ(target.GetFlags(), 0u);
    EXPECT_EQ(target.GetModelInstanceCount(), 0);
    EXPECT_EQ(copied.GetModelInstanceCount(), 3);
}

}  // namespace aggregate_model_definition_test
