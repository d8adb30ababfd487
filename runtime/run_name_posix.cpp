// The run name that names log files and the console title: the executable's name up to its first
// '.', the process id and the milliseconds since system start.
#include <unistd.h>

#include <cstring>

#include "runtime/format.h"
#include "runtime/sys_error.h"
#include "runtime/sys_time.h"

void KxUSysError::MakeRunName(char16_t* out) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    path[n > 0 ? n : 0] = 0;
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    int32_t length = 0;
    while (name[length] && name[length] != '.') ++length;
    KxUSysSnwprintf(out, 1024, u"%.*hs%d_%llu", length, name, int32_t(getpid()),
                    static_cast<unsigned long long>(KxUSysTime::GetTickCount()));
}
