/*
 * Checks the colour and point option forms against live option trees, both the global one and a
 * parent set built by the test. A fixture starts the name and option runtimes before each test and
 * ends them afterwards, so that no definition carries over to the next. The tests define a
 * template, read and write it through the forms, and also look at the same sub-set through the
 * generic option calls, so that an error shared by reader and writer would still show. A recording
 * validator reveals the order in which the writers set the components.
 */
#include "math/option_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/option_validator.h"

namespace option_forms_test {

namespace {

class KxLOptionForms : public ::testing::Test {
protected:
    // Names are started before options and ended after them, so they are up for as long as options
    // are.
    void SetUp() override {
        KxUName::Init();
        KxUOption::Init();
    }
    void TearDown() override {
        KxUOption::Term();
        KxUName::Term();
    }
};

// When the tree holds the template, the pair leaves its count as it was. On null, ASSERT_NE
// returns from Drop only; the calling test runs on, marked as failed.
void Drop(KxUExOptionSet* set) {
    ASSERT_NE(set, nullptr);
    set->AddRef();
    set->Release();
}

// Records the options whose values it is asked to accept, in order.
class Recorder : public KxUOptionValidator {
public:
    // Accepts every value, so recording does not change what gets stored.
    bool IsValid(KxUOptionSet* set, int32_t index, const KxUData&, KxUString*) override {
        names.push_back(set->GetOptionName(index));
        return true;
    }
    std::vector<std::string> names;
};

const char* const kPath = "interface.reference_views.marker_color";

}  // namespace

TEST_F(KxLOptionForms, ColourDefinedReadWrittenAndReset) {
    Drop(KxLDefineColourOptions(nullptr, kPath, {1, 0.5, 0}, 0, 0, nullptr));
    // The definition uses no 9, so a reader that left c untouched would fail the checks below.
    KxLVec3f c = {9, 9, 9};
    KxLColor3fFromOptions(&c, kPath);
    EXPECT_EQ(c.x, 1);
    EXPECT_EQ(c.y, 0.5);
    EXPECT_EQ(c.z, 0);
    {
        // holder and colour point into the global tree, so the lock is held for the whole block
        // that uses them.
        KxUOptionGlobalLock lock;
        int32_t index;
        KxUOptionSet* holder = KxUOptionSet::ResolveGlobal(kPath, &index);
        ASSERT_GE(index, 0);
        EXPECT_STREQ(holder->GetOptionClass(index), "color");
        EXPECT_EQ(holder->GetOptionFlags(index) & kKxUOptionSingle, kKxUOptionSingle);
        KxUOptionSet* colour = holder->GetSubSet(index);
        ASSERT_NE(colour, nullptr);
        ASSERT_EQ(colour->GetCount(), 3);
        EXPECT_STREQ(colour->GetOptionName(0), "red");
        EXPECT_STREQ(colour->GetOptionName(1), "green");
        EXPECT_STREQ(colour->GetOptionName(2), "blue");
        EXPECT_EQ(colour->GetValueKind(1), KxUData::eReal);
        // The single flag belongs to the entry of the sub-set in holder; the components inside it
        // keep flags 0.
        EXPECT_EQ(colour->GetOptionFlags(1), 0u);
        EXPECT_NE(KxUOptionSet::FindGlobalDefaultSubSet(kPath), nullptr);
    }

    KxLColor3fToOptions(kPath, {0.2, 0.3, 0.4});
    KxLColor3fFromOptions(&c, kPath);
    EXPECT_EQ(c.y, 0.3);
    EXPECT_EQ(KxUOptionSet::GetGlobalDouble("interface.reference_views.marker_color.blue"), 0.4);
    KxLResetColourOptions(kPath);
    KxLColor3fFromOptions(&c, kPath);
    EXPECT_EQ(c.x, 1);
    EXPECT_EQ(c.y, 0.5);
    EXPECT_EQ(c.z, 0);

    // A second definition at the same path leaves the first in place.
    EXPECT_EQ(KxLDefineColourOptions(kPath, {0, 0, 1}, 0, 0, nullptr), nullptr);
    KxLColor3fFromOptions(&c, kPath);
    // The refused template had red 0, so a 1 here can only come from the first definition.
    EXPECT_EQ(c.x, 1);
}

TEST_F(KxLOptionForms, MissingPathsReadZerosAndCreateNothing) {
    KxLVec3f c = {9, 9, 9};
    KxLColor3fFromOptions(&c, "no.such.colour");
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 0);
    EXPECT_EQ(c.z, 0);
    KxLColor3fToOptions("no.such.colour", {1, 1, 1});
    KxLPoint3ToOptions("no.such.point", {1, 1, 1});
    KxLVec2f p = {9, 9};
    KxLPoint2FromOptions(&p, "no.such.point");
    EXPECT_EQ(p.x, 0);
    KxLResetColourOptions("no.such.colour");
    // Creating the path would have had to begin with its first part, "no".
    EXPECT_FALSE(KxUOptionSet::IsGlobalDefined("no"));
    EXPECT_EQ(KxUOptionSet::GetGlobalSet()->GetCount(), 0);
}

