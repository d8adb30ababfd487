/*
 * Runs the page-out component on memory measures the tests write themselves, so the expected
 * limits and results do not depend on the machine. The fixture hands KxUPageOut one
 * KxUPageOutTestMemory before Init and withdraws it after Term; a test changes its figures and
 * checks the limits, return values and flags that follow. Pager and Observer register in their
 * constructors and record what the component asks of them, so a test reads passes and results from
 * their fields. They live inside test bodies and therefore unregister before TearDown calls Term.
 * Freeing lowers the same usage figure the policies measure, which is how a page-out here comes to
 * be satisfied.
 */
#include "runtime/page_out.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/memory.h"
#include "runtime/sys_file_testing.h"
#include "runtime/sys_library.h"
#include "testing/runtime_scope.h"

namespace page_out_test {

namespace {

constexpr uint64_t kMiB = 0x100000;
constexpr uint64_t kGiB = 1024 * kMiB;

// A registered object whose answers the test writes; it records the passes it was asked at.
class Pager : public KxUPageOut {
public:
    using Answer = std::function<int32_t(int32_t pass, KxUPageOutProgress* progress)>;
    // Registers in the body, once the members are initialised. A copy would not register, because
    // the implicit copy constructor never calls Register.
    explicit Pager(Answer answer = nullptr) : m_answer(std::move(answer)) { Register(this); }
    ~Pager() override { Unregister(this); }
    int32_t PageOut(int32_t a, int32_t b, int32_t, int32_t pass, KxUPageOutProgress* progress) override {
        passes.push_back(pass);
        lastA = a;
        lastB = b;
        // Without an Answer the object frees nothing, never calls Check and returns 0, so it is
        // asked again at the next pass.
        return m_answer ? m_answer(pass, progress) : 0;
    }
    std::vector<int32_t> passes;
    // -1 marks an object that was never asked.
    int32_t lastA = -1;
    int32_t lastB = -1;

private:
    Answer m_answer;
};

// Counts the notifications and can refuse a page-out: a non-zero veto becomes the page-out's
// return value and no object is asked.
class Observer : public KxUPageOutObserver {
public:
    Observer() { KxUPageOut::RegisterObserver(this); }
    ~Observer() override { KxUPageOut::UnregisterObserver(this); }
    int32_t BeforePageOut() override {
        ++before;
        return veto;
    }
    void AfterPageOut(int32_t result) override { after.push_back(result); }
    void OnRefresh() override { ++refreshed; }
    int32_t veto = 0;
    int before = 0;
    // One entry per AfterPageOut call, in order, so a test sees how many page-outs reported an end
    // as well as their results.
    std::vector<int32_t> after;
    int refreshed = 0;
};

// A caller's own policy that is never satisfied.
class Never : public KxUPageOutProgress {
public:
    // Leaves wait at 0, unlike the policies in the header, which set it to 1 in their
    // constructors.
    int32_t Check(int32_t) override { return 0; }
};

class KxUPageOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts with nothing used or allocated on a 16 GiB machine. The usable memory, 2^46
        // bytes, is far above that, so the physical limit decides the hard limit until a test
        // lowers usable.
        memory = {0, 16 * kGiB, uint64_t(1) << 46, 0, 0};
        // Comes before Init so that the limits are computed from these figures and not from the
        // system's.
        KxUPageOut::SetTestMemory(&memory);
        KxUPageOut::Init();
    }
    void TearDown() override {
        KxUPageOut::Term();
        // The component holds a pointer into this fixture object, so it is withdrawn before the
        // fixture is destroyed.
        KxUPageOut::SetTestMemory(nullptr);
    }

    KxUPageOutTestMemory memory{};
};

// Frees step bytes of usage per call and reports it, as a real object does.
Pager::Answer Freeing(KxUPageOutTestMemory* memory, uint64_t step) {
    return [memory, step](int32_t, KxUPageOutProgress* progress) {
        // The subtraction is capped at what is left, as the unsigned usage would otherwise wrap
        // round to a huge value.
        memory->usage -= std::min(memory->usage, step);
        // Usage is lowered before Check so that the policy measures the new figure; the stored
        // answer is what stops the page-out.
        progress->satisfied = progress->Check(1);
        return 0;
    };
}

}  // namespace

