// The ".plugin" description parser over an open file: line rules, every keyword with its checks,
// parameters, embedded name tables and the string table. A syntax error is an answer, not a fault.
#include <cstdio>

#include "formats/plugins/plugin_config.h"
#include "fuzz/fuzz_setup.h"
#include "runtime/dict.h"
#include "runtime/name.h"
#include "runtime/resource.h"
#include "runtime/session.h"
#include "runtime/sys_error.h"
#include "runtime/sys_locale.h"
#include "scene/property.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        KxFuzzSetUp();
        KxUDict::Init();
        KxUSysLocale::Init();
        KxUSession::Init();
        KxUResource::Init();
        KxUName::Init();
        KxOaProperty::Initialise();
        return true;
    }();
    (void)ready;
    // fmemopen refuses an empty buffer: an empty input is one byte already read.
    static char empty[1];
    void* bytes = size ? const_cast<uint8_t*>(data) : static_cast<void*>(empty);
    FILE* file = fmemopen(bytes, size ? size : 1, "rb");
    if (!file) return 0;
    if (!size) fgetc(file);
    {
        KxOpPluginConfig config;
        try {
            config.Parse(u"/fuzz/tool_enu.x.plugin", file);
        } catch (const KxOpConfigSyntaxError&) {
        }
        KxOpPluginConfig copy(config);
    }
    fclose(file);
    KxUSysError::ClearLog();
    return 0;
}
