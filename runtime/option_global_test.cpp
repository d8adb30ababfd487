/*
 * Exercises the current and default option trees through their global operations, then the merge
 * rules that loading and replacement lean on. A definition places an option in both trees, a set
 * call changes the current one, and the tag shows whether a value still counts as a default. A
 * loaded tree defines nothing itself, but supplies values to options defined before or after it is
 * installed. Names are initialised before options and terminated after them, because options can
 * hold names. Code that walks raw set pointers into the global trees generally holds the options
 * lock for the whole walk.
 */
#include "runtime/option_global.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/name.h"
#include "runtime/option_validator.h"
#include "runtime/string.h"

namespace option_global_test {

namespace {

// Gives each test empty trees, so paths defined by one test cannot leak into the next. Tests that
// need the state before Init, or that manage the start themselves, use plain TEST instead.
class OptionGlobal : public ::testing::Test {
protected:
    void SetUp() override {
        KxUName::Init();
        KxUOption::Init();
    }
    void TearDown() override {
        // Options go first: a tree may still hold a KxUName at this point, as the default tree
        // does with t.n.
        KxUOption::Term();
        KxUName::Term();
    }
};

// Returns the tag from the default tree, or -1 if the path does not resolve. The -1 keeps a
// missing option apart from a present one whose tag is 0. The lock spans both steps because the
// set pointer and index are valid only while nobody edits the tree.
int32_t DefaultTag(const char* path) {
    KxUOptionGlobalLock lock;
    int32_t index;
    KxUOptionSet* set = KxUOptionSet::ResolveGlobalDefault(path, &index);
    return index < 0 ? -1 : int32_t(set->GetOptionTag(index));
}

// Same contract as DefaultTag, for the current tree. Some tests call it while already holding the
// lock, which works because the lock is re-entrant.
int32_t CurrentTag(const char* path) {
    KxUOptionGlobalLock lock;
    int32_t index;
    KxUOptionSet* set = KxUOptionSet::ResolveGlobal(path, &index);
    return index < 0 ? -1 : int32_t(set->GetOptionTag(index));
}

// Goes through the default set directly, since GetGlobalInt32 answers from the current tree and
// would hide a difference between the two.
int32_t DefaultInt(const char* path) {
    KxUOptionGlobalLock lock;
    return KxUOptionSet::GetGlobalDefaultSet()->GetInt32(path);
}

}  // namespace

// Before Init a read gives false, a write reports failure and a definition has no effect. Init and
// Term are counted: two Inits give 2, the first Term leaves the trees usable, and the second drops
// them.
TEST(KxUOptionComponent, StartsAndStopsTheTrees) {
    EXPECT_EQ(KxUOptionSet::GetGlobalSet(), nullptr);
    EXPECT_FALSE(KxUOptionSet::GetGlobalBool("a.b"));
    EXPECT_FALSE(KxUOptionSet::SetGlobalBool("a.b", true));
    KxUOptionSet::DefineGlobalBool("a.b", true, 0, 0, nullptr, nullptr);  // nothing to define into
    KxUOption::Init();
    KxUOption::Init();
    EXPECT_EQ(KxUOption::IsInitialised(), 2);
    ASSERT_NE(KxUOptionSet::GetGlobalSet(), nullptr);
    // A second Init neither rebuilds the tree nor takes another reference on it.
    EXPECT_EQ(KxUOptionSet::GetGlobalSet()->GetRefCount(), 1);
    EXPECT_EQ(KxUOptionSet::GetGlobalDefaultSet()->GetCount(), 0);
    KxUOptionSet::DefineGlobalBool("a.b", true, 0, 0, nullptr, nullptr);
    KxUOption::Term();
    // The count is 1 here, so the option defined before the first Term must still be readable.
    EXPECT_TRUE(KxUOptionSet::GetGlobalBool("a.b"));
    KxUOption::Term();
    EXPECT_EQ(KxUOption::IsInitialised(), 0);
    EXPECT_EQ(KxUOptionSet::GetGlobalSet(), nullptr);
    KxUOption::Init();
    // A new start begins with empty trees; a.b from the previous run must not come back.
    EXPECT_FALSE(KxUOptionSet::IsGlobalDefined("a.b"));
    KxUOption::Term();
}

TEST_F(OptionGlobal, DefinesInBothTreesOnce) {
    KxUOptionSet::DefineGlobalInt32("x.y.z", 3, 1, 0, nullptr, nullptr);
    EXPECT_TRUE(KxUOptionSet::IsGlobalDefined("x.y.z"));
    EXPECT_EQ(KxUOptionSet::GetGlobalInt32("x.y.z"), 3);
    EXPECT_EQ(DefaultInt("x.y.z"), 3);
    EXPECT_EQ(CurrentTag("x.y.z"), int32_t(kKxUOptionDefault));
    EXPECT_EQ(DefaultTag("x.y.z"), int32_t(kKxUOptionDefault));
    // The path exists already, so the 8 is ignored and the first definition's 3 stays.
    KxUOptionSet::DefineGlobalInt32("x.y.z", 8, 1, 0, nullptr, nullptr);
    EXPECT_EQ(KxUOptionSet::GetGlobalInt32("x.y.z"), 3);
    {
        KxUOptionGlobalLock lock;
        EXPECT_EQ(KxUOptionSet::FindGlobalSubSet("x.y")->GetCount(), 1);
        EXPECT_EQ(KxUOptionSet::FindGlobalDefaultSubSet("x.y")->GetCount(), 1);
        // The trees hold separate sub sets for the same path. If they shared one, setting a
        // current value would also overwrite the default.
        EXPECT_NE(KxUOptionSet::FindGlobalSubSet("x.y"), KxUOptionSet::FindGlobalDefaultSubSet("x.y"));
    }
    // For an existing path the define-and-get call returns the current value, 3, and not the 9
    // passed in. The next two paths are new, so their own defaults come back.
    EXPECT_EQ(KxUOptionSet::DefineAndGetInt32("x.y.z", 9, 0, 0, nullptr, nullptr), 3);
    EXPECT_TRUE(KxUOptionSet::DefineAndGetBool("x.b", true, 0, 0, nullptr, nullptr));
    EXPECT_EQ(KxUOptionSet::DefineAndGetDouble("x.d", 0.5, 0, 0, nullptr, nullptr), 0.5);
}

// Each value type is defined, changed and read back, and then the default tree is checked for the
// original values. The read calls also cover type mismatches and a path that names a set.
TEST_F(OptionGlobal, ReadsAndWritesTheCurrentTreeOnly) {
    KxUName* name = new KxUName(nullptr, "kxtest_global_name");
    KxUOptionSet::DefineGlobalBool("t.b", false, 0, 0, nullptr, nullptr);
    KxUOptionSet::DefineGlobalDouble("t.d", 2.0, 0, 0, nullptr, nullptr);
    KxUOptionSet::DefineGlobalLinear("t.l", 3.0, 0, 0, nullptr, nullptr);
    KxUOptionSet::DefineGlobalAngle("t.a", 4.0, 0, 0, nullptr, nullptr);
    KxUOptionSet::DefineGlobalTime("t.t", 5, 0, 0, nullptr, nullptr);
    KxUOptionSet::DefineGlobalName("t.n", name, 0, 0, nullptr, nullptr);
    KxUOptionSet::DefineGlobalWString("t.w", u"w", 0, 0, nullptr, nullptr);
    KxUData value;
    value.SetString("eight");
    KxUOptionSet::DefineGlobalValue("t.s", value, 0, 0, nullptr, nullptr);

    EXPECT_TRUE(KxUOptionSet::SetGlobalBool("t.b", true));
    EXPECT_TRUE(KxUOptionSet::SetGlobalDouble("t.d", 2.5));
    EXPECT_TRUE(KxUOptionSet::SetGlobalLinear("t.l", 3.5));
    EXPECT_TRUE(KxUOptionSet::SetGlobalAngle("t.a", 4.5));
    EXPECT_TRUE(KxUOptionSet::SetGlobalTime("t.t", 6));
    EXPECT_TRUE(KxUOptionSet::SetGlobalName("t.n", nullptr));
    EXPECT_TRUE(KxUOptionSet::SetGlobalWString("t.w", u"v"));
    KxUData other;
    other.SetString("nine");
    EXPECT_TRUE(KxUOptionSet::SetGlobalValue("t.s", other));
    // A write fails when the option has another type, and also when the path does not exist; it
    // does not convert the option or create it.
    EXPECT_FALSE(KxUOptionSet::SetGlobalInt32("t.b", 1));
    EXPECT_FALSE(KxUOptionSet::SetGlobalInt32("t.none", 1));

    EXPECT_TRUE(KxUOptionSet::GetGlobalBool("t.b"));
    EXPECT_EQ(KxUOptionSet::GetGlobalDouble("t.d"), 2.5);
    EXPECT_EQ(KxUOptionSet::GetGlobalLinear("t.l"), 3.5);
    EXPECT_EQ(KxUOptionSet::GetGlobalAngle("t.a"), 4.5);
    EXPECT_EQ(KxUOptionSet::GetGlobalTime("t.t"), 6);
    EXPECT_EQ(KxUOptionSet::GetGlobalName("t.n"), nullptr);
    KxUString w;
    EXPECT_TRUE(KxUOptionSet::GetGlobalWString("t.w", &w));
    EXPECT_EQ(std::u16string(w.GetData()), u"v");
    KxUData read;
    EXPECT_TRUE(KxUOptionSet::GetGlobalValue("t.s", &read));
    EXPECT_STREQ(read.GetString(), "nine");
    // Setting a value clears the tag in the current tree to 0, while the default tree keeps its
    // default tag.
    EXPECT_EQ(CurrentTag("t.s"), 0);
    EXPECT_EQ(DefaultTag("t.s"), int32_t(kKxUOptionDefault));
    {
        KxUOptionGlobalLock lock;
        EXPECT_FALSE(KxUOptionSet::GetGlobalDefaultSet()->GetBool("t.b"));
        KxUName* def = KxUOptionSet::GetGlobalDefaultSet()->GetName("t.n");
        EXPECT_EQ(def, name);
        // GetName hands the caller a reference, which has to be released here.
        KxUName::Release(def);
    }

    bool b = false;
    EXPECT_TRUE(KxUOptionSet::TryGetGlobalBool("t.b", &b));
    EXPECT_TRUE(b);
    int32_t i = 4;
    EXPECT_FALSE(KxUOptionSet::TryGetGlobalInt32("t.b", &i));
    // A failed try-read leaves the output alone, so a caller can preload a fallback value, here 4.
    EXPECT_EQ(i, 4);
    double d = 0;
    EXPECT_TRUE(KxUOptionSet::TryGetGlobalDouble("t.d", &d));
    EXPECT_TRUE(KxUOptionSet::TryGetGlobalLinear("t.l", &d));
    EXPECT_EQ(d, 3.5);
    EXPECT_TRUE(KxUOptionSet::TryGetGlobalAngle("t.a", &d));
    EXPECT_EQ(d, 4.5);
    int64_t t = 0;
    EXPECT_TRUE(KxUOptionSet::TryGetGlobalTime("t.t", &t));
    EXPECT_EQ(t, 6);
    KxUName* n = name;
    // The output variable enters the call owning a reference of its own, separate from the one the
    // default tree relies on. The call then overwrites the variable with null.
    name->AddRef();
    EXPECT_TRUE(KxUOptionSet::TryGetGlobalName("t.n", &n));
    EXPECT_EQ(n, nullptr);
    EXPECT_TRUE(KxUOptionSet::TryGetGlobalWString("t.w", &w));
    EXPECT_TRUE(KxUOptionSet::TryGetGlobalValue("t.s", &read));
    // The path t names the set that holds these options, not a value, so there is nothing to read.
    EXPECT_FALSE(KxUOptionSet::TryGetGlobalValue("t", &read));
}

TEST_F(OptionGlobal, RemovesFromBothTreesAndToleratesOneMissing) {
    KxUOptionSet::DefineGlobalInt32("r.a", 1, 0, 0, nullptr, nullptr);
    KxUOptionSet::DefineGlobalInt32("r.b", 2, 0, 0, nullptr, nullptr);
    KxUOptionSet::RemoveGlobalOption("r.a");
    EXPECT_FALSE(KxUOptionSet::IsGlobalDefined("r.a"));
    EXPECT_EQ(CurrentTag("r.a"), -1);
    EXPECT_EQ(KxUOptionSet::GetGlobalInt32("r.b"), 2);
    {
        // Only the current tree holds r.b now.
        KxUOptionGlobalLock lock;
        // Index 0 is r.b, because r.a has already been removed from this set.
        static_cast<KxUExOptionSet*>(KxUOptionSet::FindGlobalDefaultSubSet("r"))->RemoveOptionAt(0);
    }
    // The default tree no longer has r.b, and the removal must still reach the current tree.
    KxUOptionSet::RemoveGlobalOption("r.b");
    EXPECT_EQ(CurrentTag("r.b"), -1);
    // Removing a path twice, an unknown path or a lone dot is a no-op.
    KxUOptionSet::RemoveGlobalOption("r.b");
    KxUOptionSet::RemoveGlobalOption("nowhere.at.all");
    KxUOptionSet::RemoveGlobalOption(".");
    // The set r remains although both of its options are gone; removal does not prune empty
    // parents.
    EXPECT_NE(KxUOptionSet::FindGlobalSubSet("r"), nullptr);
}

TEST_F(OptionGlobal, TheLockIsReEntrantAndSharedWithCallers) {
    KxUOptionSet::DefineGlobalInt32("l.v", 1, 0, 0, nullptr, nullptr);
    KxUOptionSet::LockGlobal();
    KxUOptionSet::LockGlobal();
    // The setter takes the same lock, so with a non-recursive lock this call would block on its
    // own thread.
    EXPECT_TRUE(KxUOptionSet::SetGlobalInt32("l.v", 2));
    bool otherDone = false;
    std::thread other([&] {
        KxUOptionSet::SetGlobalInt32("l.v", 3);
        otherDone = true;
    });
    // The other thread waits for the lock: the value read here is still ours.
    for (int i = 0; i < 50; ++i) std::this_thread::yield();
    EXPECT_EQ(KxUOptionSet::GetGlobalSet()->GetInt32("l.v"), 2);
    KxUOptionSet::UnlockGlobal();
    // Each LockGlobal needs its own UnlockGlobal. After the first one the lock is still held once,
    // and the other thread can get in only after this second call.
    KxUOptionSet::UnlockGlobal();
    // The join comes before otherDone is read: the flag is a plain bool, and joining makes the
    // other thread's write visible.
    other.join();
    EXPECT_TRUE(otherDone);
    EXPECT_EQ(KxUOptionSet::GetGlobalInt32("l.v"), 3);
}

// Every thread defines its own options and a shared one, sets and reads them back many times.
TEST(KxUOptionThreads, FourThreadsDefineSetAndRead) {
    KxUName::Init();
    KxUOption::Init();
    constexpr int kThreads = 4;
    constexpr int kRounds = 100000;
    constexpr int kOwn = 50;
    // One counter per thread, so the threads never write the same element and need no atomics.
    // They are read after the joins.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            char path[64];
            for (int i = 0; i < kRounds; ++i) {
                // The index cycles through 50 paths: round 49 uses o49 and round 50 returns to o0,
                // so each path is defined again 1999 times after its first definition.
                std::snprintf(path, sizeof path, "threads.t%d.o%d", t, i % kOwn);
                // A repeated definition must not reset the value to -1. That number is never
                // written as a round value, so a lost write would show up in the read below.
                KxUOptionSet::DefineGlobalInt32(path, -1, 0, 0, nullptr, nullptr);
                KxUOptionSet::DefineGlobalBool("threads.shared", false, 0, 0, nullptr, nullptr);
                if (!KxUOptionSet::SetGlobalInt32(path, i)) ++mismatches[t];
                if (KxUOptionSet::GetGlobalInt32(path) != i) ++mismatches[t];
                // All threads write this option, so its value between rounds depends on timing and
                // is not checked here.
                KxUOptionSet::SetGlobalBool("threads.shared", (i & 1) != 0);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
        char path[64];
        std::snprintf(path, sizeof path, "threads.t%d", t);
        {
            KxUOptionGlobalLock lock;
            KxUOptionSet* own = KxUOptionSet::FindGlobalSubSet(path);
            ASSERT_NE(own, nullptr);
            // Exactly 50 options in each tree shows that repeated definitions, running beside
            // other threads, add no duplicates and lose none.
            EXPECT_EQ(own->GetCount(), kOwn);
            EXPECT_EQ(KxUOptionSet::FindGlobalDefaultSubSet(path)->GetCount(), kOwn);
        }
        for (int o = 0; o < kOwn; ++o) {
            std::snprintf(path, sizeof path, "threads.t%d.o%d", t, o);
            // The last round that touched option o.
            const int last = kRounds - kOwn + o;
            // With 100000 rounds and 50 paths, option 0 was last written in round 99950 and option
            // 49 in round 99999.
            EXPECT_EQ(KxUOptionSet::GetGlobalInt32(path), last) << path;
        }
    }
    {
        KxUOptionGlobalLock lock;
        // One sub set for each of the four threads plus the shared option makes 5.
        EXPECT_EQ(KxUOptionSet::FindGlobalSubSet("threads")->GetCount(), kThreads + 1);
    }
    EXPECT_TRUE(KxUOptionSet::GetGlobalBool("threads.shared"));  // every thread's last round is odd
    KxUOption::Term();
    KxUName::Term();
}

namespace {

// Wraps an int32 in a KxUData so that it can be passed inline to the KxUOption constructor; the
// temporary lives until that full expression ends.
struct IntData {
    explicit IntData(int32_t v) { data.SetInt32(v); }
    KxUData data;
};

// A loaded tree whose options carry the given tag.
KxUExOptionSet* Loaded(std::initializer_list<std::pair<const char*, int32_t>> values, uint32_t tag) {
    // A new set starts with no references, so the tree it is installed into takes the first one.
    // Tests that want to look at a set afterwards add their own.
    KxUExOptionSet* loaded = new KxUExOptionSet();
    for (const auto& v : values) loaded->DefineInt32(v.first, v.second, 0, 0, nullptr, nullptr);
    // Comes before the loop below so that the caller's tag is the last thing written to each
    // option.
    loaded->MarkDefaults(false);
    for (const auto& v : values) {
        int32_t index;
        // The paths may be dotted, so Resolve finds the sub set that owns the option; the index
        // applies to that set and not to the loaded root.
        KxUOptionSet* set = loaded->Resolve(v.first, &index);
        set->SetOptionTag(index, tag);
    }
    return loaded;
}

// An array of int32 elements with class "k" and level 4.
KxUExOptionSet* IntArray(std::initializer_list<int32_t> values) {
    KxUExOptionSet* array = new KxUExOptionSet();
    array->SetFlags(kKxUOptionSetArray);
    for (int32_t v : values) {
        KxUOption* element = new KxUOption("", IntData(v).data);
        element->SetClass("k");
        element->level = 4;
        array->AddOption(element);
    }
    return array;
}

}  // namespace

// Three cases against a default of 3. The loaded 5 differs, so the current tree takes it with tag
// 0 while the default tree stays at 3. The loaded 3 is equal, so the option still counts as
// default. The text "5" has the wrong type, so it is not converted and the definition's 3 stands.
TEST_F(OptionGlobal, DefinitionsPickUpLoadedValues) {
    KxUExOptionSet* loaded = Loaded({{"a.y.z", 5}, {"b.y.z", 3}}, 0);
    KxUData text;
    text.SetString("5");
    loaded->DefineValue("c.y.z", text, 0, 0, nullptr, nullptr);
    KxUOptionSet::SetGlobalLoaded(loaded);
    EXPECT_EQ(KxUOptionSet::GetGlobalLoaded(), loaded);
    EXPECT_EQ(loaded->GetRefCount(), 1);
    EXPECT_FALSE(KxUOptionSet::IsGlobalDefined("a.y.z"));  // nothing is defined by loading
    for (const char* path : {"a.y.z", "b.y.z", "c.y.z"})
        KxUOptionSet::DefineGlobalInt32(path, 3, 0, 0, nullptr, nullptr);

    EXPECT_EQ(KxUOptionSet::GetGlobalInt32("a.y.z"), 5);
    EXPECT_EQ(CurrentTag("a.y.z"), 0);
    EXPECT_EQ(DefaultInt("a.y.z"), 3);
    EXPECT_EQ(DefaultTag("a.y.z"), int32_t(kKxUOptionDefault));
    for (const char* path : {"b.y.z", "c.y.z"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(KxUOptionSet::GetGlobalInt32(path), 3);
        EXPECT_EQ(CurrentTag(path), int32_t(kKxUOptionDefault));
        EXPECT_EQ(DefaultInt(path), 3);
        EXPECT_EQ(DefaultTag(path), int32_t(kKxUOptionDefault));
    }
    // A second install replaces the first, which is released.
    loaded->AddRef();
    KxUOptionSet::SetGlobalLoaded(Loaded({{"d", 1}}, 0));
    EXPECT_NE(KxUOptionSet::GetGlobalLoaded(), loaded);
    // The one reference left is the test's own, so installing the second tree released the first.
    EXPECT_EQ(loaded->GetRefCount(), 1);
    loaded->Release();
}

TEST_F(OptionGlobal, LoadedDefaultsChangeTheDefaultTreeToo) {
    KxUOptionSet::DefineGlobalInt32("d.early", 3, 0, 0, nullptr, nullptr);
    KxUOptionSet::DefineGlobalInt32("d.changed", 3, 0, 0, nullptr, nullptr);
    // Both loaded options carry the default tag. The existing d.early changes in both trees at
    // once, whereas d.late has no definition yet and its 8 waits for one.
    KxUOptionSet::SetGlobalLoaded(Loaded({{"d.early", 7}, {"d.late", 8}}, kKxUOptionDefault));
    KxUExOptionSet* stored = Loaded({{"d.changed", 9}}, 0);
    // Installed on top: a stored value without the tag reaches the current tree only.
    KxUOptionSet::LockGlobal();
    // Works on the global set directly, so the lock is taken by hand. The stored 9 differs from 3
    // and is untagged, so the current value changes and loses its default tag; the default tree is
    // not touched. A result of 0 means everything arrived.
    const uint32_t result = KxUOptionSet::GetGlobalSet()->ApplySet(stored, 0x1 | 0x4);
    KxUOptionSet::UnlockGlobal();
    EXPECT_EQ(result, 0u);
    stored->AddRef();
    // ApplySet keeps no hold on its source. Taking and dropping one reference frees the set, which
    // started at zero.
    stored->Release();
    EXPECT_EQ(KxUOptionSet::GetGlobalInt32("d.early"), 7);
    EXPECT_EQ(CurrentTag("d.early"), int32_t(kKxUOptionDefault));
    EXPECT_EQ(DefaultInt("d.early"), 7);
    EXPECT_EQ(DefaultTag("d.early"), int32_t(kKxUOptionDefault));
    EXPECT_EQ(KxUOptionSet::GetGlobalInt32("d.changed"), 9);
    EXPECT_EQ(CurrentTag("d.changed"), 0);
    EXPECT_EQ(DefaultInt("d.changed"), 3);

    // The loaded 8 carries the default tag, so it replaces the definition's 3 in the default tree
    // as well.
    KxUOptionSet::DefineGlobalInt32("d.late", 3, 0, 0, nullptr, nullptr);
    EXPECT_EQ(KxUOptionSet::GetGlobalInt32("d.late"), 8);
    EXPECT_EQ(DefaultInt("d.late"), 8);
    EXPECT_EQ(DefaultTag("d.late"), int32_t(kKxUOptionDefault));
}

TEST_F(OptionGlobal, ResetBringsBackTheDefault) {
    KxUOptionSet::DefineGlobalInt32("reset.v", 3, 0, 0, nullptr, nullptr);
    EXPECT_TRUE(KxUOptionSet::SetGlobalInt32("reset.v", 4));
    EXPECT_EQ(CurrentTag("reset.v"), 0);
    // Restores both the value and the default tag; a value reset alone would still look like a
    // user change.
    KxUOptionSet::ResetGlobalOption("reset.v");
    EXPECT_EQ(KxUOptionSet::GetGlobalInt32("reset.v"), 3);
    EXPECT_EQ(CurrentTag("reset.v"), int32_t(kKxUOptionDefault));
    KxUOptionSet::ResetGlobalOption("reset.none");
}

TEST_F(OptionGlobal, SetFlagsCreateThePathInBothTreesButFlagOnlyTheCurrent) {
    KxUOptionSet::SetGlobalSetFlags("f.g", kKxUOptionSetTransient);
    KxUOptionGlobalLock lock;
    ASSERT_NE(KxUOptionSet::FindGlobalSubSet("f.g"), nullptr);
    ASSERT_NE(KxUOptionSet::FindGlobalDefaultSubSet("f.g"), nullptr);
    EXPECT_EQ(KxUOptionSet::FindGlobalSubSet("f.g")->GetFlags(), kKxUOptionSetTransient);
    EXPECT_EQ(KxUOptionSet::FindGlobalDefaultSubSet("f.g")->GetFlags(), 0u);
    // Flags are added to those already set, so the transient flag survives this call.
    KxUOptionSet::SetGlobalSetFlags("f.g", kKxUOptionSetArray);
    EXPECT_EQ(KxUOptionSet::FindGlobalSubSet("f.g")->GetFlags(), kKxUOptionSetTransient | kKxUOptionSetArray);
    EXPECT_TRUE(KxUOptionSet::SetGlobalSetText("f.g", "about g"));
    EXPECT_STREQ(KxUOptionSet::FindGlobalSubSet("f.g")->GetText(), "about g");
    // Unlike setting flags, setting a text does not create the path; it reports failure.
    EXPECT_FALSE(KxUOptionSet::SetGlobalSetText("f.none", "x"));
}

TEST_F(OptionGlobal, GlobalSetsTakeTheTemplateAndADefaultCopy) {
    KxUExOptionSet* loaded = Loaded({{"view.grid.size", 12}, {"view.grid.step", 2}}, 0);
    int32_t index;
    KxUOptionSet* grid = loaded->Resolve("view.grid.step", &index);
    // Size stays untagged and step is marked as a default, so the same loaded tree exercises both
    // outcomes below.
    grid->SetOptionTag(index, kKxUOptionDefault);
    KxUOptionSet::SetGlobalLoaded(loaded);

    KxUExOptionSet* grid2 = new KxUExOptionSet();
    grid2->DefineInt32("size", 10, 0, 0, nullptr, nullptr);
    grid2->DefineInt32("step", 1, 0, 0, nullptr, nullptr);
    KxUOptionSet::DefineGlobalSet("view.grid", grid2, 1, 0, nullptr);
    KxUOptionGlobalLock lock;
    // The current tree adopts the passed set itself and owns its one reference; the default tree
    // gets a copy. The loaded size 12 lands in the current tree only, leaving 10 as the default,
    // while the tagged step 2 lands in both.
    EXPECT_EQ(KxUOptionSet::FindGlobalSubSet("view.grid"), grid2);
    EXPECT_EQ(grid2->GetRefCount(), 1);
    KxUExOptionSet* current = KxUOptionSet::GetGlobalSet();
    KxUExOptionSet* defaults = KxUOptionSet::GetGlobalDefaultSet();
    EXPECT_EQ(current->GetInt32("view.grid.size"), 12);
    EXPECT_EQ(CurrentTag("view.grid.size"), 0);
    EXPECT_EQ(defaults->GetInt32("view.grid.size"), 10);
    EXPECT_EQ(DefaultTag("view.grid.size"), int32_t(kKxUOptionDefault));
    EXPECT_EQ(current->GetInt32("view.grid.step"), 2);
    EXPECT_EQ(defaults->GetInt32("view.grid.step"), 2);
    EXPECT_EQ(CurrentTag("view.grid"), int32_t(kKxUOptionDefault));

    // Replacing: the current option takes the set, the default one a copy; the old set goes.
    KxUExOptionSet* replacement = new KxUExOptionSet();
    replacement->DefineInt32("size", 20, 0, 0, nullptr, nullptr);
    replacement->AddRef();
    KxUOptionSet::ReplaceGlobalSubSet("view.grid", replacement);
    EXPECT_EQ(KxUOptionSet::FindGlobalSubSet("view.grid"), replacement);
    EXPECT_EQ(replacement->GetParent(), KxUOptionSet::FindGlobalSubSet("view"));
    EXPECT_STREQ(replacement->GetName(), "grid");
    // One reference belongs to the test and one to the current tree; the default tree holds none
    // because it works on a copy.
    EXPECT_EQ(replacement->GetRefCount(), 2);
    EXPECT_NE(KxUOptionSet::FindGlobalDefaultSubSet("view.grid"), replacement);
    EXPECT_EQ(current->GetInt32("view.grid.size"), 12);  // the loaded value layered in
    EXPECT_EQ(defaults->GetInt32("view.grid.size"), 20);
    replacement->Release();

    // Paths one tree lacks change only the other; paths both lack change nothing.
    static_cast<KxUExOptionSet*>(KxUOptionSet::FindGlobalDefaultSubSet("view"))->RemoveOptionAt(0);
    KxUExOptionSet* onlyCurrent = new KxUExOptionSet();
    onlyCurrent->AddRef();
    // The default tree has just lost view.grid, and replacing must not bring it back there.
    KxUOptionSet::ReplaceGlobalSubSet("view.grid", onlyCurrent);
    EXPECT_EQ(KxUOptionSet::FindGlobalSubSet("view.grid"), onlyCurrent);
    EXPECT_EQ(KxUOptionSet::FindGlobalDefaultSubSet("view.grid"), nullptr);
    KxUExOptionSet* nobody = new KxUExOptionSet();
    nobody->AddRef();
    KxUOptionSet::ReplaceGlobalSubSet("view.none", nobody);
    KxUOptionSet::ReplaceGlobalSubSet("nowhere", new KxUExOptionSet());  // freed again
    // No tree had the path, so the set is left with the test's reference alone and gains no
    // parent.
    EXPECT_EQ(nobody->GetRefCount(), 1);
    EXPECT_EQ(nobody->GetParent(), nullptr);
    nobody->Release();
    onlyCurrent->Release();
}

TEST_F(OptionGlobal, MergesReportWhatDidNotArrive) {
    KxUExOptionSet* target = new KxUExOptionSet();
    target->AddRef();
    // The validator accepts 0 to 5, so the incoming 9 is refused and the target keeps 1.
    target->DefineInt32("range", 1, 0, 0, nullptr, new KxUOptInt32RangeValidator(0, 5));
    target->DefineInt32("plain", 1, 0, 0, nullptr, nullptr);
    target->DefineInt32("set.x", 1, 0, 0, nullptr, nullptr);
    target->DefineInt32("last", 1, 0, 0, nullptr, nullptr);
    KxUExOptionSet* source = new KxUExOptionSet();
    source->AddRef();
    source->DefineInt32("range", 9, 0, 0, nullptr, nullptr);
    source->DefineInt32("plain.x", 2, 0, 0, nullptr, nullptr);  // a set where the target holds a value
    source->DefineInt32("set", 2, 0, 0, nullptr, nullptr);
    source->DefineInt32("fresh", 3, 0, 0, nullptr, nullptr);
    // Two kinds of failure are combined in the result. The next call allows insertion and returns
    // 0x1 alone, so 0x20 goes away once mismatched kinds and missing options can be fixed, while
    // the refused range value remains.
    EXPECT_EQ(target->ApplySet(source, 0x1 | 0x4), 0x1u | 0x20u);
    EXPECT_EQ(target->GetInt32("range"), 1);
    EXPECT_EQ(target->FindOption("fresh"), -1);
    // With insertion the kinds are replaced and the missing option goes after the last match.
    EXPECT_EQ(target->ApplySetInserting(source, 0x1 | 0x4), 0x1u);
    EXPECT_EQ(target->GetInt32("plain.x"), 2);
    EXPECT_EQ(target->GetInt32("set"), 2);
    // The last source option matched before fresh is set, at index 2, so fresh goes in at 3 and
    // last moves from 3 to 4.
    EXPECT_EQ(target->FindOption("fresh"), 3);
    EXPECT_EQ(target->FindOption("last"), 4);
    source->Release();
    target->Release();
}

TEST_F(OptionGlobal, MergeFlagsRuleTheTags) {
    // Flags, the tags and values on both sides before the copy, then the value and tag expected in
    // the target.
    struct Case {
        const char* label;
        uint32_t flags;
        uint32_t targetTag, sourceTag;
        int32_t targetValue, sourceValue;
        int32_t value;
        uint32_t tag;
    };
    // Flag 0x1 works out the 0x20 bit from whether the value changed, 0x2 copies that bit from the
    // source and 0x4 copies 0x10. Flag 0x8 shields targets marked 0x10, and flag 0x10 skips
    // sources without that mark. For example, with 0x1 an untagged source changing 1 to 2 clears
    // 0x20, but 1 onto 1 keeps it.
    const Case cases[] = {
        {"1: default source sets 0x20", 0x1, 0, 0x20, 1, 2, 2, 0x20},
        {"1: changed source clears 0x20", 0x1, 0x20, 0, 1, 2, 2, 0},
        {"1: equal changed source keeps 0x20", 0x1, 0x20, 0, 1, 1, 1, 0x20},
        {"2: the source's 0x20", 0x2, 0x20, 0, 1, 2, 2, 0},
        {"4: the source's mark", 0x4, 0x10, 0, 1, 2, 2, 0},
        {"8: marked targets stay", 0x8, 0x10, 0x20, 1, 2, 1, 0x10},
        {"0x10: only marked sources", 0x10, 0, 0, 1, 2, 1, 0},
        {"0x10: a marked source", 0x10 | 0x4, 0, 0x10, 1, 2, 2, 0x10},
        {"none: the value, tag as SetValueAt leaves it", 0, 0x20, 0, 1, 2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KxUExOptionSet* target = new KxUExOptionSet();
        KxUExOptionSet* source = new KxUExOptionSet();
        target->AddRef();
        source->AddRef();
        target->DefineInt32("v", c.targetValue, 0, 0, nullptr, nullptr);
        source->DefineInt32("v", c.sourceValue, 0, 0, nullptr, nullptr);
        // Written after the definitions, so that exactly the bits from the table take part in the
        // copy.
        target->SetOptionTag(0, c.targetTag);
        source->SetOptionTag(0, c.sourceTag);
        // The result is 0 even in the rows where the option is skipped; skipping by flag is not a
        // failure.
        EXPECT_EQ(target->CopyOptionFrom(0, source, 0, c.flags, false), 0u);
        EXPECT_EQ(target->GetInt32("v"), c.value);
        EXPECT_EQ(target->GetOptionTag(0), c.tag);
        source->Release();
        target->Release();
    }
}

TEST_F(OptionGlobal, ArraysTakeTheSourceLength) {
    KxUExOptionSet* target = IntArray({1});
    KxUExOptionSet* source = IntArray({10, 20, 30});
    target->AddRef();
    source->AddRef();
    // The last element is duplicated twice (class and level come along), then values are copied.
    target->GetOption(0)->SetClass("last");
    // The target has one element and the source three, so two copies are appended before 10, 20
    // and 30 are written. The class stays the target's "last"; the source's "k" does not come
    // across.
    EXPECT_EQ(target->CopyArrayFrom(source), 0u);
    ASSERT_EQ(target->GetCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        KxUData v;
        target->GetValue(i, &v);
        EXPECT_EQ(v.GetInt32(), 10 * (i + 1));
        EXPECT_STREQ(target->GetOptionClass(i), "last");
    }
    KxUExOptionSet* shorter = IntArray({7});
    shorter->AddRef();
    // A shorter source cuts the target from three elements to one.
    EXPECT_EQ(target->CopyArrayFrom(shorter), 0u);
    EXPECT_EQ(target->GetCount(), 1);
    KxUExOptionSet* empty = IntArray({});
    empty->AddRef();
    // An empty target has no element to duplicate, so it cannot grow and reports 0x8. A target
    // that is not an array gives the same result below.
    EXPECT_EQ(empty->CopyArrayFrom(source), 0x8u);
    KxUExOptionSet* plain = new KxUExOptionSet();
    plain->AddRef();
    plain->DefineInt32("a", 1, 0, 0, nullptr, nullptr);
    EXPECT_EQ(plain->CopyArrayFrom(source), 0x8u);
    KxUExOptionSet* none = IntArray({});
    none->AddRef();
    // The same plain target reports 0x10 here and not 0x8, because the source array has no
    // elements.
    EXPECT_EQ(plain->CopyArrayFrom(none), 0x10u);
    none->Release();

    // Arrays inside sets: the option's tag follows the rules, and an empty target is replaced
    // when insertion is allowed.
    KxUExOptionSet* holder = new KxUExOptionSet();
    holder->AddRef();
    holder->MergeSet("list", empty, 0, 0, nullptr);
    KxUExOptionSet* from = new KxUExOptionSet();
    from->AddRef();
    from->MergeSet("list", IntArray({4, 5}), 0, 0, nullptr);
    // The failure of the nested array comes up through the outer merge. With insertion, the empty
    // list is replaced by one holding 4 and 5.
    EXPECT_EQ(holder->ApplySet(from, 0x2), 0x8u);
    EXPECT_EQ(holder->ApplySetInserting(from, 0x2), 0u);
    ASSERT_EQ(holder->FindSubSet("list")->GetCount(), 2);
    EXPECT_TRUE(KxUExOptionSet::SetsEqual(holder, from));
    from->Release();
    holder->Release();
    plain->Release();
    empty->Release();
    shorter->Release();
    source->Release();
    target->Release();
}

TEST_F(OptionGlobal, ASetDefinedTwiceKeepsTheFirst) {
    KxUExOptionSet* first = new KxUExOptionSet();
    first->DefineInt32("v", 1, 0, 0, nullptr, nullptr);
    KxUOptionSet::DefineGlobalSet("twice", first, 0, 0, nullptr);
    KxUExOptionSet* second = new KxUExOptionSet();
    // The extra reference keeps the rejected set alive, so the count of 1 below can show that
    // neither tree kept it.
    second->AddRef();
    KxUOptionSet::DefineGlobalSet("twice", second, 0, 0, nullptr);
    EXPECT_EQ(second->GetRefCount(), 1);
    second->Release();
    KxUOptionSet::DefineGlobalSet("twice", new KxUExOptionSet(), 0, 0, nullptr);  // freed again
    KxUOptionGlobalLock lock;
    EXPECT_EQ(KxUOptionSet::FindGlobalSubSet("twice"), first);
    // The default tree's copy carries the first set's content, so the later definitions changed
    // neither tree.
    EXPECT_EQ(KxUOptionSet::GetGlobalDefaultSet()->GetInt32("twice.v"), 1);
    EXPECT_NE(KxUOptionSet::FindGlobalDefaultSubSet("twice"), first);
}

}  // namespace option_global_test
