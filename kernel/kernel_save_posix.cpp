/*
 * Judges two paths by the device and inode stat finds behind them, so symbolic links, hard links
 * and detours over ".." count as one file.
 */
#include <sys/stat.h>

#include "kernel/kernel_save.h"
#include "runtime/string.h"

bool KxOpIsSameFile(const char16_t* a, const char16_t* b) {
    if (!a || !b) return false;
    KxUString8 first, second;
    KxUString8::FromWideUtf8(a, &first, true);
    KxUString8::FromWideUtf8(b, &second, true);
    struct stat one {};
    struct stat other {};
    if (!first.GetData() || !second.GetData() || stat(first.GetData(), &one) != 0 ||
        stat(second.GetData(), &other) != 0)
        return false;
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}
