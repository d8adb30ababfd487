#pragma once
#include "runtime/string.h"

// An inter-process lock held through a lock file. TryAcquire never waits. The lock belongs to
// the open file, so a holder that ends without releasing (even by a crash) frees it at once;
// a file it leaves behind blocks nobody. One owner at a time inside a process.
class KX_API KxULockFile {
public:
    KxULockFile(const char16_t* directory, const char16_t* name);
    ~KxULockFile();  // releases a held lock: the file is removed, then closed
    KxULockFile(const KxULockFile&) = delete;
    KxULockFile& operator=(const KxULockFile&) = delete;

    bool TryAcquire();  // true when the lock is now held
    bool IsHeld() const { return m_held != 0; }
    const KxUString& GetPath() const { return m_path; }

private:
    intptr_t m_handle = -1;
    KxUString m_path;
    uint8_t m_held = 0;
};
