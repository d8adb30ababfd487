/*
 * Checks that a lost context is told to the caches in list order, that a cache may leave the list
 * while it is being told, and how long the list lives. Each cache appends its id to a vector local
 * to the test, so the vector's content is the order of the calls. The list and the component count
 * are shared by the whole process, so each test matches its Init calls with as many Terms;
 * otherwise pointers to its stack caches would stay listed for the next test.
 */
#include "graphics/opengl/context_watcher.h"

#include <gtest/gtest.h>

#include <vector>

namespace context_watcher_test {

namespace {

// A cache that notes, in one shared journal, when it was told its context is gone.
class JournalCache : public KxOglContextCache {
public:
    JournalCache(std::vector<int>* journal, int id) : m_journal(journal), m_id(id) {}
    void OnContextLost() override {
        m_journal->push_back(m_id);
        // Runs inside the walk of NotifyWatchers, so the list shrinks under the loop that is
        // calling.
        if (m_leave) KxOglContextWatcher::RemoveWatcher(KxOglContextWatcher::GetWatchers(), this);
    }
    void LeaveWhenTold() { m_leave = true; }

private:
    std::vector<int>* m_journal;
    int m_id;
    bool m_leave = false;
};

TEST(KxOglContextWatcher, NotifiesInListOrder) {
    KxOglContextWatcher::Init();
    KxOglContextCacheList* list = KxOglContextWatcher::GetWatchers();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(KxOglContextWatcher::GetWatchers(), list);
    std::vector<int> journal;
    JournalCache a(&journal, 1), b(&journal, 2), c(&journal, 3);
    KxOglContextWatcher::AddWatcher(list, &b);
    KxOglContextWatcher::AddWatcher(list, &a);
    KxOglContextWatcher::AddWatcher(list, &c);
    // A second entry for the same cache: AddWatcher does not look for duplicates, so b, a, c, a is
    // told as 2, 1, 3, 1.
    KxOglContextWatcher::AddWatcher(list, &a);
    KxOglContextWatcher::NotifyWatchers(list);
    EXPECT_EQ(journal, (std::vector<int>{2, 1, 3, 1}));

    // The first equal entry goes; an absent watcher changes nothing.
    journal.clear();
    // Takes out index 1 and leaves b, c, a, so the later entry of a is still told, now last.
    KxOglContextWatcher::RemoveWatcher(list, &a);
    JournalCache absent(&journal, 9);
    KxOglContextWatcher::RemoveWatcher(list, &absent);
    KxOglContextWatcher::NotifyWatchers(list);
    EXPECT_EQ(journal, (std::vector<int>{2, 3, 1}));
    KxOglContextWatcher::Term();
    EXPECT_EQ(KxOglContextWatcher::IsInitialised(), 0);
}

TEST(KxOglContextWatcher, WatcherLeavingWhileToldSkipsNoOther) {
    KxOglContextWatcher::Init();
    KxOglContextCacheList* list = KxOglContextWatcher::GetWatchers();
    std::vector<int> journal;
    JournalCache a(&journal, 1), b(&journal, 2), c(&journal, 3);
    b.LeaveWhenTold();
    for (JournalCache* w : {&a, &b, &c}) KxOglContextWatcher::AddWatcher(list, w);
    // At index 1 b removes itself and c slides into its place. The walk finds another entry there
    // and stays at 1; stepping on to 2 would meet the new length 2 and c would never be told.
    KxOglContextWatcher::NotifyWatchers(list);
    EXPECT_EQ(journal, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list->GetLength(), 2);
    journal.clear();
    KxOglContextWatcher::NotifyWatchers(list);
    EXPECT_EQ(journal, (std::vector<int>{1, 3}));
    KxOglContextWatcher::Term();
}

// The last Term frees the list; the next use starts an empty one.
TEST(KxOglContextWatcher, LastTermFreesTheList) {
    KxOglContextWatcher::Init();
    KxOglContextWatcher::Init();
    std::vector<int> journal;
    JournalCache a(&journal, 1);
    KxOglContextWatcher::AddWatcher(KxOglContextWatcher::GetWatchers(), &a);
    // The first of two Terms only lowers the count, so the list keeps its one entry.
    KxOglContextWatcher::Term();
    EXPECT_EQ(KxOglContextWatcher::GetWatchers()->GetLength(), 1);
    KxOglContextWatcher::Term();
    KxOglContextWatcher::Init();
    EXPECT_EQ(KxOglContextWatcher::GetWatchers()->GetLength(), 0);
    KxOglContextWatcher::NotifyWatchers(KxOglContextWatcher::GetWatchers());
    EXPECT_TRUE(journal.empty());
    KxOglContextWatcher::Term();
}

}  // namespace

}  // namespace context_watcher_test
