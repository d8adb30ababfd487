// The control-group memory limit (cgroup v2): where the kernel kills the process, so page-out
// treats it as the machine's physical memory when it is the smaller.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/page_out_internal.h"

namespace {

// The whole of a small file, or an empty text.
std::string ReadSmallFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    char buffer[4096];
    size_t filled = 0;
    ssize_t n;
    while (filled < sizeof buffer && (n = read(fd, buffer + filled, sizeof buffer - filled)) > 0) {
        filled += size_t(n);
    }
    close(fd);
    return std::string(buffer, filled);
}

// "max" (no limit) and anything unreadable give 0.
uint64_t ParseLimit(const std::string& text) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    return end && (*end == '\n' || *end == 0) ? uint64_t(value) : 0;
}

}  // namespace

namespace kx_page_out {

uint64_t ReadControlGroupLimit() {
    // A v2 membership is the line "0::<path>".
    const std::string membership = ReadSmallFile("/proc/self/cgroup");
    const size_t start = membership.find("0::");
    if (start == std::string::npos || (start != 0 && membership[start - 1] != '\n')) return 0;
    const size_t end = membership.find('\n', start);
    std::string group =
        membership.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
    if (group.find("..") != std::string::npos) return 0;
    uint64_t smallest = 0;
    for (;;) {
        const uint64_t limit = ParseLimit(ReadSmallFile("/sys/fs/cgroup" + group + "/memory.max"));
        if (limit != 0 && (smallest == 0 || limit < smallest)) smallest = limit;
        const size_t slash = group.find_last_of('/');
        if (group.empty() || group == "/" || slash == std::string::npos) break;
        group.erase(slash == 0 ? 1 : slash);
    }
    return smallest;
}

}  // namespace kx_page_out
