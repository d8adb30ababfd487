// The hive-file reader: any bytes load as the lines that make sense, and what loaded is written
// and read again to the same text, so a store rewriting a damaged hive keeps what it showed.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_setup.h"
#include "runtime/registry_hive.h"
#include "runtime/sys_error.h"

namespace {

std::string Reformatted(const std::string& bytes, const char* hive, const char16_t* skipBelow) {
    kx_registry_store::Key root;
    kx_registry_store::ParseHive(bytes, hive, skipBelow, "fuzz.reg", &root);
    std::string text;
    kx_registry_store::FormatHive(root, hive, &text);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    const char* hive = flags & 1 ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
    const char16_t* skipBelow = flags & 2 ? u"HARDWARE" : nullptr;
    const std::string bytes(reinterpret_cast<const char*>(input.Rest()), input.RestSize());
    const std::string once = Reformatted(bytes, hive, skipBelow);
    if (Reformatted(once, hive, skipBelow) != once) std::abort();
    KxUSysError::ClearLog();
    return 0;
}
