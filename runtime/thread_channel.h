#pragma once
#include "runtime/lock.h"

class KxUVoidPtrVector;

// Thrown when a channel holds more entries than its capacity: its counters are broken.
class KX_API KxUThreadChannelInvalidQueueSize {};
// Thrown by ClearStats on a channel that still holds entries.
class KX_API KxUThreadChannelClearStatsInvalidOperation {};

// A bounded ring of pointers from one writer thread to one reader thread. Each side signals the
// other only while that one sleeps, and counts how often it had to wait. Every operation runs
// under the one lock and throws (with the lock released) when the counters are broken.
class KX_API KxUThreadChannel {
public:
    // A capacity that is 0 or not a power of two is rounded up to the next power of two.
    explicit KxUThreadChannel(uint32_t capacity);
    ~KxUThreadChannel();
    KxUThreadChannel(const KxUThreadChannel&) = delete;
    KxUThreadChannel& operator=(const KxUThreadChannel&) = delete;

    void Push(void* item);     // waits while full
    bool TryPush(void* item);  // false when full
    void* Pop();               // waits while empty
    // Takes every entry at once: appended to list oldest first, or dropped when list is none.
    void Drain(KxUVoidPtrVector* list);
    void WaitForReader();  // returns once the reader sleeps on the empty channel
    void ClearStats();     // counters and wait counts to 0; only on an empty channel

    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetCount();
    int32_t GetWriterWaitCount();
    int32_t GetReaderWaitCount();

private:
    void CheckSize() const;

    uint32_t m_capacity;
    uint32_t m_mask;
    KxULock m_lock;
    uint32_t m_write = 0;
    uint32_t m_read = 0;
    void** m_buffer;
    bool m_writerWaiting = false;
    int32_t m_writerWaitCount = 0;
    bool m_idleWaiter = false;
    bool m_readerWaiting = false;
    int32_t m_readerWaitCount = 0;
    KxUCondition m_notEmpty;
    KxUCondition m_notFull;
    KxUCondition m_readerIdle;
};
