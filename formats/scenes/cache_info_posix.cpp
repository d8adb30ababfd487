#include <dirent.h>
#include <sys/stat.h>

#include "formats/scenes/cache_info.h"
#include "runtime/sys_file.h"
#include "runtime/sys_os_path.h"

// One stat for the common case of a plain file; only a folder is listed. In a folder only its own
// plain files count: an entry that is a folder, or that cannot be measured (removed meanwhile, no
// permission), is passed over.
bool KxOpCacheInfo::StatOsPath(const char16_t* path, const char16_t* extension, int64_t* time,
                               uint64_t* size) {
    KxUString8 osPath;
    if (!KxUSysToOsPath(path, &osPath)) return false;
    struct stat s {};
    if (stat(osPath.GetData(), &s) != 0) return false;
    if (S_ISREG(s.st_mode)) {
        if (time) *time = int64_t(s.st_mtime);
        if (size) *size = uint64_t(s.st_size);
        return true;
    }
    if (!S_ISDIR(s.st_mode)) return false;
    DIR* listing = opendir(osPath.GetData());
    if (!listing) return false;
    if (osPath.GetData()[osPath.GetLength() - 1] != '/') osPath.AppendChar('/');
    const int32_t folderLength = osPath.GetLength();
    int64_t newest = 0;
    uint64_t count = 0;
    KxUString name;
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] == '.' &&
            (entry->d_name[1] == 0 || (entry->d_name[1] == '.' && entry->d_name[2] == 0)))
            continue;
        if (extension) {
            KxUString::FromUtf8(entry->d_name, -1, &name);
            if (!KxUSysFile::HasExtension(name.GetData(), extension)) continue;
        }
        osPath.ReleaseBuffer(folderLength);
        osPath.Append(entry->d_name);
        if (stat(osPath.GetData(), &s) != 0 || !S_ISREG(s.st_mode)) continue;
        if (int64_t(s.st_mtime) > newest) newest = int64_t(s.st_mtime);
        ++count;
    }
    closedir(listing);
    if (time) *time = newest;
    if (size) *size = count;
    return true;
}
