/*
 * Creates a uniquely named folder, deletes its tree on destruction, and lists folder entries for
 * checks.
 */
#include "testing/temp_dir.h"

#include <dirent.h>
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    // Zero keeps nftw walking, so an entry that cannot be removed does not stop the rest.
    return 0;
}

}  // namespace

KxTestTempDir::KxTestTempDir() {
    const char* base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X in place, so pattern then
    // holds the real path.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kxtest-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

KxTestTempDir::~KxTestTempDir() {
    // FTW_DEPTH visits contents before their folder, which remove can delete only once empty.
    nftw(m_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Names come in readdir order, which is not sorted.
std::vector<std::string> KxTestListFolder(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}
