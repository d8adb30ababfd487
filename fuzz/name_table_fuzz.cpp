// The ".name" table reader over an open file: encoding options, filtered lines, definitions with
// references and the end token, with the text table brought up and down for every input so that
// each one starts from an empty table.
#include <cstdio>

#include "fuzz/fuzz_setup.h"
#include "runtime/dict.h"
#include "runtime/resource.h"
#include "runtime/session.h"
#include "runtime/sys_error.h"
#include "runtime/sys_locale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The table's own dependencies stay up, so that each input brings up only the table.
    static const bool ready = [] {
        KxFuzzSetUp();
        KxUDict::Init();
        KxUSysLocale::Init();
        KxUSession::Init();
        return true;
    }();
    (void)ready;
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    // fmemopen refuses an empty buffer: an empty input is one byte already read.
    static char empty[1];
    const size_t length = input.RestSize();
    void* bytes = length ? const_cast<uint8_t*>(input.Rest()) : static_cast<void*>(empty);
    FILE* file = fmemopen(bytes, length ? length : 1, "rb");
    if (!file) return 0;
    if (!length) fgetc(file);
    KxUResource::Init();
    KxUResourceParseContext context;
    context.utf8 = flags & 1;
    KxUResource::ReadNameTableFrom(file, flags & 2 ? "END" : nullptr, &context, flags & 4 ? "p_" : nullptr);
    fclose(file);
    KxUResource::Term();
    KxUSysError::ClearLog();
    return 0;
}
