// Machine and user queries over sysconf, the processor's feature bits, gethostname, the
// password database and getrandom.
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "runtime/string.h"
#include "runtime/sys_info.h"
#include "runtime/sys_info_internal.h"

namespace {

// The limit counts UTF-16 units after conversion: 15 fit, 16 do not.
constexpr size_t kComputerNameUnits = 16;
constexpr int32_t kUserNameUnits = 128;

}  // namespace

namespace kx_sys_info {

int32_t ReadProcessorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure. Falling back to 1 also keeps 0 free as the unread mark of the
    // cache in GetProcessorCount.
    return n > 0 ? int32_t(n) : 1;
}

bool ProcessorHas(Feature feature) {
    // Fills the feature data that __builtin_cpu_supports reads, which matters if this runs before
    // the constructors have; repeating it does no harm.
    __builtin_cpu_init();
    return feature == eSSE2 ? __builtin_cpu_supports("sse2") : __builtin_cpu_supports("sse4.1");
}

}  // namespace kx_sys_info

bool KxUSysInfo::GetComputerName(KxUString* out) {
    if (!out) return true;
    out->SetEmpty();
    char name[256] = {};
    // The last byte is held back and stays zero, so a name that fills the buffer is still
    // terminated.
    if (gethostname(name, sizeof name - 1) != 0) return true;
    KxUString wide;
    KxUString::FromUtf8(name, -1, &wide);
    if (wide.GetData() && size_t(wide.GetLength()) < kComputerNameUnits) out->Assign(wide.GetData());
    return true;
}

bool KxUSysInfo::GetUserName(KxUString* out) {
    if (!out) return true;
    out->SetEmpty();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the buffer was too small. It doubles until it reaches 1 MiB, so 16384 bytes can
    // grow six times before the loop gives up with found still null. The user looked up is the
    // effective one.
    while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_name) return true;
    KxUString wide;
    // pw_name points into buffer, so it is converted while the buffer is alive.
    KxUString::FromUtf8(found->pw_name, -1, &wide);
    if (wide.GetData() && wide.GetLength() <= kUserNameUnits) out->Assign(wide.GetData());
    return true;
}

bool KxUSysInfo::CreateGuidBytes(uint8_t* out16) {
    if (!out16) return false;
    // The bytes are gathered here first, so that a failure halfway leaves the caller's array as it
    // was.
    uint8_t bytes[16];
    size_t done = 0;
    while (done < sizeof bytes) {
        // getrandom may deliver fewer bytes than asked, so each round continues at done.
        const ssize_t n = getrandom(bytes + done, sizeof bytes - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    // A random (version 4) GUID of the standard variant.
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);
    // The top two bits become 10 and the other six stay random: 0xFF turns into 0xBF.
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
    std::memcpy(out16, bytes, sizeof bytes);
    return true;
}
