// Driver-test guard: one nesting count; only its 0 -> 1 and 1 -> 0 steps touch the registry and the log.
#include "win32/driver_test.h"

#include <cstdint>

#include "runtime/registry.h"
#include "runtime/string.h"
#include "runtime/sys_error.h"

namespace {

constexpr const char* kKey = "Graphics";
constexpr uint32_t kFlags = KxURegistry::eUser | KxURegistry::eWriteDefault;

int32_t g_depth = 0;

void WriteMark(const char* systemName, uint32_t value) {
    KxUString8 name;
    name.Append("Driver Test ");
    name.Append(systemName ? systemName : "");
    KxURegistry::WriteDWord8(kKey, name.GetData(), value, kFlags);
}

}  // namespace

void KxOwDriverTestBegin(const char* systemName) {
    if (g_depth == 0) {
        KxUSysError::Log("<DriverTest>\n");
        WriteMark(systemName, 1);
    }
    ++g_depth;
}

// An End without its Begin is ignored: a negative count would disarm every later guard.
void KxOwDriverTestEnd(const char* systemName) {
    if (g_depth == 0) return;
    if (--g_depth == 0) {
        WriteMark(systemName, 0);
        KxUSysError::Log("</DriverTest>\n");
    }
}

bool KxOwDriverTestIsBad() {
    return KxURegistry::ReadDWord8(kKey, "Driver Test Hardware OpenGL", 0, kFlags) != 0;
}

void KxOwDriverTestReset() {
    WriteMark("Hardware OpenGL", 0);
}
