// The driver facts the information record reads from the machine: the display adapter from sysfs,
// the GLX vendor library loaded into this process and its version from the library's file name.
// Every file is read whole but never past 4 KiB; anything malformed counts as absent.
#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win32/opengl_info.h"

namespace {

constexpr size_t kMaxFileBytes = 4096;

// The file's bytes when it is a regular file of at most 4 KiB without NUL bytes that ends with a
// line end; otherwise false. O_NONBLOCK keeps a FIFO planted in a tree from stalling the open.
bool ReadLines(const std::string& path, std::string* text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info;
    char buffer[kMaxFileBytes + 1];
    size_t size = 0;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    while (ok && size <= kMaxFileBytes) {
        const ssize_t n = read(fd, buffer + size, sizeof(buffer) - size);
        if (n < 0) ok = false;
        if (n <= 0) break;
        size += size_t(n);
    }
    close(fd);
    if (!ok || size == 0 || size > kMaxFileBytes || buffer[size - 1] != '\n') return false;
    if (std::memchr(buffer, '\0', size)) return false;
    text->assign(buffer, size);
    return true;
}

// The rest of the first line of text that starts with key; false when no line does.
bool FindValue(const std::string& text, const char* key, std::string* value) {
    const size_t keyLength = std::strlen(key);
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        if (text.compare(start, keyLength, key) == 0) {
            value->assign(text, start + keyLength, end - start - keyLength);
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The numbers N of the entries "card<N>" of the folder, ascending; connector entries such as
// "card0-HDMI-A-1" are not cards.
std::vector<int32_t> ListCards(const std::string& folder) {
    std::vector<int32_t> cards;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return cards;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, "card", 4) != 0) continue;
        const char* digits = name + 4;
        const size_t n = std::strlen(digits);
        if (n == 0 || n > 9 || std::strspn(digits, "0123456789") != n) continue;
        cards.push_back(int32_t(std::strtol(digits, nullptr, 10)));
    }
    closedir(dir);
    std::sort(cards.begin(), cards.end());
    return cards;
}

bool IsGlxVendorLibrary(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    return std::strncmp(name, "libGLX_", 7) == 0 && std::strstr(name + 7, ".so");
}

int FindVendorLibrary(dl_phdr_info* info, size_t, void* data) {
    if (!info->dlpi_name || !IsGlxVendorLibrary(info->dlpi_name)) return 0;
    static_cast<std::string*>(data)->assign(info->dlpi_name);
    return 1;
}

void AssignUtf8(const std::string& text, KxUString* out) {
    if (!KxUString::FromUtf8(text.data(), int32_t(text.size()), out)) out->Assign(u"");
}

}  // namespace

bool KxOwReadDisplayAdapter(const char* sysRoot, KxUString* adapter) {
    adapter->Assign(u"");
    if (!sysRoot) return false;
    const std::string root(sysRoot);
    for (const int32_t card : ListCards(root + "/class/drm")) {
        std::string uevent, driver, pciId;
        const std::string device = root + "/class/drm/card" + std::to_string(card) + "/device/uevent";
        if (!ReadLines(device, &uevent) || !FindValue(uevent, "DRIVER=", &driver) ||
            !FindValue(uevent, "PCI_ID=", &pciId) || driver.empty() || driver.find('/') != std::string::npos)
            continue;
        std::string text = driver + " " + pciId;
        std::string version;
        if (ReadLines(root + "/module/" + driver + "/version", &version))
            text += " (" + version.substr(0, version.find('\n')) + ")";
        AssignUtf8(text, adapter);
        return true;
    }
    return false;
}

bool KxOwFindDriverFile(KxUString* file) {
    std::string path;
    dl_iterate_phdr(FindVendorLibrary, &path);
    AssignUtf8(path, file);
    return !path.empty();
}

bool KxOwReadDriverVersion(const char* file, KxUString* version) {
    version->Assign(u"");
    if (!file) return false;
    char resolved[PATH_MAX];
    if (!realpath(file, resolved)) return false;
    const char* slash = std::strrchr(resolved, '/');
    const char* suffix = std::strstr(slash ? slash + 1 : resolved, ".so.");
    if (!suffix) return false;
    int32_t parts[4] = {};
    int32_t count = 0;
    const char* p = suffix + 4;
    while (count < 4 && *p >= '0' && *p <= '9') {
        int64_t value = 0;
        while (*p >= '0' && *p <= '9') value = std::min<int64_t>(value * 10 + (*p++ - '0'), INT32_MAX);
        parts[count++] = int32_t(value);
        if (*p != '.') break;
        ++p;
    }
    if (count == 0) return false;
    version->Format(u"%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
    return true;
}
