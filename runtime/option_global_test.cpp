#include "runtime/option_global.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/name.h"
#include "runtime/option_validator.h"
#include "runtime/string.h"

namespace {

class OptionGlobal : public ::testing::Test {
protected:
    void SetUp() override {
        KxUName::Init();
        KxUOption::Init();
    }
    void TearDown() override {
        KxUOption::Term();
        KxUName::Term();
    }
};

int32_t DefaultTag(const char* path) {
    KxUOptionGlobalLock lock;
    int32_t index;
    KxUOptionSet* set = KxUOptionSet::ResolveGlobalDefault(path, &index);
    return index < 0 ? -1 : int32_t(set->GetOptionTag(index));
}

int32_t CurrentTag(const char* path) {
    KxUOptionGlobalLock lock;
    int32_t index;
    KxUOptionSet* set = KxUOptionSet::ResolveGlobal(path, &index);
    return index < 0 ? -1 : int32_t(set->GetOptionTag(index));
}

int32_t DefaultInt(const char* path) {
    KxUOptionGlobalLock lock;
    return KxUOptionSet::GetGlobalDefaultSet()->GetInt32(path);
}

}  // namespace

TEST(KxUOptionComponent, StartsAndStopsTheTrees) {
    EXPECT_EQ(KxUOptionSet::GetGlobalSet(), nullptr);
    EXPECT_FALSE(KxUOptionSet::GetGlobalBool("a.b"));
    EXPECT_FALSE(KxUOptionSet::SetGlobalBool("a.b", true));
    KxUOptionSet::DefineGlobalBool("a.b", true, 0, 0, nullptr, nullptr);  // nothing to define into
    KxUOption::Init();
    KxUOption::Init();
    EXPECT_EQ(KxUOption::IsInitialised(), 2);
    ASSERT_NE(KxUOptionSet::GetGlobalSet(), nullptr);
    EXPECT_EQ(KxUOptionSet::GetGlobalSet()->GetRefCount(), 1);
    EXPECT_EQ(KxUOptionSet::GetGlobalDefaultSet()->GetCount(), 0);
    KxUOptionSet::DefineGlobalBool("a.b", true, 0, 0, nullptr, nullptr);
    KxUOption::Term();
    EXPECT_TRUE(KxUOptionSet::GetGlobalBool("a.b"));
    KxUOption::Term();
    EXPECT_EQ(KxUOption::IsInitialised(), 0);
    EXPECT_EQ(KxUOptionSet::GetGlobalSet(), nullptr);
    KxUOption::Init();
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
    KxUOptionSet::DefineGlobalInt32("x.y.z", 8, 1, 0, nullptr, nullptr);
    EXPECT_EQ(KxUOptionSet::GetGlobalInt32("x.y.z"), 3);
    {
        KxUOptionGlobalLock lock;
        EXPECT_EQ(KxUOptionSet::FindGlobalSubSet("x.y")->GetCount(), 1);
        EXPECT_EQ(KxUOptionSet::FindGlobalDefaultSubSet("x.y")->GetCount(), 1);
        EXPECT_NE(KxUOptionSet::FindGlobalSubSet("x.y"), KxUOptionSet::FindGlobalDefaultSubSet("x.y"));
    }
    EXPECT_EQ(KxUOptionSet::DefineAndGetInt32("x.y.z", 9, 0, 0, nullptr, nullptr), 3);
    EXPECT_TRUE(KxUOptionSet::DefineAndGetBool("x.b", true, 0, 0, nullptr, nullptr));
    EXPECT_EQ(KxUOptionSet::DefineAndGetDouble("x.d", 0.5, 0, 0, nullptr, nullptr), 0.5);
}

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
    EXPECT_EQ(CurrentTag("t.s"), 0);
    EXPECT_EQ(DefaultTag("t.s"), int32_t(kKxUOptionDefault));
    {
        KxUOptionGlobalLock lock;
        EXPECT_FALSE(KxUOptionSet::GetGlobalDefaultSet()->GetBool("t.b"));
        KxUName* def = KxUOptionSet::GetGlobalDefaultSet()->GetName("t.n");
        EXPECT_EQ(def, name);
        KxUName::Release(def);
    }

    bool b = false;
    EXPECT_TRUE(KxUOptionSet::TryGetGlobalBool("t.b", &b));
    EXPECT_TRUE(b);
    int32_t i = 4;
    EXPECT_FALSE(KxUOptionSet::TryGetGlobalInt32("t.b", &i));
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
    name->AddRef();
    EXPECT_TRUE(KxUOptionSet::TryGetGlobalName("t.n", &n));
    EXPECT_EQ(n, nullptr);
    EXPECT_TRUE(KxUOptionSet::TryGetGlobalWString("t.w", &w));
    EXPECT_TRUE(KxUOptionSet::TryGetGlobalValue("t.s", &read));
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
        static_cast<KxUExOptionSet*>(KxUOptionSet::FindGlobalDefaultSubSet("r"))->RemoveOptionAt(0);
    }
    KxUOptionSet::RemoveGlobalOption("r.b");
    EXPECT_EQ(CurrentTag("r.b"), -1);
    KxUOptionSet::RemoveGlobalOption("r.b");
    KxUOptionSet::RemoveGlobalOption("nowhere.at.all");
    KxUOptionSet::RemoveGlobalOption(".");
    EXPECT_NE(KxUOptionSet::FindGlobalSubSet("r"), nullptr);
}

TEST_F(OptionGlobal, TheLockIsReEntrantAndSharedWithCallers) {
    KxUOptionSet::DefineGlobalInt32("l.v", 1, 0, 0, nullptr, nullptr);
    KxUOptionSet::LockGlobal();
    KxUOptionSet::LockGlobal();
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
    KxUOptionSet::UnlockGlobal();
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
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            char path[64];
            for (int i = 0; i < kRounds; ++i) {
                std::snprintf(path, sizeof path, "threads.t%d.o%d", t, i % kOwn);
                KxUOptionSet::DefineGlobalInt32(path, -1, 0, 0, nullptr, nullptr);
                KxUOptionSet::DefineGlobalBool("threads.shared", false, 0, 0, nullptr, nullptr);
                if (!KxUOptionSet::SetGlobalInt32(path, i)) ++mismatches[t];
                if (KxUOptionSet::GetGlobalInt32(path) != i) ++mismatches[t];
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
            EXPECT_EQ(own->GetCount(), kOwn);
            EXPECT_EQ(KxUOptionSet::FindGlobalDefaultSubSet(path)->GetCount(), kOwn);
        }
        for (int o = 0; o < kOwn; ++o) {
            std::snprintf(path, sizeof path, "threads.t%d.o%d", t, o);
            // The last round that touched option o.
            const int last = kRounds - kOwn + o;
            EXPECT_EQ(KxUOptionSet::GetGlobalInt32(path), last) << path;
        }
    }
    {
        KxUOptionGlobalLock lock;
        EXPECT_EQ(KxUOptionSet::FindGlobalSubSet("threads")->GetCount(), kThreads + 1);
    }
    EXPECT_TRUE(KxUOptionSet::GetGlobalBool("threads.shared"));  // every thread's last round is odd
    KxUOption::Term();
    KxUName::Term();
}
