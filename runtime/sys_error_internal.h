#pragma once
#include "runtime/component.h"
#include "runtime/sys_lock.h"

// State of the error component shared by its translation units (registry, handlers, log).
// Not exported; everything here is zero at load.
namespace kx_sys_error {

extern KxUComponent* g_head;
extern KxUComponent* g_tail;
extern int32_t g_registrationDepth;
extern int32_t g_traceComponents;
extern bool g_locking;
extern KxUSysSlimLock g_lock;
extern KxUComponent g_record;

// Takes the KxUSysError lock while locking is on; a no-op before the first Init and after the last Term.
class Guard {
public:
    Guard() : m_locked(g_locking) {
        if (m_locked) g_lock.Lock();
    }
    ~Guard() {
        if (m_locked) g_lock.Unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    bool m_locked;
};

void Append(KxUComponent* record, const char* name);
void Unlink(KxUComponent* record);

// The in-memory log as a dump carries it: up to three texts, each with its zero.
struct LogSpan {
    const char* data;
    size_t size;
};
// Async-signal-safe: reads the buffers without the lock. "Empty Log\n" stands in when nothing was logged.
size_t LogPartsForDump(LogSpan parts[3]);
// The parts of the in-memory log for a caller that already holds the lock.
void ForEachLogPartLocked(KxULogPartCallback callback, void* userData);

// The sinks behind Log, called with the lock held; each does nothing while switched off. problem:
// the text is a warning's or an error's (LogProblem).
void WriteConsole(const char* text, size_t length, bool problem);
void WriteLogFile(const char* text, size_t length);

// Crash settings back to their load state (carry-log on), for Init.
void ResetCrashSettings();
// Gives the calling thread an alternate signal stack unless it has one.
void EnsureAltStack();
// A dump of the calling thread with the current settings; returns only when none was written.
void WriteCurrentDump();

}  // namespace kx_sys_error
