// The thread channel. The counters run free and wrap; their difference is the entry count, and a
// slot is a counter value masked to the capacity.
#include "runtime/thread_channel.h"

#include <bit>
#include <cstring>

#include "runtime/memory.h"
#include "runtime/vector.h"

namespace {

// The highest power of two that 32 bits can hold; std::bit_ceil is undefined for anything above
// it.
constexpr uint32_t kLargestCapacity = 0x80000000u;

// Turns 0 into 1 and 257 into 512; requests above the limit are lowered to it.
uint32_t RoundCapacity(uint32_t capacity) {
    return capacity >= kLargestCapacity ? kLargestCapacity : std::bit_ceil(capacity == 0 ? 1u : capacity);
}

// Holds the channel lock for one operation and gives it back however the operation ends.
class Hold {
public:
    explicit Hold(KxULock* lock) : m_lock(lock) { KxUSRWLockAcquire(m_lock); }
    ~Hold() { KxUSRWLockRelease(m_lock); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    KxULock* m_lock;
};

}  // namespace

// The buffer's size depends on m_capacity, which is therefore declared before it. With capacity 8
// the mask is 7, so counter value 9 lands in slot 1.
KxUThreadChannel::KxUThreadChannel(uint32_t capacity)
    : m_capacity(RoundCapacity(capacity)),
      m_mask(m_capacity - 1),
      m_buffer(static_cast<void**>(KxUMemory::Alloc(size_t(m_capacity) * 8, 8, 0))) {
    if (m_buffer) std::memset(m_buffer, 0, size_t(m_capacity) * 8);
}

KxUThreadChannel::~KxUThreadChannel() {
    KxUMemory::Free(m_buffer, size_t(m_capacity) * 8, 8);
}

// The caller must hold the lock. Unsigned subtraction survives the wrap: write 2 and read
// 0xFFFFFFFF still give 3 entries.
void KxUThreadChannel::CheckSize() const {
    if (m_write - m_read > m_capacity) throw KxUThreadChannelInvalidQueueSize();
}

void KxUThreadChannel::Push(void* item) {
    Hold hold(&m_lock);
    CheckSize();
    // Tested again after every sleep, since waking does not prove that there is room. Each return
    // from sleep counts as one wait.
    while (m_write - m_read == m_capacity) {
        m_writerWaiting = true;
        KxUConditionSleep(&m_notFull, &m_lock);
        ++m_writerWaitCount;
        m_writerWaiting = false;
    }
    m_buffer[m_write & m_mask] = item;
    ++m_write;
    // A count of 1 means the channel was empty before this push, the only state in which the
    // reader goes to sleep.
    if (m_readerWaiting && m_write - m_read == 1) KxUConditionWake(&m_notEmpty);
}

bool KxUThreadChannel::TryPush(void* item) {
    Hold hold(&m_lock);
    CheckSize();
    if (m_write - m_read == m_capacity) return false;
    // Has to be taken before m_write moves.
    const bool wasEmpty = m_write == m_read;
    m_buffer[m_write & m_mask] = item;
    ++m_write;
    if (m_readerWaiting && wasEmpty) KxUConditionWake(&m_notEmpty);
    return true;
}

void* KxUThreadChannel::Pop() {
    Hold hold(&m_lock);
    CheckSize();
    while (m_write == m_read) {
        m_readerWaiting = true;
        // The flag is already set under the lock, so the woken WaitForReader finds it true.
        if (m_idleWaiter) KxUConditionWake(&m_readerIdle);
        KxUConditionSleep(&m_notEmpty, &m_lock);
        ++m_readerWaitCount;
        m_readerWaiting = false;
    }
    // Taken before m_read moves; a writer sleeps only on a full channel, so other pops need no
    // signal.
    const bool wasFull = m_write - m_read == m_capacity;
    void* const item = m_buffer[m_read & m_mask];
    ++m_read;
    if (m_writerWaiting && wasFull) KxUConditionWake(&m_notFull);
    return item;
}

void KxUThreadChannel::Drain(KxUVoidPtrVector* list) {
    Hold hold(&m_lock);
    CheckSize();
    if (list) {
        for (; m_read != m_write; ++m_read) list->PushBack(m_buffer[m_read & m_mask]);
    } else {
        // Dropping just moves the read counter; the items themselves are not touched.
        m_read = m_write;
    }
    // A writer asleep on the full channel would otherwise wait for a Pop that may never come.
    if (m_writerWaiting) KxUConditionWake(&m_notFull);
}

void KxUThreadChannel::WaitForReader() {
    Hold hold(&m_lock);
    CheckSize();
    // Pop sets this flag once it has found the channel empty, so a reader still busy with entries
    // keeps the caller here.
    while (!m_readerWaiting) {
        m_idleWaiter = true;
        KxUConditionSleep(&m_readerIdle, &m_lock);
        m_idleWaiter = false;
    }
}

void KxUThreadChannel::ClearStats() {
    Hold hold(&m_lock);
    CheckSize();
    // Zeroing both counters would lose the entries between them.
    if (m_write != m_read) throw KxUThreadChannelClearStatsInvalidOperation();
    m_write = 0;
    m_read = 0;
    m_writerWaitCount = 0;
    m_readerWaitCount = 0;
}

uint32_t KxUThreadChannel::GetCount() {
    Hold hold(&m_lock);
    CheckSize();
    // A snapshot: the other thread may change it as soon as the lock is released.
    return m_write - m_read;
}

int32_t KxUThreadChannel::GetWriterWaitCount() {
    Hold hold(&m_lock);
    return m_writerWaitCount;
}

int32_t KxUThreadChannel::GetReaderWaitCount() {
    Hold hold(&m_lock);
    return m_readerWaitCount;
}
