// Resource libraries are data to this engine: the file is mapped read-only and private, never
// loaded as code, so a library of another platform or a damaged one runs nothing.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/resource.h"
#include "runtime/sys_os_path.h"

KxUResourceLibrary* KxUResourceLibrary::Map(const char16_t* path) {
    KxUString8 native;
    if (!KxUSysToOsPath(path, &native)) return nullptr;
    const int fd = open(native.GetData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    void* map = MAP_FAILED;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        map = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return nullptr;
    auto* library = new KxUResourceLibrary;
    library->m_path.Assign(path);
    library->m_data = static_cast<const uint8_t*>(map);
    library->m_size = size_t(info.st_size);
    return library;
}

KxUResourceLibrary::~KxUResourceLibrary() {
    munmap(const_cast<uint8_t*>(m_data), m_size);
}
