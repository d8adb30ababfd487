// The embedded-file record's reader over an object stream of the input's bytes, binary or text:
// the record's texts become a local file in a temporary default folder, which the record's
// release removes again, so every input starts in an empty folder.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "runtime/embedded_file.h"
#include "runtime/sys_file.h"
#include "storage/stream_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        KxFuzzSetUp();
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/embedded_file_fuzz.XXXXXX";
        if (!mkdtemp(folder.data())) std::abort();
        KxUString wide;
        KxUString::FromUtf8(folder.c_str(), -1, &wide);
        KxUSysFile::SetDefaultDirectory(wide.GetData());
        return true;
    }();
    (void)ready;
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> stream((input.RestSize() + 7) / 8);
    if (input.RestSize()) std::memcpy(stream.data(), input.Rest(), input.RestSize());
    KxUStreamBuffer sink;
    sink.SetBuffer(stream.data(), input.RestSize(), 1);
    KxUReadStream r(&sink);
    r.text = flags & 1;
    r.typed = (flags >> 1) & 1;
    if (!r.Begin(flags & 4, flags & 8)) return 0;
    auto* record = new KxUEmbeddedFile(static_cast<const char16_t*>(nullptr));
    record->AddRef();
    record->Read(&r);
    r.End(true);
    record->Release();
    return 0;
}