TEST_F(KxUPageOutTest, LimitsFollowTheBandRule) {
    struct Case {
        uint64_t hard;
        uint64_t zone;
        uint64_t target;
    };
    // Each limit is the larger of factor times hard limit and hard limit minus offset. At 8 GiB
    // the offsets win, at 50 MiB the factors do: 0.9 gives 45 MiB against 40, and 0.8 gives 40
    // against 30. At 5 MiB the offsets exceed the limit itself, so only the factors can apply.
    const Case cases[] = {{8 * kGiB, 8 * kGiB - 10 * kMiB, 8 * kGiB - 20 * kMiB},
                          {50 * kMiB, 45 * kMiB, 40 * kMiB},
                          {5 * kMiB, uint64_t(5 * kMiB * 0.9), uint64_t(5 * kMiB * 0.8)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hard);
        KxUPageOut::SetHardLimit(c.hard);
        EXPECT_FALSE(KxUPageOut::IsHardLimitAutomatic());
        EXPECT_EQ(KxUPageOut::GetHardLimit(), c.hard);
        EXPECT_EQ(KxUPageOut::GetZone(), c.zone);
        EXPECT_EQ(KxUPageOut::GetTarget(), c.target);
        EXPECT_EQ(KxUPageOut::GetAllocLimit(), c.zone);
        EXPECT_FALSE(KxUPageOut::IsAllocLimitExplicit());
    }
    KxUPageOut::SetHardLimit(8 * kGiB);
    // The automatic allocation limit is the zone, and its own band, with offsets of 5 and 10 MiB,
    // is measured down from there.
    EXPECT_EQ(KxUPageOut::GetAllocZone(), KxUPageOut::GetZone() - 5 * kMiB);
    EXPECT_EQ(KxUPageOut::GetAllocTarget(), KxUPageOut::GetZone() - 10 * kMiB);

    KxUPageOut::SetAllocLimit(1 * kGiB);
    EXPECT_TRUE(KxUPageOut::IsAllocLimitExplicit());
    EXPECT_EQ(KxUPageOut::GetAllocLimit(), 1 * kGiB);
    EXPECT_EQ(KxUPageOut::GetAllocZone(), 1 * kGiB - 5 * kMiB);
    // A new hard limit moves the zone but must leave an explicit allocation limit alone; setting
    // that to 0 then makes it follow the new zone.
    KxUPageOut::SetHardLimit(4 * kGiB);
    EXPECT_EQ(KxUPageOut::GetAllocLimit(), 1 * kGiB);
    KxUPageOut::SetAllocLimit(0);
    EXPECT_EQ(KxUPageOut::GetAllocLimit(), 4 * kGiB - 10 * kMiB);

    KxUPageOut::SetHardLimit(0);
    EXPECT_TRUE(KxUPageOut::IsHardLimitAutomatic());
    EXPECT_EQ(KxUPageOut::GetHardLimit(), KxUPageOut::GetDefaultHardLimit());
}

TEST_F(KxUPageOutTest, PhysicalLimitLeavesRoomOnLargeMachinesAndHalvesSmallOnes) {
    struct Case {
        uint64_t physical;
        uint64_t limit;
    };
    // The default is the larger of half the memory and the memory less 64 MiB: 100 MiB gives 50
    // rather than 36, 16 GiB loses only 64 MiB, and at 128 MiB both rules give 64.
    for (const Case& c :
         {Case{100 * kMiB, 50 * kMiB}, Case{16 * kGiB, 16 * kGiB - 64 * kMiB}, Case{128 * kMiB, 64 * kMiB}}) {
        SCOPED_TRACE(c.physical);
        memory.physical = c.physical;
        // Physical memory is read when the test memory is set, so changing the field alone would
        // not be enough.
        KxUPageOut::SetTestMemory(&memory);
        EXPECT_EQ(KxUPageOut::GetPhysicalMemory(), c.physical);
        EXPECT_EQ(KxUPageOut::GetPhysicalMemoryMB(), c.physical / kMiB);
        EXPECT_EQ(KxUPageOut::GetPhysicalLimit(), c.limit);
        EXPECT_EQ(KxUPageOut::GetHardLimit(), c.limit);
        EXPECT_FALSE(KxUPageOut::IsLimitedByUsableMemory());
    }
    // The loop's last case left 128 MiB of physical memory, so a quarter is 32 MiB; 0 lies outside
    // (0, 1] and brings back the default of 64.
    KxUPageOut::SetPhysicalLimitFraction(0.25);
    EXPECT_EQ(KxUPageOut::GetPhysicalLimit(), 32 * kMiB);
    KxUPageOut::SetPhysicalLimitFraction(0);
    EXPECT_EQ(KxUPageOut::GetPhysicalLimit(), 64 * kMiB);

    // With usable memory at 20 MiB, below the physical limit of 64, the automatic hard limit drops
    // to 20. An explicit limit then clears the flag, while the default stays at 20.
    memory.usable = 20 * kMiB;
    KxUPageOut::RecomputeLimits();
    EXPECT_TRUE(KxUPageOut::IsLimitedByUsableMemory());
    EXPECT_EQ(KxUPageOut::GetHardLimit(), 20 * kMiB);
    KxUPageOut::SetHardLimit(10 * kMiB);
    EXPECT_FALSE(KxUPageOut::IsLimitedByUsableMemory());
    EXPECT_EQ(KxUPageOut::GetDefaultHardLimit(), 20 * kMiB);
}

