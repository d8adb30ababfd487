/*
 * Checks the lock file against a holder in a forked child, a second owner in the same process, a
 * missing folder and a symbolic link at the lock's path. The child reports over a pipe, so the
 * parent tries the lock only after the child's own attempt is over. Each test declares its runtime
 * scope first, so the locks and the temporary folder are destroyed before it.
 */
#include "runtime/lock_file.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/sys_file_testing.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace lock_file_test {

namespace {

// A child that takes the lock, reports through the pipe and then waits to be killed.
pid_t HoldInChild(const std::string& folder, int* ready) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        KxULockFile lock(KxTestWidePath(folder), u"data.lock");
        const char answer = lock.TryAcquire() ? 'y' : 'n';
        // _exit, like the kill that ends the loop below, runs no destructor, so the lock file is
        // not unlinked by the child.
        if (write(fds[1], &answer, 1) != 1) _exit(2);
        // The child must not return from here: it would go on running the parent's test in a
        // second process.
        for (;;) pause();
    }
    // With the parent's copy of the write end closed, a child that dies before reporting makes the
    // parent's read return 0 instead of blocking for good.
    close(fds[1]);
    *ready = fds[0];
    return pid;
}

}  // namespace

TEST(KxULockFile, AnotherProcessHoldsUntilItEnds) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    int ready = -1;
    const pid_t child = HoldInChild(dir.Path(), &ready);
    ASSERT_GT(child, 0);
    char answer = 0;
    ASSERT_EQ(read(ready, &answer, 1), 1);
    close(ready);
    EXPECT_EQ(answer, 'y');
    {
        KxULockFile lock(KxTestWidePath(dir.Path()), u"data.lock");
        EXPECT_FALSE(lock.TryAcquire());
        EXPECT_FALSE(lock.IsHeld());
    }
    EXPECT_TRUE(KxTestPathExists(dir.File("data.lock")));  // a failed attempt leaves the holder's file
    kill(child, SIGKILL);
    // Waiting until the child has ended makes sure its descriptor is closed, and with it the flock
    // is gone, before the next attempt.
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(KxTestPathExists(dir.File("data.lock")));
    KxULockFile lock(KxTestWidePath(dir.Path()), u"data.lock");
    EXPECT_TRUE(lock.TryAcquire());
    EXPECT_TRUE(lock.IsHeld());
    // A repeated call on a held lock answers true from m_held, without opening the file again.
    EXPECT_TRUE(lock.TryAcquire());
}

TEST(KxULockFile, ReleaseRemovesTheFile) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    {
        KxULockFile lock(KxTestWidePath(dir.Path()), u"data.lock");
        EXPECT_EQ(KxTestNarrow(lock.GetPath().GetData()), dir.File("data.lock"));
        ASSERT_TRUE(lock.TryAcquire());
        EXPECT_TRUE(KxTestPathExists(dir.File("data.lock")));
        // An flock belongs to the open file, so a second open conflicts even within one process.
        // As this object never holds the lock, its destructor leaves the file in place.
        KxULockFile second(KxTestWidePath(dir.Path()), u"data.lock");
        EXPECT_FALSE(second.TryAcquire());  // a second owner in this process is refused too
    }
    EXPECT_FALSE(KxTestPathExists(dir.File("data.lock")));
    // O_CREAT makes the file but not its folder, so the open fails.
    KxULockFile missingFolder(KxTestWidePath(dir.File("none")), u"data.lock");
    EXPECT_FALSE(missingFolder.TryAcquire());
}

TEST(KxULockFile, RefusesToLockThroughALink) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    KxTestWriteFile(dir.File("target"), "keep");
    ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("data.lock").c_str()), 0);
    KxULockFile lock(KxTestWidePath(dir.Path()), u"data.lock");
    // O_NOFOLLOW makes the open fail when the last path component is a link, so the target is
    // neither locked nor changed.
    EXPECT_FALSE(lock.TryAcquire());
    EXPECT_EQ(KxTestReadFile(dir.File("target")), "keep");
}

}  // namespace lock_file_test
