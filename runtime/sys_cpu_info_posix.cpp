// Reads the cpuinfo file whole (its size is not known in advance) and parses it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/sys_cpu_info.h"

namespace {

// Far more than any machine's processor list; a larger file is not a cpuinfo text.
constexpr int32_t kMaxBytes = 16 * 1024 * 1024;

}  // namespace

bool KxUSysReadCpuInfo(const char* path, int32_t index, KxUSysProcessorValues* out) {
    if (!out) return false;
    KxUString8 text;
    text.SetEmpty();
    const int fd = path ? open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
    bool readable = fd >= 0;
    char buffer[16384];
    while (readable) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        if (n < 0 || text.GetLength() + n > kMaxBytes) {
            readable = false;
            break;
        }
        text.AppendN(buffer, int32_t(n));
    }
    if (fd >= 0) close(fd);
    if (!readable) {
        KxUSysParseCpuInfo(nullptr, 0, index, out);
        return false;
    }
    return KxUSysParseCpuInfo(text.GetData(), size_t(text.GetLength()), index, out);
}