TEST_F(KxUPageOutTest, SettersOutsideTheirRangeSetTheDefaults) {
    struct Case {
        const char* name;
        void (*set)(double);
        double (*get)();
        double fallback;
    };
    const Case factors[] = {
        {"zone", KxUPageOut::SetZoneFactor, KxUPageOut::GetZoneFactor, 0.9},
        {"target", KxUPageOut::SetTargetFactor, KxUPageOut::GetTargetFactor, 0.8},
        {"alloc zone", KxUPageOut::SetAllocZoneFactor, KxUPageOut::GetAllocZoneFactor, 0.9},
        {"alloc target", KxUPageOut::SetAllocTargetFactor, KxUPageOut::GetAllocTargetFactor, 0.8},
    };
    for (const Case& c : factors) {
        SCOPED_TRACE(c.name);
        c.set(0.5);
        EXPECT_EQ(c.get(), 0.5);
        for (double wrong : {1.0, 0.0, -0.5, 1.5}) {
            // A valid value goes in before each wrong one, so a setter that merely ignored the
            // wrong value would leave 0.5 and fail.
            c.set(0.5);
            c.set(wrong);
            EXPECT_EQ(c.get(), c.fallback) << wrong;
        }
    }
    struct Offset {
        const char* name;
        void (*set)(uint64_t);
        uint64_t (*get)();
        uint64_t fallback;
    };
    const Offset offsets[] = {
        {"zone", KxUPageOut::SetZoneOffset, KxUPageOut::GetZoneOffset, 10 * kMiB},
        {"target", KxUPageOut::SetTargetOffset, KxUPageOut::GetTargetOffset, 20 * kMiB},
        {"alloc zone", KxUPageOut::SetAllocZoneOffset, KxUPageOut::GetAllocZoneOffset, 5 * kMiB},
        {"alloc target", KxUPageOut::SetAllocTargetOffset, KxUPageOut::GetAllocTargetOffset, 10 * kMiB},
    };
    for (const Offset& c : offsets) {
        SCOPED_TRACE(c.name);
        c.set(1234);
        EXPECT_EQ(c.get(), 1234u);
        c.set(0);
        EXPECT_EQ(c.get(), c.fallback);
    }
    // At a hard limit of 100 MiB a zone factor of 0.5 gives 50, but the 10 MiB offset gives 90 and
    // wins. Raising the offset to 80 lowers its side to 20, so the factor's 50 takes over.
    KxUPageOut::SetHardLimit(100 * kMiB);
    KxUPageOut::SetZoneFactor(0.5);
    EXPECT_EQ(KxUPageOut::GetZone(), 90 * kMiB);
    KxUPageOut::SetZoneOffset(80 * kMiB);
    EXPECT_EQ(KxUPageOut::GetZone(), 50 * kMiB);
}

TEST_F(KxUPageOutTest, LoadingALibraryRefreshesTheObservers) {
    const KxTestRuntimeScope runtime;  // keeps the strings up while "KxUPage" is down
    const KxTestWidePath plugin(std::string(KX_TEST_PLUGIN_DIR) + "/kx_test_plugin.so");
    Observer observer;
    void* module = KxUSysLoadLibrary(plugin);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(observer.refreshed, 1);
    KxUSysFreeLibrary(module);
    // Loading a library must also work while the component is down, and the observer's count must
    // stay at 1 through that load and the following Init.
    KxUPageOut::Term();
    module = KxUSysLoadLibrary(plugin);
    EXPECT_NE(module, nullptr);
    KxUSysFreeLibrary(module);
    KxUPageOut::Init();
    EXPECT_EQ(observer.refreshed, 1);
    // The observer's destructor unregisters it, so it is registered again with the component that
    // Init has just brought up.
    KxUPageOut::RegisterObserver(&observer);
}

