// What a cache path holds, looked at without following a link.
#include <sys/stat.h>
#include <unistd.h>

#include "formats/scenes/zoc_cache.h"
#include "runtime/sys_os_path.h"

bool KxOpZocCache::IsOwnRegularFile(const char16_t* path) {
    KxUString8 file;
    struct stat s {};
    return path && KxUSysToOsPath(path, &file) && lstat(file.GetData(), &s) == 0 && S_ISREG(s.st_mode) &&
           s.st_uid == geteuid();
}

bool KxOpZocCache::IsAbsent(const char16_t* path) {
    KxUString8 file;
    struct stat s {};
    return path && KxUSysToOsPath(path, &file) && lstat(file.GetData(), &s) != 0;
}
