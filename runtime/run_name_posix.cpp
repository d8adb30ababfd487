// The run name that names log files and the console title: the executable's name up to its first
// '.', the process id and the milliseconds since system start.
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "runtime/format.h"
#include "runtime/string.h"
#include "runtime/sys_error.h"

namespace {

uint64_t MillisecondsSinceStart() {
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);
    return uint64_t(t.tv_sec) * 1000u + uint64_t(t.tv_nsec) / 1000000u;
}

}  // namespace

void KxUSysError::MakeRunName(char16_t* out) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    path[n > 0 ? n : 0] = 0;
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    int32_t length = 0;
    while (name[length] && name[length] != '.') ++length;
    KxUString wide;
    KxUString::FromUtf8(name, length, &wide);
    KxUSysSnwprintf(out, 1024, u"%ls%d_%llu", wide.GetData() ? wide.GetData() : u"", int32_t(getpid()),
                    static_cast<unsigned long long>(MillisecondsSinceStart()));
}
