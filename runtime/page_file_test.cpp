/*
 * Tests the item list of page files and the page-out that comes before a load. The path runs from
 * GetOrLoadItem through PageOutMemory to the registered objects and observers, and then to
 * LoadItem; small subclasses at each station record what reaches them. Page-out state is shared by
 * the whole process, so the fixtures start and end it around each test, while the objects live
 * inside the test bodies and so unregister before it ends.
 */
#include "runtime/page_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "runtime/page_out.h"

namespace page_file_test {

namespace {

// Raised by every Numbers that goes away, in whichever test, so a test that reads it has to set it
// to 0 first.
int g_destroyed;

// Loads item n as the pointer value n × 16 and records what it was told.
class Numbers : public KxUPageFile {
public:
    int32_t GetEntryCount() override { return GetItemCount(); }
    void RequestPageIn(int32_t) override {}
    void OnPageOut() override {}
    void OnEntryState(int32_t item, int32_t state) override { states.emplace_back(item, state); }
    ~Numbers() override { ++g_destroyed; }
    // Writes status unchecked, so callers must pass a real pointer. The 3 tells a load from the 0
    // given for an item already present. The item is not stored in the list, so asking for it
    // again loads it again.
    void* LoadItem(int32_t item, int32_t value, int32_t* status) override {
        loads.emplace_back(item, value);
        *status = 3;
        return Fake(item);
    }
    // Gives distinct non-null pointers for numbers from 1, such as 0x30 for item 3. They are only
    // compared, never followed.
    static void* Fake(int32_t item) { return reinterpret_cast<void*>(uintptr_t(item) * 16); }

    std::vector<std::pair<int32_t, int32_t>> states;
    std::vector<std::pair<int32_t, int32_t>> loads;
};

// Records the second argument of each call, which is where GetOrLoadItem's kind arrives. Returning
// 1 says it is finished, so one page-out asks it once.
class Counter : public KxUPageOut {
public:
    Counter() { Register(this); }
    ~Counter() override { Unregister(this); }
    int32_t PageOut(int32_t, int32_t b, int32_t, int32_t, KxUPageOutProgress*) override {
        kinds.push_back(b);
        return 1;
    }
    std::vector<int32_t> kinds;
};

class KxUPageFileTest : public ::testing::Test {
protected:
    void SetUp() override { KxUPageOut::Init(); }
    void TearDown() override { KxUPageOut::Term(); }
};

constexpr uint64_t kMiB = 0x100000;

// Page-out measured from test figures: a hard limit of 100 MiB (zone 90, target 80 MiB).
class KxUPageFileMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before Init, which keeps this pointer and takes the machine's figures from it.
        KxUPageOut::SetTestMemory(&memory);
        KxUPageOut::Init();
        KxUPageOut::SetHardLimit(100 * kMiB);
    }
    // Term keeps the test pointer as well, so it is cleared by hand; otherwise it would outlast
    // the member it points to.
    void TearDown() override {
        KxUPageOut::Term();
        KxUPageOut::SetTestMemory(nullptr);
    }
    KxUPageOutTestMemory memory{0, uint64_t(16) << 30, uint64_t(1) << 46, 0, 0};
};

// Gives back step bytes of usage and of the allocated total at each call, as a cache does.
class Freeing : public KxUPageOut {
public:
    explicit Freeing(KxUPageOutTestMemory* memory) : m_memory(memory) { Register(this); }
    ~Freeing() override { Unregister(this); }
    int32_t PageOut(int32_t, int32_t, int32_t, int32_t, KxUPageOutProgress* progress) override {
        ++calls;
        // Taking at most what is left keeps the unsigned figures from wrapping below 0.
        m_memory->usage -= std::min(m_memory->usage, step);
        m_memory->allocated -= std::min(m_memory->allocated, step);
        // The object itself has to ask the policy and store the answer, for the page-out loop only
        // looks at satisfied. Returning 0 keeps the object in play for the next pass.
        progress->satisfied = progress->Check(1);
        return 0;
    }
    uint64_t step = 20 * kMiB;
    int calls = 0;

private:
    KxUPageOutTestMemory* m_memory;
};

