/*
 * Checks that the performance options exist exactly as long as the component runs, with the
 * expected order, flags, levels and defaults. Two tables describe the sets, and ExpectSet compares
 * them with either the current tree or the default tree. The second test checks the numbered names
 * that stand for collapse types.
 */
#include "scene/global_props.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/string.h"
#include "scene/unit.h"

namespace global_props_test {

namespace {

// One option as it should appear in its set; flags come before level here, the reverse of the
// argument order in the Define calls.
struct Expected {
    const char* path;
    uint32_t flags;
    int32_t level;
};

// Every option, in definition order, with its flags and level.
const Expected kMerge[] = {
    {"on_convert", 0, 0},           {"on_append", 0, 0}, {"on_load_vav", 0, 0}, {"on_save", 0, 0},
    {"regenerate_checksums", 1, 0}, {"materials", 1, 0},
};
const Expected kLoad[] = {
    {"collapse", 0, 1},
    {"close", 0, 0},
    {"use_static_hierarchy", 1, 8},
    {"create_parametric_prims", 0, 1},
    {"optimise_on_load", 0, 0},
};

// Looks in the default tree or the current one and compares by position, so a reordered definition
// fails as well as a missing one. The lock is held for the whole comparison because it works on
// the set inside the global tree.
void ExpectSet(const char* path, const Expected* options, int32_t count, bool defaults) {
    SCOPED_TRACE(path);
    KxUOptionGlobalLock lock;
    KxUOptionSet* set =
        defaults ? KxUOptionSet::FindGlobalDefaultSubSet(path) : KxUOptionSet::FindGlobalSubSet(path);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetFlags() & 1u, 1u);
    ASSERT_EQ(set->GetCount(), count);
    for (int32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(options[i].path);
        EXPECT_STREQ(set->GetOptionName(i), options[i].path);
        EXPECT_EQ(set->GetOptionFlags(i), options[i].flags);
        EXPECT_EQ(set->GetOptionLevel(i), options[i].level);
    }
}

TEST(KxOaGlobalProps, DefinesBothSetsWhileRunning) {
    // Held across the test, so that the trees outlive the component and show what it removed.
    KxUOption::Init();
    EXPECT_FALSE(KxUOptionSet::IsGlobalDefined("model.performance.merge"));
    KxOaGlobalProps::Initialise();
    EXPECT_EQ(KxOaUnit::IsInitialised(), 1);
    EXPECT_TRUE(KxUOptionSet::GetGlobalBool("model.performance.merge.materials"));
    EXPECT_FALSE(KxUOptionSet::GetGlobalBool("model.performance.merge.regenerate_checksums"));
    for (const char* on : {"on_convert", "on_append", "on_load_vav", "on_save"}) {
        std::string path = std::string("model.performance.merge.") + on;
        EXPECT_TRUE(KxUOptionSet::GetGlobalBool(path.c_str())) << on;
    }
    EXPECT_FALSE(KxUOptionSet::GetGlobalBool("model.performance.load.use_static_hierarchy"));
    EXPECT_TRUE(KxUOptionSet::GetGlobalBool("model.performance.load.create_parametric_prims"));
    EXPECT_FALSE(KxUOptionSet::GetGlobalBool("model.performance.load.close"));
    // The name comes back with a count for the caller, released below. Its suffix 1 is
    // eKxOaCollapseMarked.
    KxUName* collapse = KxUOptionSet::GetGlobalName("model.performance.load.collapse");
    ASSERT_NE(collapse, nullptr);
    EXPECT_STREQ(collapse->GetInternalName(), "KxOaCollapseType:1");
    EXPECT_EQ(collapse->GetNumberSuffix(), 1);
    KxUName::Release(collapse);

    ExpectSet("model.performance.merge", kMerge, 6, false);
    ExpectSet("model.performance.load", kLoad, 5, false);
    ExpectSet("model.performance.merge", kMerge, 6, true);
    ExpectSet("model.performance.load", kLoad, 5, true);
    {
        // The scope drops the lock before the option calls further down.
        KxUOptionGlobalLock lock;
        KxUOptionSet* parent = KxUOptionSet::FindGlobalSubSet("model.performance");
        ASSERT_NE(parent, nullptr);
        ASSERT_NE(parent->GetText(), nullptr);
        EXPECT_STREQ(parent->GetText(), "option_MODEL_PERFORMANCE");
    }

    // A user's change survives a second start, which defines nothing again.
    EXPECT_TRUE(KxUOptionSet::SetGlobalBool("model.performance.merge.materials", false));
    KxOaGlobalProps::Initialise();
    EXPECT_EQ(KxOaGlobalProps::IsInitialised(), 2);
    EXPECT_FALSE(KxUOptionSet::GetGlobalBool("model.performance.merge.materials"));
    ExpectSet("model.performance.merge", kMerge, 6, false);
    // Takes the start count from 2 to 1, so both sets must still be there; the next call reaches 0
    // and removes them.
    KxOaGlobalProps::Terminate();
    EXPECT_TRUE(KxUOptionSet::IsGlobalDefined("model.performance.load"));

    KxOaGlobalProps::Terminate();
    EXPECT_EQ(KxOaGlobalProps::IsInitialised(), 0);
    EXPECT_EQ(KxOaUnit::IsInitialised(), 0);
    EXPECT_FALSE(KxUOptionSet::IsGlobalDefined("model.performance.merge"));
    EXPECT_FALSE(KxUOptionSet::IsGlobalDefined("model.performance.load"));
    {
        KxUOptionGlobalLock lock;
        // Removal has to reach the default tree too, or a later start would find old definitions
        // there.
        EXPECT_EQ(KxUOptionSet::FindGlobalDefaultSubSet("model.performance.merge"), nullptr);
        EXPECT_EQ(KxUOptionSet::FindGlobalDefaultSubSet("model.performance.load"), nullptr);
    }
    KxUOption::Term();
}

TEST(KxOaGlobalProps, CollapseValuesAreNumberedNames) {
    KxUName::Init();
    // Runs through the values 0 to 4. Each name starts without a count, so the test takes one
    // before reading it and releases it again.
    for (int32_t value = eKxOaCollapseNone; value <= eKxOaCollapseEverything; ++value) {
        KxUName* name = KxOaCollapseTypeValue(value);
        name->AddRef();
        KxUString8 base;
        name->GetBaseName(&base);
        EXPECT_STREQ(base.GetData(), "KxOaCollapseType");
        EXPECT_EQ(name->GetNumberSuffix(), value);
        KxUName::Release(name);
    }
    KxUName::Term();
}

}  // namespace

}  // namespace global_props_test
