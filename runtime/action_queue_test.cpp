/*
 * Drives KxUActionQueue through real worker threads and checks which actions ran, completed and
 * were deleted, in what order and on which thread. A closed gate holds a worker inside its first
 * action, so the actions posted after it stay pending while a test fills, stops or empties the
 * queue. Each recorded action writes to a journal under its mutex, from its destructor too, so a
 * journal and a gate are declared before the queue that uses them and outlive it. Opening the gate
 * and then settling the queue on the test thread brings the journal to a state that can be
 * compared.
 */
#include "runtime/action_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace action_queue_test {

namespace {

using namespace std::chrono_literals;

// Holds workers inside Run until opened; counts who entered.
class Gate {
public:
    // Entry is counted before the wait, so WaitForEntered returns while the action is still held.
    // Both directions share one condition variable, hence notify_all and the predicates.
    void Pass() {
        std::unique_lock<std::mutex> held(m_mutex);
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait(held, [this] { return m_open; });
    }
    // The gate never closes again: later passes go straight through, and a second Open changes
    // nothing.
    void Open() {
        std::lock_guard<std::mutex> held(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void WaitForEntered(int count) {
        std::unique_lock<std::mutex> held(m_mutex);
        m_changed.wait(held, [&] { return m_entered >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_entered = 0;
    bool m_open = false;
};

// What happened to the actions of one test, in the order it happened.
struct Journal {
    std::mutex mutex;
    std::vector<int> ran;
    std::vector<int> completed;
    std::vector<int> deleted;
    std::vector<std::thread::id> deletedOn;

    // Returns a copy taken under the lock, so a test can compare it while workers still append.
    std::vector<int> Ran() {
        std::lock_guard<std::mutex> held(mutex);
        return ran;
    }
    std::vector<int> Deleted() {
        std::lock_guard<std::mutex> held(mutex);
        return deleted;
    }
};

class Recorded : public KxUAction {
public:
    Recorded(Journal* journal, int id, Gate* gate = nullptr, bool wantsCompletion = true,
             bool deleteOnComplete = true)
        : m_journal(journal),
          m_id(id),
          m_gate(gate),
          m_wants(wantsCompletion),
          m_deleteOnComplete(deleteOnComplete) {}
    // Noting the thread here shows who deleted the action: a worker, the polling thread or the
    // test itself.
    ~Recorded() override {
        std::lock_guard<std::mutex> held(m_journal->mutex);
        m_journal->deleted.push_back(m_id);
        m_journal->deletedOn.push_back(std::this_thread::get_id());
    }
    void Run(int32_t) override {
        if (m_gate) m_gate->Pass();
        std::lock_guard<std::mutex> held(m_journal->mutex);
        m_journal->ran.push_back(m_id);
    }
    // The returned value decides ownership: true lets the queue delete the action, false leaves it
    // to the test.
    bool Complete() override {
        std::lock_guard<std::mutex> held(m_journal->mutex);
        m_journal->completed.push_back(m_id);
        return m_deleteOnComplete;
    }
    bool WantsCompletion() override { return m_wants; }
    int GetId() const { return m_id; }

private:
    Journal* m_journal;
    int m_id;
    Gate* m_gate;
    bool m_wants;
    bool m_deleteOnComplete;
};

class KxUActionQueueTest : public ::testing::Test {
protected:
    void SetUp() override { KxUActionQueue::Init(); }
    void TearDown() override { KxUActionQueue::Term(); }
};

// Finishes everything a queue has taken, on this thread, as an owner does before it lets go.
void Settle(KxUActionQueue* queue) {
    // An action can finish between ProcessCompleted and the moment WaitWhileBusy reports an idle
    // queue, so a last ProcessCompleted after the loop collects it.
    do {
        queue->ProcessCompleted();
    } while (queue->WaitWhileBusy());
    queue->ProcessCompleted();
}

// Every entry must be a Recorded, since the cast from a void pointer checks nothing.
std::vector<int> Ids(const KxUVoidPtrVector& list) {
    std::vector<int> ids;
    for (int32_t i = 0; i < list.GetLength(); ++i)
        ids.push_back(static_cast<Recorded*>(list.GetAt(i))->GetId());
    return ids;
}

// A poster on another thread, which reports whether its post has returned.
struct Poster {
    // result is stored before returned, so a test that has seen returned as true reads the final
    // result.
    std::atomic<bool> returned{false};
    std::atomic<bool> result{false};
    std::thread thread;

    Poster(KxUActionQueue* queue, KxUAction* action) {
        thread = std::thread([this, queue, action] {
            result = queue->PostAction(action);
            returned = true;
        });
    }
    // The join waits for the post to return, so a test has to make room in the queue before a
    // Poster leaves scope.
    ~Poster() { thread.join(); }
};

}  // namespace

TEST_F(KxUActionQueueTest, FullQueueBlocksRejectsOrNeverFills) {
    struct Case {
        const char* name;
        int32_t maximum;
        bool reject;
    };
    const Case cases[] = {{"blocking", 32, false}, {"reject when full", 32, true}, {"unlimited", -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Journal journal;
        Gate gate;
        // With a single worker, actions run in the order they were posted, which the final
        // comparison of ran[i] with i relies on.
        KxUActionQueue queue(c.maximum, 1, c.reject, true);
        ASSERT_TRUE(queue.PostAction(new Recorded(&journal, 0, &gate)));
        gate.WaitForEntered(1);
        // Action 0 is inside Run and no longer counts as pending, so 32 more fit exactly and
        // number 33 is the first to meet the limit.
        for (int i = 1; i <= 32; ++i) ASSERT_TRUE(queue.PostAction(new Recorded(&journal, i)));
        KxUAction* extra = new Recorded(&journal, 33);
        if (c.reject) {
            EXPECT_FALSE(queue.PostAction(extra));
            // A rejected action still belongs to the caller.
            delete extra;
        } else if (c.maximum < 0) {
            EXPECT_TRUE(queue.PostAction(extra));
            for (int i = 34; i < 1000; ++i) ASSERT_TRUE(queue.PostAction(new Recorded(&journal, i)));
        } else {
            Poster poster(&queue, extra);
            std::this_thread::sleep_for(100ms);
            EXPECT_FALSE(poster.returned);
            // Releasing the worker lets it take a pending action, and that frees the place the
            // blocked poster waits for.
            gate.Open();
            while (!poster.returned) std::this_thread::yield();
            EXPECT_TRUE(poster.result);
        }
        gate.Open();
        Settle(&queue);
        const std::vector<int> ran = journal.Ran();
        // Rejecting leaves 0 to 32, which is 33 actions; blocking adds number 33 for 34; the
        // unlimited queue runs 0 to 999.
        ASSERT_EQ(ran.size(), c.reject ? 33u : c.maximum < 0 ? 1000u : 34u);
        for (size_t i = 0; i < ran.size(); ++i) EXPECT_EQ(ran[i], int(i));
    }
}

TEST_F(KxUActionQueueTest, CompletionRunsOnThePollingThreadOnlyWhenWanted) {
    Journal journal;
    KxUActionQueue queue(-1, 2, false, true);
    ASSERT_TRUE(queue.PostAction(new Recorded(&journal, 1, nullptr, false)));
    Settle(&queue);
    EXPECT_TRUE(journal.completed.empty());
    ASSERT_EQ(journal.Deleted(), std::vector<int>{1});
    // An action that wants no completion is deleted by the worker that ran it, without waiting for
    // a poll.
    EXPECT_NE(journal.deletedOn[0], std::this_thread::get_id());
    EXPECT_FALSE(queue.ProcessCompleted());

    ASSERT_TRUE(queue.PostAction(new Recorded(&journal, 2)));
    Recorded* kept = new Recorded(&journal, 3, nullptr, true, false);
    ASSERT_TRUE(queue.PostAction(kept));
    // Waits without polling, so that one ProcessCompleted call has both actions to complete.
    while (queue.WaitWhileBusy()) {
    }
    EXPECT_TRUE(queue.ProcessCompleted());
    std::vector<int> completed = journal.completed;
    // Two workers may finish actions 2 and 3 in either order.
    std::sort(completed.begin(), completed.end());
    EXPECT_EQ(completed, (std::vector<int>{2, 3}));
    ASSERT_EQ(journal.Deleted(), (std::vector<int>{1, 2}));
    EXPECT_EQ(journal.deletedOn[1], std::this_thread::get_id());
    // Complete returned false for this one, so the queue has let go of it and the test deletes it.
    delete kept;
    EXPECT_FALSE(queue.ProcessCompleted());
}

TEST_F(KxUActionQueueTest, StopDeletesOrDrainsPendingActionsAndRefusesPosts) {
    for (bool drain : {false, true}) {
        SCOPED_TRACE(drain ? "with drain" : "without drain");
        Journal journal;
        Journal refused;
        Gate gate;
        KxUActionQueue queue(-1, 1, false, true);
        EXPECT_FALSE(queue.WaitWhileBusy());
        ASSERT_TRUE(queue.PostAction(new Recorded(&journal, 0, &gate)));
        gate.WaitForEntered(1);
        for (int i = 1; i <= 5; ++i) ASSERT_TRUE(queue.PostAction(new Recorded(&journal, i)));
        // Opens the gate once a post fails, that is once Stop has begun; probes accepted before
        // that join the queue as ordinary actions.
        KxUAction* probe = new Recorded(&refused, 99);
        // A plain int is enough: the opener thread alone changes it, and it is read after the
        // join.
        int accepted = 0;
        // Stop waits for action 0, which waits for the gate, so another thread has to open it.
        // Opening it before Stop has begun would let the worker run actions 1 to 5 and spoil the
        // case without drain.
        std::thread opener([&] {
            while (queue.PostAction(probe)) {
                ++accepted;
                probe = new Recorded(&refused, 99);
                std::this_thread::yield();
            }
            gate.Open();
        });
        queue.Stop(drain);
        opener.join();
        EXPECT_FALSE(queue.PostAction(probe));
        // A second Stop is harmless, and its drain argument does not bring back what the first one
        // deleted.
        queue.Stop(true);
        if (drain) {
            EXPECT_EQ(journal.Ran(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
            EXPECT_EQ(int(refused.Ran().size()), accepted);
            // Drained actions have run but wait for ProcessCompleted, so none is deleted until
            // Settle.
            EXPECT_TRUE(journal.Deleted().empty());
        } else {
            EXPECT_EQ(journal.Ran(), std::vector<int>{0});
            EXPECT_TRUE(refused.Ran().empty());
            // Action 0 is missing here because it was already running: it finished and still
            // awaits its completion.
            EXPECT_EQ(journal.Deleted(), (std::vector<int>{1, 2, 3, 4, 5}));
        }
        Settle(&queue);
        EXPECT_EQ(journal.Deleted().size(), 6u);
        EXPECT_EQ(int(refused.Deleted().size()), accepted);
        // The last probe was refused and so belongs to the test. Its destructor writes to refused,
        // so deleting it before the count above would make that one too high.
        delete probe;
    }
}

TEST_F(KxUActionQueueTest, TakePendingWaitsForRunningActionsAndHandsOverTheRest) {
    Journal journal;
    Gate gate;
    KxUActionQueue queue(-1, 1, false, true);
    ASSERT_TRUE(queue.PostAction(new Recorded(&journal, 0, &gate)));
    gate.WaitForEntered(1);
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(queue.PostAction(new Recorded(&journal, i)));
    KxUVoidPtrVector taken;
    std::atomic<bool> returned{false};
    std::thread taker([&] {
        // With false the call returns only after the running action has ended, so it has to be
        // made from a thread other than the one that opens the gate.
        queue.TakePending(&taken, false);
        returned = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(returned);
    gate.Open();
    taker.join();
    EXPECT_EQ(journal.Ran(), std::vector<int>{0});
    EXPECT_EQ(Ids(taken), (std::vector<int>{1, 2, 3}));
    // Taken actions belong to the caller, who deletes them unrun.
    for (int32_t i = 0; i < taken.GetLength(); ++i) delete static_cast<KxUAction*>(taken[i]);

    // Taking the pending actions does not stop the queue: it still accepts and runs new ones.
    ASSERT_TRUE(queue.PostAction(new Recorded(&journal, 4)));
    Settle(&queue);
    EXPECT_EQ(journal.Ran(), (std::vector<int>{0, 4}));
}

TEST_F(KxUActionQueueTest, PosterBlockedOnAFullQueueReturnsOnceAnotherThreadTakesItsActions) {
    Journal journal;
    Gate gate;
    KxUActionQueue queue(2, 1, false, true);
    ASSERT_TRUE(queue.PostAction(new Recorded(&journal, 0, &gate)));
    gate.WaitForEntered(1);
    ASSERT_TRUE(queue.PostAction(new Recorded(&journal, 1)));
    ASSERT_TRUE(queue.PostAction(new Recorded(&journal, 2)));
    KxUVoidPtrVector taken;
    {
        Poster poster(&queue, new Recorded(&journal, 3));
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(poster.returned);
        // With true the call does not wait for running actions: the join returns although action 0
        // is still held at the gate.
        std::thread([&] { queue.TakePending(&taken, true); }).join();
        while (!poster.returned) std::this_thread::yield();
        EXPECT_TRUE(poster.result);
    }
    // Only 1 and 2 were pending; action 3 entered the queue after they had been taken, and so it
    // runs.
    ASSERT_EQ(taken.GetLength(), 2);
    for (int32_t i = 0; i < taken.GetLength(); ++i) delete static_cast<KxUAction*>(taken[i]);
    gate.Open();
    Settle(&queue);
    EXPECT_EQ(journal.Ran(), (std::vector<int>{0, 3}));
}

TEST_F(KxUActionQueueTest, QueueWithoutWorkersIsDestroyedAtOnceWithItsActionsUnrun) {
    Journal journal;
    {
        KxUActionQueue queue(-1, 0, false, true);
        for (int i = 1; i <= 3; ++i) ASSERT_TRUE(queue.PostAction(new Recorded(&journal, i)));
        // Without workers nothing can make progress, so the wait reports false at once instead of
        // hanging on the three pending actions.
        EXPECT_FALSE(queue.WaitWhileBusy());
    }
    EXPECT_TRUE(journal.Ran().empty());
    EXPECT_EQ(journal.Deleted(), (std::vector<int>{1, 2, 3}));

    Journal late;
    {
        // False as the last argument leaves the workers unstarted. Posts are accepted meanwhile
        // and run after Start.
        KxUActionQueue queue(-1, 2, false, false);
        ASSERT_TRUE(queue.PostAction(new Recorded(&late, 1)));
        EXPECT_FALSE(queue.WaitWhileBusy());
        queue.Start();
        ASSERT_TRUE(queue.PostAction(new Recorded(&late, 2)));
        Settle(&queue);
    }
    EXPECT_EQ(late.Ran(), (std::vector<int>{1, 2}));
}

TEST_F(KxUActionQueueTest, WorkersReportStartAndEndAndSeeTheirIndex) {
    class Counting : public KxUActionQueue {
    public:
        // Started once constructed, so that the workers see this class's overrides.
        Counting() : KxUActionQueue(-1, 3, false, false) { Start(); }
        // Stops here, while the counters and the overrides still exist; in the base destructor
        // OnWorkerEnd would no longer reach this class.
        ~Counting() override { Stop(true); }
        void OnWorkerStart() override { ++started; }
        void OnWorkerEnd() override { ++ended; }
        std::atomic<int> started{0};
        std::atomic<int> ended{0};
    };
    class Index : public KxUAction {
    public:
        explicit Index(std::atomic<uint32_t>* seen) : m_seen(seen) {}
        // Worker n sets bit n, so worker 2 contributes 4.
        void Run(int32_t worker) override { m_seen->fetch_or(1u << worker); }
        bool Complete() override { return true; }

    private:
        std::atomic<uint32_t>* m_seen;
    };
    std::atomic<uint32_t> seen{0};
    Counting queue;
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(queue.PostAction(new Index(&seen)));
    Settle(&queue);
    // Three workers may set bits 0 to 2 only, and 7 masks these. Which of them got work is up to
    // scheduling, so the next check asks for at least one bit.
    EXPECT_EQ(seen.load() & ~7u, 0u);
    EXPECT_NE(seen.load(), 0u);
    // The workers have to end before ended can be compared.
    queue.Stop(true);
    EXPECT_EQ(queue.started, 3);
    EXPECT_EQ(queue.ended, 3);
}

}  // namespace action_queue_test
