// The embedded-file record's reader over an object stream of the input's bytes, binary or text:
// the record's texts become a local file in a temporary default folder, which the record's
// release removes again, so every input starts in an empty folder. The file must lie directly in
// that folder whatever the texts say, and a record read without error is written and read again
// to the same texts and bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "runtime/embedded_file.h"
#include "runtime/sys_file.h"
#include "storage/stream_buffer.h"

namespace {

std::u16string g_folder;

std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

void CheckInFolder(const KxUEmbeddedFile& record) {
    const std::u16string path = Text(record.GetLocalPath());
    if (path.empty()) return;
    if (path.compare(0, g_folder.size(), g_folder) != 0 ||
        path.find(u'/', g_folder.size()) != std::u16string::npos)
        std::abort();
}

std::string Contents(const KxUEmbeddedFile& record) {
    KxUString8 path;
    KxUString8::FromWideUtf8(record.GetLocalPath(), &path, true);
    std::string bytes;
    if (FILE* file = path.GetData() ? std::fopen(path.GetData(), "rb") : nullptr) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
        std::fclose(file);
    }
    return bytes;
}

void CheckWrittenAgain(const KxUEmbeddedFile& record) {
    KxUStreamBuffer sink;
    {
        KxUWriteStream w(&sink);
        if (!w.Begin(false, false)) return;
        record.Write(&w);
        w.End();
        if (w.error) return;  // a file the folder could not hold
    }
    std::vector<uint64_t> bytes((sink.GetLength() + 7) / 8);
    if (sink.GetLength()) std::memcpy(bytes.data(), sink.GetData(), sink.GetLength());
    KxUStreamBuffer source;
    source.SetBuffer(bytes.data(), sink.GetLength(), 1);
    auto* again = new KxUEmbeddedFile(static_cast<const char16_t*>(nullptr));
    again->AddRef();
    KxUReadStream r(&source);
    if (r.Begin(false, false)) {
        again->Read(&r);
        if (r.error || Text(again->GetType()) != Text(record.GetType()) ||
            Text(again->GetExtension()) != Text(record.GetExtension()) ||
            Contents(*again) != Contents(record))
            std::abort();
        r.End(true);
    }
    again->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        KxFuzzSetUp();
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/embedded_file_fuzz.XXXXXX";
        if (!mkdtemp(folder.data())) std::abort();
        KxUString wide;
        KxUString::FromUtf8(folder.c_str(), -1, &wide);
        KxUSysFile::SetDefaultDirectory(wide.GetData());
        g_folder = Text(wide.GetData()) + u"/";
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
    CheckInFolder(*record);
    if (!r.error && record->GetLocalPath()) CheckWrittenAgain(*record);
    r.End(true);
    record->Release();
    return 0;
}
