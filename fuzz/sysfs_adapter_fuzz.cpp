// The display adapter reader over a small sysfs tree in a folder of its own: the input's first byte
// picks the file that receives the rest (a card's uevent, the driver module's version, or a second
// card's uevent behind a first card without one), so that caps, NUL bytes, missing line ends and
// lookups of the module folder by the driver's name all meet outside bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz/fuzz_setup.h"
#include "win32/opengl_info.h"

namespace {

std::string MakeRoot() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kx_sysfs_fuzz_XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    for (const char* sub : {"/class", "/class/drm", "/class/drm/card0", "/class/drm/card0/device",
                            "/class/drm/card1", "/class/drm/card1/device", "/module", "/module/amdgpu"})
        mkdir((pattern + sub).c_str(), 0700);
    return pattern;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) break;
        data += n;
        size -= size_t(n);
    }
    close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    static const std::string root = MakeRoot();
    static const uint8_t kUevent[] = "DRIVER=amdgpu\nPCI_ID=1002:73BF\n";
    KxFuzzInput input(data, size);
    const uint8_t choice = input.Byte() % 3;
    const std::string card0 = root + "/class/drm/card0/device/uevent";
    const std::string card1 = root + "/class/drm/card1/device/uevent";
    const std::string version = root + "/module/amdgpu/version";
    unlink(card1.c_str());
    if (choice == 0) {
        Write(card0, input.Rest(), input.RestSize());
        Write(version, reinterpret_cast<const uint8_t*>("5.18.13\n"), 8);
    } else if (choice == 1) {
        Write(card0, kUevent, sizeof(kUevent) - 1);
        Write(version, input.Rest(), input.RestSize());
    } else {
        Write(card0, reinterpret_cast<const uint8_t*>("DRIVER=vkms\n"), 12);
        Write(card1, input.Rest(), input.RestSize());
    }
    KxUString adapter;
    KxOwReadDisplayAdapter(root.c_str(), &adapter);
    return 0;
}