class Results : public KxUPageOutObserver {
public:
    Results() { KxUPageOut::RegisterObserver(this); }
    ~Results() override { KxUPageOut::UnregisterObserver(this); }
    // 0 raises no objection, so the page-out goes ahead.
    int32_t BeforePageOut() override { return 0; }
    void AfterPageOut(int32_t result) override { after.push_back(result); }
    std::vector<int32_t> after;
};

}  // namespace

TEST_F(KxUPageFileTest, ItemsAreNumberedFromOneAndGrowWithNulls) {
    Numbers file;
    EXPECT_EQ(file.GetItem(1), nullptr);
    // Storing item 3 in an empty list makes room for three; 1 and 2 are null.
    file.SetItem(3, Numbers::Fake(3));
    EXPECT_EQ(file.GetItemCount(), 3);
    EXPECT_EQ(file.GetItem(1), nullptr);
    EXPECT_EQ(file.GetItem(3), Numbers::Fake(3));
    EXPECT_EQ(file.GetItem(4), nullptr);
    // The last value is the smallest int32_t, written as a difference because its positive half
    // does not fit an int. Bad numbers are turned away before any load, hence the empty record
    // below.
    for (int32_t bad : {0, -1, -2147483647 - 1}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(file.GetItem(bad), nullptr);
        file.SetItem(bad, Numbers::Fake(9));
        int32_t status = 7;
        EXPECT_EQ(file.GetOrLoadItem(bad, 0, &status, 5, nullptr), nullptr);
    }
    EXPECT_EQ(file.GetItemCount(), 3);
    EXPECT_TRUE(file.loads.empty());

    // One value replacing another drops nothing, and neither does null over null. Only the step
    // from a value to null reports -1.
    file.SetItem(3, Numbers::Fake(4));
    EXPECT_TRUE(file.states.empty());
    file.SetItem(2, nullptr);
    EXPECT_TRUE(file.states.empty());
    file.SetItem(3, nullptr);
    EXPECT_EQ(file.states, (std::vector<std::pair<int32_t, int32_t>>{{3, -1}}));

    EXPECT_THROW(file.Resize(-1), KxUVectorNegativeSize);
    file.Resize(1);
    EXPECT_EQ(file.GetItemCount(), 1);
    EXPECT_FALSE(file.ServicePending());
    EXPECT_EQ(file.WriteNode(nullptr), 0);
}

TEST_F(KxUPageFileTest, LoadingPagesOutFirstUnlessTheKindForbidsIt) {
    // Makes each page-out run whatever the memory figures are, so the result does not depend on
    // the machine.
    KxUPageOut::SetStressTest(1);
    Counter counter;
    Numbers file;
    file.SetItem(1, Numbers::Fake(1));
    int32_t status = 9;
    EXPECT_EQ(file.GetOrLoadItem(1, 4, &status, 2, nullptr), Numbers::Fake(1));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(counter.kinds.empty());

    // Item 2 is absent: the object is told kind 2, then the load supplies status 3. Item 5 below,
    // with kind 5, loads without the object being asked.
    EXPECT_EQ(file.GetOrLoadItem(2, 4, &status, 2, nullptr), Numbers::Fake(2));
    EXPECT_EQ(status, 3);
    EXPECT_EQ(counter.kinds, std::vector<int32_t>{2});
    EXPECT_EQ(file.GetOrLoadItem(5, 6, &status, 5, nullptr), Numbers::Fake(5));
    EXPECT_EQ(counter.kinds, std::vector<int32_t>{2});
    EXPECT_EQ(file.loads, (std::vector<std::pair<int32_t, int32_t>>{{2, 4}, {5, 6}}));
    KxUPageOut::SetStressTest(0);
}

