/*
 * Checks what option validators accept, which limits they report and when they disable an option.
 * Range, minimum and composite validators are mostly asked directly, with a null set and index 0.
 * The enablers are reached through IsOptionDisabled on real sets, since their answer depends on
 * another option's value. Validators made with new are handed to a composite, to a Define call or
 * to ExpectValid, which hold them by reference count, so no test deletes one itself.
 */
#include "runtime/option_validator.h"

#include <gtest/gtest.h>

#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/string.h"

namespace option_validator_test {

namespace {

// Lets one table of doubles feed integer and real cases alike. With eInt32 the number is cut to an
// integer; with another kind it is stored as a double under that kind, so {eLinear, 0.5} stays a
// linear value of 0.5.
struct Value {
    Value(int32_t kind, double v) {
        if (kind == KxUData::eInt32)
            data.SetInt32(int32_t(v));
        else
            data.SetDouble(v, kind);
    }
    KxUData data;
};

class OptionValidators : public ::testing::Test {
protected:
    void SetUp() override {
        // Options come up after names and go down before them, so names exist for as long as
        // options do.
        KxUName::Init();
        KxUOption::Init();
    }
    void TearDown() override {
        KxUOption::Term();
        KxUName::Term();
    }

    // Asks the validator about each value, the error text left as it was.
    struct Case {
        int32_t kind;
        double value;
        bool valid;
    };
    // Holds a reference only for the length of the call, so a validator fresh from new ends with
    // the closing Release. Callers must not use the pointer afterwards unless they hold a
    // reference of their own.
    static void ExpectValid(KxUOptionValidator* validator, std::initializer_list<Case> cases) {
        validator->AddRef();
        for (const Case& c : cases) {
            const Value value(c.kind, c.value);
            // The text is filled beforehand with four characters; a length of 4 afterwards shows
            // that a refusal writes no message either.
            KxUString error;
            error.Assign(u"kept");
            EXPECT_EQ(validator->IsValid(nullptr, 0, value.data, &error), c.valid)
                << "kind " << c.kind << " value " << c.value;
            EXPECT_EQ(error.GetLength(), 4);
        }
        validator->Release();
    }
};

}  // namespace

TEST_F(OptionValidators, RangesAreInclusiveAndCheckTheKind) {
    // Real 5 lies between 0 and 10 and is still refused, because the kind is checked as well as
    // the number.
    ExpectValid(new KxUOptInt32RangeValidator(0, 10), {{KxUData::eInt32, 0, true},
                                                       {KxUData::eInt32, 10, true},
                                                       {KxUData::eInt32, -1, false},
                                                       {KxUData::eInt32, 11, false},
                                                       {KxUData::eReal, 5, false}});
    // Linear, angle, area and volume values pass by their number alone, whereas integer 1 is
    // refused although it lies between 0.5 and 2.0.
    ExpectValid(new KxUOptFloatRangeValidator(0.5, 2.0), {{KxUData::eLinear, 0.5, true},
                                                          {KxUData::eAngle, 2.0, true},
                                                          {KxUData::eArea, 1.0, true},
                                                          {KxUData::eVolume, 1.0, true},
                                                          {KxUData::eReal, 2.01, false},
                                                          {KxUData::eReal, 0.49, false},
                                                          {KxUData::eInt32, 1, false}});
    ExpectValid(new KxUOptInt32MinValidator(3),
                {{KxUData::eInt32, 3, true}, {KxUData::eInt32, 2, false}, {KxUData::eLinear, 4, false}});
}

TEST_F(OptionValidators, LimitsAndMinimum) {
    // Built on the stack, so it must not go through ExpectValid, whose Release would bring its
    // count back to 0.
    KxUOptFloatRangeValidator floats(0.5, 2.0);
    KxUData lo, hi;
    EXPECT_TRUE(floats.GetLimits(nullptr, 0, &lo, &hi));
    EXPECT_EQ(lo.GetType(), KxUData::eReal);
    EXPECT_EQ(lo.GetDouble(), 0.5);
    EXPECT_EQ(hi.GetDouble(), 2.0);
    KxUOptInt32RangeValidator ints(-3, 7);
    // The same lo and hi are filled again, so the integer type checked next shows that the earlier
    // real values were replaced.
    EXPECT_TRUE(ints.GetLimits(nullptr, 0, &lo, &hi));
    EXPECT_EQ(lo.GetType(), KxUData::eInt32);
    EXPECT_EQ(lo.GetInt32(), -3);
    EXPECT_EQ(hi.GetInt32(), 7);
    KxUOptInt32MinValidator minimum(4);
    // A minimum has no upper end, so GetLimits answers false; the type still being eNone shows
    // that the output was left alone.
    KxUData untouched;
    EXPECT_FALSE(minimum.GetLimits(nullptr, 0, &untouched, &untouched));
    EXPECT_EQ(untouched.GetType(), KxUData::eNone);
    KxUData m;
    EXPECT_TRUE(minimum.GetMinimum(nullptr, 0, &m));
    EXPECT_EQ(m.GetType(), KxUData::eInt32);
    EXPECT_EQ(m.GetInt32(), 4);
    EXPECT_FALSE(minimum.IsDisabled(nullptr, 0, nullptr));
}

TEST_F(OptionValidators, CompositesAskTheirChildrenInOrder) {
    KxUOptCompositeValidator empty;
    KxUData lo, hi;
    EXPECT_FALSE(empty.IsDisabled(nullptr, 0, nullptr));
    EXPECT_FALSE(empty.GetLimits(nullptr, 0, &lo, &hi));
    ExpectValid(new KxUOptCompositeValidator(), {{KxUData::eInt32, -100, true}, {KxUData::eReal, 1, true}});

    // Kept as a plain pointer just to look at the count. The composite holds the one reference, so
    // the pointer is good only until ExpectValid releases the composite below.
    KxUOptionValidator* narrow = new KxUOptInt32RangeValidator(5, 20);
    KxUOptCompositeValidator* both =
        new KxUOptCompositeValidator(new KxUOptInt32RangeValidator(0, 10), narrow);
    both->Add(nullptr);
    EXPECT_EQ(narrow->GetRefCount(), 1);
    // The limits are those of the first child, 0 to 10, and not the overlap 5 to 10.
    EXPECT_TRUE(both->GetLimits(nullptr, 0, &lo, &hi));
    EXPECT_EQ(lo.GetInt32(), 0);
    EXPECT_EQ(hi.GetInt32(), 10);
    // Validity needs every child's consent: 4 passes 0 to 10 but fails 5 to 20, and 11 does the
    // reverse.
    ExpectValid(both, {{KxUData::eInt32, 5, true},
                       {KxUData::eInt32, 10, true},
                       {KxUData::eInt32, 4, false},
                       {KxUData::eInt32, 11, false}});
    // The first child with limits answers; one without comes first here.
    KxUOptCompositeValidator mixed(new KxUOptInt32MinValidator(0), new KxUOptInt32RangeValidator(1, 2));
    EXPECT_TRUE(mixed.GetLimits(nullptr, 0, &lo, &hi));
    EXPECT_EQ(lo.GetInt32(), 1);
}

TEST_F(OptionValidators, RelativeEnablerFollowsItsSibling) {
    KxUExOptionSet* set = new KxUExOptionSet();
    set->AddRef();
    Value two(KxUData::eInt32, 2);
    set->DefineInt32("mode", 1, 0, 0, nullptr, nullptr);
    // Disables "size" unless "mode" equals 2. The last argument 1 looks the name up in the
    // option's own set; the global test passes 0.
    set->DefineInt32("size", 1, 0, 0, nullptr, new KxUOptValueEnabler("mode", two.data, 1));
    set->DefineInt32("lost", 1, 0, 0, nullptr, new KxUOptValueEnabler("missing", two.data, 1));
    KxUData none;
    // A missing sibling disables "lost", which wants 2, but not "free", whose wanted value is
    // empty.
    set->DefineInt32("free", 1, 0, 0, nullptr, new KxUOptValueEnabler("missing", none, 1));
    // Indexes follow the order of definition, so 1 is "size". "mode" starts at 1, which is not 2.
    EXPECT_TRUE(set->IsOptionDisabled(1, nullptr));
    EXPECT_TRUE(set->SetInt32("mode", 2));
    EXPECT_FALSE(set->IsOptionDisabled(1, nullptr));
    EXPECT_TRUE(set->SetInt32("mode", 3));
    EXPECT_TRUE(set->IsOptionDisabled(1, nullptr));
    EXPECT_TRUE(set->IsOptionDisabled(2, nullptr));
    EXPECT_FALSE(set->IsOptionDisabled(3, nullptr));
    EXPECT_FALSE(set->IsOptionDisabled(0, nullptr));  // no validator
    // An enabler with a range: greyed while disabled, still checked when set.
    set->DefineInt32("both", 1, 0, 0, nullptr,
                     new KxUOptCompositeValidator(new KxUOptValueEnabler("mode", two.data, 1),
                                                  new KxUOptInt32RangeValidator(0, 5)));
    // "mode" is still 3, so the enabler disables this option. Setting 6 then fails on the range
    // alone, since 5 is taken in the same state.
    EXPECT_TRUE(set->IsOptionDisabled(4, nullptr));
    EXPECT_FALSE(set->SetInt32("both", 6));
    EXPECT_TRUE(set->SetInt32("both", 5));
    set->Release();
}

TEST_F(OptionValidators, GlobalEnablerReadsTheCurrentTree) {
    KxUOptionSet::DefineGlobalBool("ui.enable", false, 0, 0, nullptr, nullptr);
    KxUData yes;
    yes.SetBool(1);
    KxUOptionSet::DefineGlobalInt32("ui.size", 1, 0, 0, nullptr, new KxUOptValueEnabler("ui.enable", yes, 0));
    // Resolves the name anew on each call and uses the set only while the lock object lives.
    auto disabled = [] {
        KxUOptionGlobalLock lock;  // the enabler takes the lock again
        int32_t index;
        KxUOptionSet* set = KxUOptionSet::ResolveGlobal("ui.size", &index);
        return set->IsOptionDisabled(index, nullptr);
    };
    EXPECT_TRUE(disabled());
    EXPECT_TRUE(KxUOptionSet::SetGlobalBool("ui.enable", true));
    EXPECT_FALSE(disabled());
    // Asked from a set outside the global trees, it still reads the current tree.
    KxUExOptionSet* local = new KxUExOptionSet();
    local->AddRef();
    local->DefineInt32("size", 1, 0, 0, nullptr, new KxUOptValueEnabler("ui.enable", yes, 0));
    EXPECT_FALSE(local->IsOptionDisabled(0, nullptr));
    // Only the global option changes here, yet the local set's answer follows, so the enabler
    // reads the value at each question.
    KxUOptionSet::SetGlobalBool("ui.enable", false);
    EXPECT_TRUE(local->IsOptionDisabled(0, nullptr));
    local->Release();
}

}  // namespace option_validator_test