TEST_F(KxUPageOutTest, ObjectsThatAreDoneAreNotAskedAgain) {
    Never never;
    // Non-zero means nothing more to give in this page-out, so pass 0 is the only one it sees; the
    // silent object beside it gets all ten.
    Pager once([](int32_t, KxUPageOutProgress*) { return 1; });
    Pager always;
    Observer observer;
    EXPECT_EQ(KxUPageOut::PageOutMemory(7, 3, &never), 2);
    EXPECT_EQ(once.passes, std::vector<int32_t>{0});
    EXPECT_EQ(always.passes, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(always.lastA, 7);
    EXPECT_EQ(always.lastB, 3);
    // The caller's own policy failing is no shortage of memory.
    EXPECT_FALSE(KxUPageOut::IsOutOfMemory());
    EXPECT_EQ(observer.after, std::vector<int32_t>{2});
    EXPECT_EQ(observer.refreshed, 1);

    // Without any policy nothing is paged.
    EXPECT_EQ(KxUPageOut::PageOutMemory(0, 0, nullptr), 0);
    EXPECT_EQ(always.passes.size(), 10u);
    // AfterPageOut is called even when there was no policy and nothing was paged, here with result
    // 0.
    EXPECT_EQ(observer.after, (std::vector<int32_t>{2, 0}));
}

TEST_F(KxUPageOutTest, StressModeAsksEveryObjectAtEveryPass) {
    KxUPageOut::SetStressTest(1);
    // Builds the five objects in place, so each one runs the registering constructor.
    std::vector<Pager> pagers(5);
    EXPECT_TRUE(KxUPageOut::IsMemoryLow(0));
    EXPECT_TRUE(KxUPageOut::EnsureMemoryFor(0));
    // Usage is zero and no policy is passed, so stress mode alone makes this page. It returns 1
    // after all ten passes, although its policy is never satisfied, and does not count as out of
    // memory.
    EXPECT_EQ(KxUPageOut::PageOutMemory(0, 0, nullptr), 1);
    for (const Pager& p : pagers) EXPECT_EQ(p.passes.size(), 10u);
    EXPECT_FALSE(KxUPageOut::IsOutOfMemory());
    EXPECT_EQ(KxUPageOut::PageOutIfOverLimit(), 1);
    for (const Pager& p : pagers) EXPECT_EQ(p.passes.size(), 20u);
    KxUPageOut::SetStressTest(0);
    EXPECT_FALSE(KxUPageOut::IsMemoryLow(0));
    EXPECT_FALSE(KxUPageOut::EnsureMemoryFor(0));
}

TEST_F(KxUPageOutTest, ObjectsUnregisteredDuringAPageOutAreSkippedAndDropped) {
    KxUPageOut::SetStressTest(1);
    Pager* victim = nullptr;
    int32_t nested = -1;
    bool lowInside = false;
    Pager killer([&](int32_t pass, KxUPageOutProgress*) {
        // Only at pass 0, since the killer is asked at later passes too and a second delete would
        // hit a dead object.
        if (pass == 0) {
            delete victim;
            // A page-out started from inside another returns 0 at once; the initial -1 tells that
            // apart from never having run.
            nested = KxUPageOut::PageOutMemory(0, 0, nullptr);
            lowInside = KxUPageOut::IsMemoryLow(2);
        }
        return 0;
    });
    victim = new Pager;
    Pager last;
    EXPECT_EQ(KxUPageOut::GetRegisteredCount(), 3);
    EXPECT_EQ(KxUPageOut::PageOutMemory(0, 0, nullptr), 1);
    EXPECT_EQ(nested, 0);
    EXPECT_TRUE(lowInside);
    EXPECT_EQ(last.passes.size(), 10u);
    // The victim's entry was only emptied during the page-out; the list has closed up by now,
    // leaving the killer and the last object.
    EXPECT_EQ(KxUPageOut::GetRegisteredCount(), 2);
    EXPECT_TRUE(KxUPageOut::IsRegistered(&killer));
    EXPECT_TRUE(KxUPageOut::IsRegistered(&last));
    KxUPageOut::Register(&last);
    EXPECT_EQ(KxUPageOut::GetRegisteredCount(), 2);
}

TEST_F(KxUPageOutTest, UsageAboveTheHardLimitPagesDownToTheZone) {
    KxUPageOut::SetHardLimit(100 * kMiB);
    memory.usage = 150 * kMiB;
    memory.allocated = 60 * kMiB;
    Observer observer;
    // The zone is 90 MiB. Steps of 20 take usage from 150 through 130, 110 and 90 to 70; 90 is not
    // below the zone, so a fourth call is needed.
    Pager first(Freeing(&memory, 20 * kMiB));
    Pager second(Freeing(&memory, 20 * kMiB));
    EXPECT_EQ(KxUPageOut::PageOutIfOverLimit(), 1);
    EXPECT_LT(memory.usage, KxUPageOut::GetZone());
    EXPECT_EQ(memory.usage, 70 * kMiB);
    EXPECT_EQ(first.passes.size() + second.passes.size(), 4u);
    EXPECT_TRUE(KxUPageOut::IsAllocLimitRaised());
    // After this page-out the allocation limit is the allocated total, 60 MiB, instead of the
    // zone. Its own zone is then the larger of 54 (factor) and 55 (offset).
    EXPECT_EQ(KxUPageOut::GetAllocLimit(), 60 * kMiB);
    EXPECT_EQ(observer.after, std::vector<int32_t>{1});
    EXPECT_EQ(KxUPageOut::GetAllocZone(), 55 * kMiB);
}

TEST_F(KxUPageOutTest, AFailedPageOutIsOutOfMemoryUntilCleared) {
    KxUPageOut::SetHardLimit(100 * kMiB);
    memory.usage = 150 * kMiB;
    Observer observer;
    Pager stubborn;
    EXPECT_EQ(KxUPageOut::PageOutMemory(0, 0, nullptr), 2);
    EXPECT_TRUE(KxUPageOut::IsOutOfMemory());
    EXPECT_EQ(observer.after, std::vector<int32_t>{2});
    EXPECT_EQ(observer.refreshed, 1);
    // While the out-of-memory flag is set, a page-out returns 2 straight away: neither the object
    // nor BeforePageOut is called again.
    EXPECT_EQ(KxUPageOut::PageOutMemory(0, 0, nullptr), 2);
    EXPECT_EQ(stubborn.passes.size(), 10u);
    EXPECT_EQ(observer.before, 1);
    KxUPageOut::ClearOutOfMemory();

    // A veto of 2 sets the out-of-memory flag just as a failed page-out does, whereas the veto of
    // 3 below is returned without setting it.
    observer.veto = 2;
    EXPECT_EQ(KxUPageOut::PageOutMemory(0, 0, nullptr), 2);
    EXPECT_EQ(stubborn.passes.size(), 10u);
    EXPECT_TRUE(KxUPageOut::IsOutOfMemory());
    EXPECT_EQ(observer.after, (std::vector<int32_t>{2, 2}));
    KxUPageOut::ClearOutOfMemory();
    observer.veto = 3;
    EXPECT_EQ(KxUPageOut::PageOutMemory(0, 0, nullptr), 3);
    EXPECT_FALSE(KxUPageOut::IsOutOfMemory());
    EXPECT_EQ(stubborn.passes.size(), 10u);
}

TEST_F(KxUPageOutTest, ThresholdsMeasureUsageAgainOnlyAfterTheAllocatedTotalMoved) {
    KxUPageOut::SetHardLimit(1 * kGiB);
    memory.usage = 10 * kMiB;
    memory.allocated = 100 * kMiB;
    EXPECT_FALSE(KxUPageOut::IsAboveThreshold(0));
    EXPECT_EQ(memory.usageReads, 1u);
    // Exactly 5 MiB of movement in the allocated total is not enough for a new measurement; the
    // one extra byte added below is.
    memory.allocated += 5 * kMiB;
    EXPECT_FALSE(KxUPageOut::IsAboveThreshold(0));
    EXPECT_FALSE(KxUPageOut::IsMemoryLow(1));
    EXPECT_EQ(memory.usageReads, 1u);
    memory.allocated += 1;
    memory.usage = 2 * kGiB;
    EXPECT_TRUE(KxUPageOut::IsAboveThreshold(0));
    EXPECT_EQ(memory.usageReads, 2u);
    // Over the hard limit the next check measures again at once.
    EXPECT_TRUE(KxUPageOut::IsAboveThreshold(2));
    EXPECT_EQ(memory.usageReads, 3u);
    // Usage goes back under the hard limit, or every check below would be true whatever its kind.
    memory.usage = 10 * kMiB;
    EXPECT_FALSE(KxUPageOut::IsAboveThreshold(2));
    EXPECT_FALSE(KxUPageOut::IsAboveThreshold(7));

    struct Case {
        int32_t kind;
        uint64_t allocated;
        bool above;
    };
    const uint64_t limit = KxUPageOut::GetAllocLimit();
    // Each total is one byte above a threshold, paired with the kind it should trip or with the
    // next higher one, which it should not. Kind -1, like 7 above, matches no threshold.
    const Case cases[] = {{0, KxUPageOut::GetAllocTarget() + 1, true},
                          {1, KxUPageOut::GetAllocTarget() + 1, false},
                          {1, KxUPageOut::GetAllocZone() + 1, true},
                          {2, KxUPageOut::GetAllocZone() + 1, false},
                          {2, limit + 1, true},
                          {-1, limit + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        memory.allocated = c.allocated;
        EXPECT_EQ(KxUPageOut::IsAboveThreshold(c.kind), c.above);
    }
}

TEST_F(KxUPageOutTest, RegionRecoveryReservesTheSpareRegionAndKeepsTheUsageAsHardLimit) {
    // Starts without the spare region, so finding it reserved afterwards shows that the page-out
    // did it.
    KxUMemory::ReleaseSpareMallocRegion();
    KxUPageOut::SetHardLimit(100 * kMiB);
    KxUPageOut::SetRecoverMallocRegion(1);
    memory.usage = 150 * kMiB;
    // One call takes usage from 150 to 70 MiB. That is below the hard limit of 100, so it is noted
    // as the recovery limit and becomes the hard limit; the mode then switches itself off.
    Pager freeing(Freeing(&memory, 80 * kMiB));
    EXPECT_EQ(KxUPageOut::PageOutMemory(0, 0, nullptr), 1);
    EXPECT_TRUE(KxUMemory::IsSpareMallocRegionReserved());
    EXPECT_EQ(KxUPageOut::GetRegionRecoveryLimit(), 70 * kMiB);
    EXPECT_EQ(KxUPageOut::GetHardLimit(), 70 * kMiB);
    EXPECT_EQ(KxUPageOut::IsRecoverMallocRegion(), 0);
    KxUMemory::ReleaseSpareMallocRegion();
}

TEST_F(KxUPageOutTest, FailureNoteIsKeptUntilClearedOrReplaced) {
    // Copied into a string so that the comparison is of text and not of pointers. With no note set
    // the getter must still return a valid empty text, not null.
    EXPECT_EQ(std::u16string(KxUPageOut::GetFailureNote()), u"");
    KxUPageOut::SetFailureNote(u"KxOglGeomRef");
    EXPECT_EQ(std::u16string(KxUPageOut::GetFailureNote()), u"KxOglGeomRef");
    KxUPageOut::SetFailureNote(u"KxOpZorGeometryWriteChunk:Add");
    EXPECT_EQ(std::u16string(KxUPageOut::GetFailureNote()), u"KxOpZorGeometryWriteChunk:Add");
    KxUPageOut::ClearFailureNote();
    EXPECT_EQ(std::u16string(KxUPageOut::GetFailureNote()), u"");
}

TEST_F(KxUPageOutTest, PageFileDirectoryIsKeptUntilCleared) {
    EXPECT_EQ(std::u16string(KxUPageOut::GetPageFileDirectory()), u"");
    KxUPageOut::SetPageFileDirectory(u"/tmp/pages");
    EXPECT_EQ(std::u16string(KxUPageOut::GetPageFileDirectory()), u"/tmp/pages");
    KxUPageOut::ClearPageFileDirectory();
    EXPECT_EQ(std::u16string(KxUPageOut::GetPageFileDirectory()), u"");
}

TEST_F(KxUPageOutTest, IsBusyOnlyWhileAPageOutRuns) {
    // Stress mode supplies the policy; with zero usage and none passed, the pager would not be
    // asked.
    KxUPageOut::SetStressTest(1);
    int32_t busyInside = 0;
    Pager pager([&](int32_t pass, KxUPageOutProgress*) {
        // Three outcomes stay distinct: 0 never asked, -1 asked but not busy, 1 busy.
        if (pass == 0) busyInside = KxUPageOut::IsBusy() ? 1 : -1;
        return 1;
    });
    EXPECT_FALSE(KxUPageOut::IsBusy());
    KxUPageOut::PageOutMemory(0, 0, nullptr);
    EXPECT_EQ(busyInside, 1);
    EXPECT_FALSE(KxUPageOut::IsBusy());
    KxUPageOut::SetStressTest(0);
}

}  // namespace page_out_test