TEST_F(KxLOptionForms, PointsInAParentSet) {
    KxUExOptionSet* parent = new KxUExOptionSet();
    parent->AddRef();
    Drop(KxLDefinePoint3Options(parent, "view.pivot", {1, 2, 3}, 2, 0x10, nullptr));
    Drop(KxLDefinePoint2Options(parent, "view.offset", {4, 5}, 0, 0, nullptr));
    int32_t index;
    KxUOptionSet* holder = parent->Resolve("view.pivot", &index);
    ASSERT_GE(index, 0);
    EXPECT_STREQ(holder->GetOptionClass(index), "point3d");
    // The 0x10 passed in, with the 0x2 that the Define form adds, gives 0x12.
    EXPECT_EQ(holder->GetOptionFlags(index), 0x12u);
    EXPECT_EQ(holder->GetOptionLevel(index), 2);
    EXPECT_EQ(holder->GetSubSet(index)->GetValueKind(2), KxUData::eLinear);
    holder = parent->Resolve("view.offset", &index);
    EXPECT_STREQ(holder->GetOptionClass(index), "point2d");

    KxLVec3f q;
    KxLPoint3FromOptions(&q, parent, "view.pivot");
    EXPECT_EQ(q.z, 3);
    KxLPoint3ToOptions(parent, "view.pivot", {-1, -2, -3});
    KxLPoint3FromOptions(&q, parent, "view.pivot");
    EXPECT_EQ(q.x, -1);
    EXPECT_EQ(q.z, -3);
    KxLVec2f p;
    KxLPoint2ToOptions(parent, "view.offset", {7, 8});
    KxLPoint2FromOptions(&p, parent, "view.offset");
    EXPECT_EQ(p.y, 8);

    // A "z" that is a double, not a length, reads as 0.
    parent->DefineLinear("mixed.x", 1, 0, 0, nullptr, nullptr);
    parent->DefineLinear("mixed.y", 2, 0, 0, nullptr, nullptr);
    parent->DefineDouble("mixed.z", 3, 0, 0, nullptr, nullptr);
    KxLPoint3FromOptions(&q, parent, "mixed");
    EXPECT_EQ(q.x, 1);
    EXPECT_EQ(q.y, 2);
    EXPECT_EQ(q.z, 0);
    parent->Release();
}

TEST_F(KxLOptionForms, WritersSetTheComponentsInOrder) {
    Recorder* recorder = new Recorder();
    // The test's own reference keeps the recorder alive for reading names, whatever the options do
    // with theirs.
    recorder->AddRef();
    Drop(KxLDefineColourOptions(kPath, {0, 0, 0}, 0, 0, recorder));
    Drop(KxLDefinePoint3Options("tools.origin", {0, 0, 0}, 0, 0, recorder));
    // Defining the options may have asked the validator too; clearing leaves just the names from
    // the two writes.
    recorder->names.clear();
    KxLColor3fToOptions(kPath, {0.5, 0.25, 0.125});
    KxLPoint3ToOptions("tools.origin", {1, 2, 3});
    const std::vector<std::string> expected = {"red", "green", "blue", "x", "y", "z"};
    EXPECT_EQ(recorder->names, expected);
    KxLVec3f p;
    KxLPoint3FromOptions(&p, "tools.origin");
    EXPECT_EQ(p.y, 2);
    recorder->Release();
}

}  // namespace option_forms_test
