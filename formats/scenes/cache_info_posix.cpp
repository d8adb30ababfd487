#include <dirent.h>
#include <sys/stat.h>

#include "formats/scenes/cache_info.h"
#include "runtime/sys_file.h"
#include "runtime/sys_os_path.h"

// Only the folder's own plain files count: an entry that is a folder, or that cannot be measured
// (removed meanwhile, no permission), is passed over.
bool KxOpCacheInfo::StatFolder(const char16_t* folder, const char16_t* extension, int64_t* time,
                               uint64_t* size) {
    KxUString8 osFolder;
    if (!KxUSysToOsPath(folder, &osFolder)) return false;
    DIR* listing = opendir(osFolder.GetData());
    if (!listing) return false;
    if (osFolder.GetData()[osFolder.GetLength() - 1] != '/') osFolder.AppendChar('/');
    const int32_t folderLength = osFolder.GetLength();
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
        osFolder.ReleaseBuffer(folderLength);
        osFolder.Append(entry->d_name);
        struct stat s {};
        if (stat(osFolder.GetData(), &s) != 0 || !S_ISREG(s.st_mode)) continue;
        if (int64_t(s.st_mtime) > newest) newest = int64_t(s.st_mtime);
        ++count;
    }
    closedir(listing);
    if (time) *time = newest;
    if (size) *size = count;
    return true;
}
