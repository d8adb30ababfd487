/*
 * Exercises the slim lock, the condition variables, the re-entrant critical section, the deletable
 * base and the start-up of the lock component. The threaded tests use totals and order that come
 * out wrong if exclusion or a wake-up fails. Results written by other threads are read only after
 * joining them.
 */
#include "runtime/lock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/error.h"
#include "runtime/string.h"

namespace lock_test {

namespace {

// A bounded hand-over between threads: the pattern the action queues build on the lock and conditions.
struct Channel {
    // The items form a ring guarded by the lock: head is the oldest one and count says how many
    // are stored, from 0 to 4.
    KxULock lock;
    KxUCondition notEmpty;
    KxUCondition notFull;
    int items[4] = {};
    int count = 0;
    int head = 0;

    // The full test is a loop because a sleeper can wake without cause, or find that another
    // thread got in first; the state has to be tested again under the lock.
    void Put(int value) {
        KxUSRWLockAcquire(&lock);
        while (count == 4) EXPECT_TRUE(KxUConditionSleep(&notFull, &lock));
        // The free slot follows the newest item and wraps: with head 3 and count 2 it is (3 + 2) %
        // 4 = 1.
        items[(head + count) % 4] = value;
        ++count;
        KxUConditionWake(&notEmpty);
        KxUSRWLockRelease(&lock);
    }
    int Take() {
        KxUSRWLockAcquire(&lock);
        while (count == 0) KxUConditionSleep(&notEmpty, &lock);
        const int value = items[head];
        head = (head + 1) % 4;
        --count;
        KxUConditionWakeAll(&notFull);
        KxUSRWLockRelease(&lock);
        return value;
    }
};

// Counts its destructions in an int owned by the test, which must outlive the object.
struct Counted : KxUDeletable {
    explicit Counted(int* deaths) : deaths(deaths) {}
    ~Counted() override { ++*deaths; }
    int* deaths;
};

}  // namespace

TEST(KxULock, ConditionsHandOverEveryItemInOrder) {
    Channel channel;
    constexpr int kItems = 20000;
    std::thread producer([&] {
        for (int i = 0; i < kItems; ++i) channel.Put(i);
    });
    long long sum = 0;
    bool ordered = true;
    for (int i = 0; i < kItems; ++i) {
        const int value = channel.Take();
        // With one producer and one consumer the values must arrive as 0, 1, 2 and so on; a single
        // one out of place keeps ordered false to the end.
        ordered &= value == i;
        sum += value;
    }
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(sum, (long long)kItems * (kItems - 1) / 2);
}

TEST(KxULock, ExcludesOtherThreads) {
    KxULock lock;
    long long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50000; ++i) {
                KxUSRWLockAcquire(&lock);
                ++counter;
                KxUSRWLockRelease(&lock);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // 4 threads times 50000 steps; an increment lost between two threads would leave less.
    EXPECT_EQ(counter, 200000);
}

TEST(KxULock, CriticalSectionIsReentrant) {
    KxUCriticalSection section;
    EXPECT_TRUE(KxUCriticalSectionInit(&section));
    EXPECT_TRUE(KxUCriticalSectionEnter(&section));
    EXPECT_TRUE(KxUCriticalSectionEnter(&section));
    bool otherEntered = true;
    // The probe needs a thread of its own, since the owning thread would simply be let in again.
    std::thread other([&] {
        otherEntered = section.mutex.try_lock();
        if (otherEntered) section.mutex.unlock();
    });
    other.join();
    EXPECT_FALSE(otherEntered);
    // Each successful enter needs its own leave, so two are due here before the section is
    // deleted.
    EXPECT_TRUE(KxUCriticalSectionLeave(&section));
    EXPECT_TRUE(KxUCriticalSectionLeave(&section));
    EXPECT_TRUE(KxUCriticalSectionDelete(&section));
}

TEST(KxULock, DeletableDeletesThroughTheBase) {
    int deaths = 0;
    KxUDeletable* object = new Counted(&deaths);
    delete object;
    EXPECT_EQ(deaths, 1);
}

// The exact counts hold only if nothing else in the process has these components initialised: the
// first Init brings up the error and string components, and the last Term takes them down again.
TEST(KxULock, ComponentInitialisesItsDependencies) {
    KxULock::Init();
    EXPECT_EQ(KxULock::IsInitialised(), 1);
    EXPECT_NE(KxUComponent::Find("KxULock"), nullptr);
    EXPECT_GE(KxUError::IsInitialised(), 1);
    EXPECT_GE(KxUString::IsInitialised(), 1);
    KxULock::Term();
    EXPECT_EQ(KxULock::IsInitialised(), 0);
    EXPECT_EQ(KxUComponent::Find("KxULock"), nullptr);
    EXPECT_EQ(KxUError::IsInitialised(), 0);
}

}  // namespace lock_test
