#include "runtime/page_file.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "runtime/page_out.h"

namespace page_file_test {

namespace {

int g_destroyed;

// Loads item n as the pointer value n × 16 and records what it was told.
class Numbers : public KxUPageFile {
public:
    int32_t GetEntryCount() override { return GetItemCount(); }
    void RequestPageIn(int32_t) override {}
    void OnPageOut() override {}
    void OnEntryState(int32_t item, int32_t state) override { states.emplace_back(item, state); }
    ~Numbers() override { ++g_destroyed; }
    void* LoadItem(int32_t item, int32_t value, int32_t* status) override {
        loads.emplace_back(item, value);
        *status = 3;
        return Fake(item);
    }
    static void* Fake(int32_t item) { return reinterpret_cast<void*>(uintptr_t(item) * 16); }

    std::vector<std::pair<int32_t, int32_t>> states;
    std::vector<std::pair<int32_t, int32_t>> loads;
};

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

}  // namespace

TEST_F(KxUPageFileTest, ItemsAreNumberedFromOneAndGrowWithNulls) {
    Numbers file;
    EXPECT_EQ(file.GetItem(1), nullptr);
    file.SetItem(3, Numbers::Fake(3));
    EXPECT_EQ(file.GetItemCount(), 3);
    EXPECT_EQ(file.GetItem(1), nullptr);
    EXPECT_EQ(file.GetItem(3), Numbers::Fake(3));
    EXPECT_EQ(file.GetItem(4), nullptr);
    for (int32_t bad : {0, -1, -2147483647 - 1}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(file.GetItem(bad), nullptr);
        file.SetItem(bad, Numbers::Fake(9));
        int32_t status = 7;
        EXPECT_EQ(file.GetOrLoadItem(bad, 0, &status, 5, nullptr), nullptr);
    }
    EXPECT_EQ(file.GetItemCount(), 3);
    EXPECT_TRUE(file.loads.empty());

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
    KxUPageOut::SetStressTest(1);
    Counter counter;
    Numbers file;
    file.SetItem(1, Numbers::Fake(1));
    int32_t status = 9;
    EXPECT_EQ(file.GetOrLoadItem(1, 4, &status, 2, nullptr), Numbers::Fake(1));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(counter.kinds.empty());

    EXPECT_EQ(file.GetOrLoadItem(2, 4, &status, 2, nullptr), Numbers::Fake(2));
    EXPECT_EQ(status, 3);
    EXPECT_EQ(counter.kinds, std::vector<int32_t>{2});
    EXPECT_EQ(file.GetOrLoadItem(5, 6, &status, 5, nullptr), Numbers::Fake(5));
    EXPECT_EQ(counter.kinds, std::vector<int32_t>{2});
    EXPECT_EQ(file.loads, (std::vector<std::pair<int32_t, int32_t>>{{2, 4}, {5, 6}}));
    KxUPageOut::SetStressTest(0);
}

TEST_F(KxUPageFileTest, TheLastReleaseDeletes) {
    g_destroyed = 0;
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
