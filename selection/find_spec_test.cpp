#include <gtest/gtest.h>

#include <memory>

#include "runtime/data.h"
#include "runtime/name.h"
#include "selection/find.h"
#include "testing/held_names.h"

namespace {

class KxOpFindSpecTest : public ::testing::Test {
protected:
    KxOpFindSpecTest() {
        KxOpSelection::Init();
        m_category = m_names.Make(u"Element", "Element");
        m_property = m_names.Make(u"Width", "Width");
    }
    ~KxOpFindSpecTest() override {
        m_names.Release();
        KxOpSelection::Term();
    }

    KxOpFindCondition* Condition(int32_t flags, int32_t test, double value) {
        KxUData data;
        data.SetDouble(value, KxUData::eLinear);
        auto* condition = new KxOpFindCondition;
        condition->Construct(m_category, m_property, flags, test, data);
        return condition;
    }

    KxTestHeldNames m_names;
    KxUName* m_category;
    KxUName* m_property;
};

TEST_F(KxOpFindSpecTest, ConditionsCompareAndDerive) {
    std::unique_ptr<KxOpFindCondition> a(Condition(0, eFindGreaterThan, 2.5));
    std::unique_ptr<KxOpFindCondition> b(Condition(0, eFindGreaterThan, 2.5));
    EXPECT_TRUE(*a == *b);
    b->SetPropertyName(m_names.Make(u"Width", "Width"));  // an equal name, not the same object
    EXPECT_TRUE(*a == *b);
    b->SetPropertyName(nullptr);
    EXPECT_FALSE(*a == *b);

    KxOpFindCondition negated;
    a->MakeNegated(&negated);
    EXPECT_EQ(negated.GetFlags(), eNegate);
    EXPECT_FALSE(negated == *a);
    KxOpFindCondition twice;
    negated.MakeNegated(&twice);
    EXPECT_TRUE(twice == *a);

    const struct {
        int32_t kind;
        int32_t expectedKind;
    } kinds[] = {{KxUData::eReal, 1},  {KxUData::eInt32, 2}, {KxUData::eBool, 3},   {KxUData::eWString, 4},
                 {KxUData::eTime, 5},  {KxUData::eLinear, 6}, {KxUData::eAngle, 7}, {KxUData::eName, 8},
                 {KxUData::eString, 9}, {KxUData::eArea, 10}, {KxUData::eVolume, 11}, {KxUData::ePoint3, 12},
                 {KxUData::ePoint2, 0}, {0, 0},                {99, 0}};
    for (const auto& k : kinds) {
        KxOpFindCondition same;
        a->MakeSameType(k.kind, &same);
        EXPECT_EQ(same.GetTest(), eFindSameType);
        EXPECT_EQ(same.GetValue().GetType(), k.expectedKind) << k.kind;
        EXPECT_EQ(same.GetValue().GetDouble(), 0);
        EXPECT_EQ(same.GetCategory(), m_category);
        EXPECT_TRUE(same.IsStructuralTest());
    }
    for (int32_t test = eFindNever; test <= eFindWithinWeek; ++test) {
        KxOpFindCondition c;
        c.Construct(nullptr, nullptr, 0, test, KxUData());
        EXPECT_EQ(c.IsStructuralTest(), test == 1 || test == 3 || test == 4 || test == 5) << test;
    }
}

TEST_F(KxOpFindSpecTest, CopiesAreDeepAndAppendedListsStartAGroup) {
    KxOpFindSpec spec;
    spec.AddCondition(Condition(0, eFindEquals, 1));
    spec.AddCondition(Condition(0, eFindLessThan, 2));
    spec.GetLocator().FromText(u"kxop_selection_set_tree/A");
    spec.SetMode(eFindBelow);
    spec.SetDisjoint(0);

    KxOpFindSpec copy(spec);
    EXPECT_TRUE(copy == spec);
    EXPECT_NE(copy.GetCondition(0), spec.GetCondition(0));
    spec.GetLocator().GetPathAt(0).names[0] = u"B";
    EXPECT_FALSE(copy == spec);
    EXPECT_FALSE(copy.IsSameScope(spec));
    copy.Assign(spec);
    EXPECT_TRUE(copy.IsSameScope(spec));
    copy.SetMode(eFindAll);
    EXPECT_FALSE(copy.IsSameScope(spec));

    KxOpFindSpec empty;
    empty.AppendConditions(spec.GetConditions());
    ASSERT_EQ(empty.GetConditionCount(), 2);
    EXPECT_EQ(empty.GetCondition(0)->GetFlags(), 0);
    EXPECT_EQ(empty.GetCondition(1)->GetFlags(), 0);
    empty.AppendConditions(spec.GetConditions());
    ASSERT_EQ(empty.GetConditionCount(), 4);
    EXPECT_EQ(empty.GetCondition(2)->GetFlags(), eNewGroup);
    EXPECT_EQ(empty.GetCondition(3)->GetFlags(), 0);

    // Paths alone keep a specification from being empty; Clear takes them.
    KxOpFindSpec scoped;
    scoped.GetLocator().Reset();
    EXPECT_FALSE(scoped.IsEmpty());
    scoped.Clear();
    EXPECT_TRUE(scoped.IsEmpty());
    EXPECT_EQ(scoped.GetMode(), eFindAll);
}

}  // namespace