// A process whose usage crosses the target, the zone and the hard limit while it pages items in:
// every page-in measures once and decides as the limits say, and past the hard limit it still
// pages out before it loads.
TEST_F(KxUPageFileMemoryTest, PageInsAcrossTheLimitsChooseTheirPoliciesAndMoveTheAllocationLimit) {
    // One page-in with its figures and expected outcome. The allocation limit and the
    // out-of-memory state carry over from row to row, so their order matters.
    struct Row {
        const char* what;
        uint64_t usage, allocated;  // before the page-in, in MiB
        uint64_t step;              // what the object gives back per call, in MiB
        int32_t result;             // what the observer is told; -1: not told
        int calls;                  // of the object
        uint64_t allocLimit;        // after, in MiB
        bool raised, outOfMemory;
        uint32_t measures;
    };
    // At 95 MiB of usage the limit drops to the allocated 60, whose target is 50; giving back 20
    // leaves 40, which is enough. At 105 one call brings usage to 85, under the zone of 90, and
    // the limit becomes 45 - 20 = 25. With nothing to give, ten passes measure ten times after the
    // first measurement, making 11. The last row returns before measuring or telling the observer.
    const Row rows[] = {
        {"below the target", 70, 50, 20, 0, 0, 90, false, false, 1},
        {"between target and zone", 85, 50, 20, 0, 0, 90, false, false, 1},
        // The allocation limit comes down to the allocated total, which then is at it.
        {"above the zone", 95, 60, 20, 1, 1, 60, true, false, 1},
        {"above the zone, limit already lowered", 95, 45, 20, 0, 0, 60, true, false, 1},
        {"above the hard limit", 105, 45, 20, 1, 1, 25, true, false, 2},
        {"back below the target", 70, 25, 20, 0, 0, 90, false, false, 1},
        {"above the hard limit, nothing to give", 300, 25, 0, 2, 10, 90, false, true, 11},
        {"out of memory until cleared", 70, 25, 0, -1, 0, 90, false, true, 0},
    };
    Freeing object(&memory);
    Results results;
    Numbers file;
    int32_t item = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        memory.usage = row.usage * kMiB;
        memory.allocated = row.allocated * kMiB;
        object.step = row.step * kMiB;
        object.calls = 0;
        results.after.clear();
        memory.usageReads = 0;
        int32_t status = 9;
        // A fresh number per row, so that the item is absent and the page-out really runs.
        ++item;
        EXPECT_EQ(file.GetOrLoadItem(item, 0, &status, 0, nullptr), Numbers::Fake(item));
        EXPECT_EQ(status, 3);
        EXPECT_EQ(results.after, row.result < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{row.result});
        EXPECT_EQ(object.calls, row.calls);
        EXPECT_EQ(KxUPageOut::GetAllocLimit(), row.allocLimit * kMiB);
        EXPECT_EQ(KxUPageOut::IsAllocLimitRaised(), row.raised);
        EXPECT_EQ(KxUPageOut::IsOutOfMemory(), row.outOfMemory);
        EXPECT_EQ(memory.usageReads, row.measures);
    }
    EXPECT_EQ(file.loads.size(), std::size(rows));

    // A limit set by hand needs no measurement; allocated above it pages out.
    KxUPageOut::ClearOutOfMemory();
    // With the limit at 40 MiB the target is 32. Allocated falls from 50 to 30 in one call, which
    // satisfies it, and the usage of 300 is never looked at.
    KxUPageOut::SetAllocLimit(40 * kMiB);
    memory.usage = 300 * kMiB;
    memory.allocated = 50 * kMiB;
    object.step = 20 * kMiB;
    object.calls = 0;
    memory.usageReads = 0;
    const uint64_t measures = KxUPageOut::GetUsageMeasureCount();
    int32_t status = 9;
    file.GetOrLoadItem(++item, 0, &status, 0, nullptr);
    EXPECT_EQ(object.calls, 1);
    EXPECT_EQ(memory.usageReads, 0u);
    EXPECT_EQ(KxUPageOut::GetUsageMeasureCount(), measures);
    // 0 makes the limit automatic again, so the next page-in measures usage, and both counters
    // must advance alike.
    KxUPageOut::SetAllocLimit(0);
    file.GetOrLoadItem(++item, 0, &status, 0, nullptr);
    EXPECT_EQ(memory.usageReads, KxUPageOut::GetUsageMeasureCount() - measures);
}

TEST_F(KxUPageFileTest, TheLastReleaseDeletes) {
    g_destroyed = 0;
    // The count starts at 0, so it takes both references, and both releases, to reach the delete.
    Numbers* file = new Numbers;
    file->AddReference();
    file->AddReference();
    file->Release();
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(file->GetReferenceCount(), 1);
    file->Release();
    EXPECT_EQ(g_destroyed, 1);
}

}  // namespace page_file_test
